# The live show driven from outside, as a user runs it: the end-to-end tests of tests/show run
# the presentation and xmrender as programs on X servers of their own, through the window tests'
# helpers; the live benchmark measures the running presentation the same way.
if(NOT QL_PLAYER_TESTS_ONLY)
  add_library(show_test_support STATIC
    ${CMAKE_SOURCE_DIR}/tests/show/scene_looks.cpp
    ${CMAKE_SOURCE_DIR}/tests/show/show_run.cpp)
  target_link_libraries(show_test_support PUBLIC window_test_support)
  target_compile_definitions(show_test_support PRIVATE
    QUIETLANTERNS_PATH="$<TARGET_FILE:quietlanterns>" XMRENDER_PATH="$<TARGET_FILE:xmrender>"
    SONG_PATH="${CMAKE_SOURCE_DIR}/data/quietlanterns.xm")
  add_dependencies(show_test_support quietlanterns xmrender)

  set(showArtifactDir ${CMAKE_BINARY_DIR}/show-artifacts)
  file(MAKE_DIRECTORY ${showArtifactDir})
  file(GLOB showTestSources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/show/*_test.cpp)
  foreach(src ${showTestSources})
    get_filename_component(name ${src} NAME_WE)
    target_link_libraries(${name} PRIVATE show_test_support)
    target_compile_definitions(${name} PRIVATE SHOW_ARTIFACT_DIR="${showArtifactDir}")
  endforeach()

  if(TARGET live_show_bench)
    target_link_libraries(live_show_bench PRIVATE show_test_support X11::Xdamage)
  endif()
  if(TARGET mode_switch_bench)
    target_link_libraries(mode_switch_bench PRIVATE show_test_support)
  endif()
  if(TARGET soak_show_bench)
    target_link_libraries(soak_show_bench PRIVATE show_test_support X11::Xdamage)
  endif()
endif()
