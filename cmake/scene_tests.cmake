# The scene tests draw in a real context on SDL's offscreen driver and hold the scenes to their
# plain forms in tests/scenes/reference_scenes.cpp.
if(NOT QL_PLAYER_TESTS_ONLY)
  add_library(scene_reference STATIC ${CMAKE_SOURCE_DIR}/tests/scenes/reference_scenes.cpp)
  target_link_libraries(scene_reference PUBLIC scenes)
  file(GLOB sceneTestSources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/scenes/*_test.cpp)
  foreach(src ${sceneTestSources})
    get_filename_component(name ${src} NAME_WE)
    target_link_libraries(${name} PRIVATE scene_reference window_test_support)
    target_compile_definitions(${name} PRIVATE WINDOW_ARTIFACT_DIR="${CMAKE_BINARY_DIR}/window-artifacts")
  endforeach()
endif()
# The scene benchmark sets the scenes' forms beside their plain ones.
if(TARGET scene_parts_bench)
  target_link_libraries(scene_parts_bench PRIVATE scene_reference shell)
endif()
