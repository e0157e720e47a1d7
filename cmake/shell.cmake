# The shell's window code as a library for the demo and the tests (the entry point,
# shell/main.cpp, belongs to the demo executable), and the window tests' extras: their helper
# library, the window probe program they drive under X, and where their pictures go.
file(GLOB shellSources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/shell/*.cpp)
list(FILTER shellSources EXCLUDE REGEX "/shell/main\\.cpp$")
add_library(shell STATIC ${shellSources})
target_link_libraries(shell PUBLIC scenes platform)
# The timeline asks the player for the time of the shell's song: a cycle between two static
# libraries, which CMake resolves by repeating them on the link line.
target_link_libraries(scenes PUBLIC shell player)

# The presentation itself is built for size in cmake/size_build.cmake.

if(NOT QL_PLAYER_TESTS_ONLY)
  add_library(window_test_support STATIC
    ${CMAKE_SOURCE_DIR}/tests/window/child_process.cpp
    ${CMAKE_SOURCE_DIR}/tests/window/frame_image.cpp
    ${CMAKE_SOURCE_DIR}/tests/window/headless_window.cpp
    ${CMAKE_SOURCE_DIR}/tests/window/probe_session.cpp
    ${CMAKE_SOURCE_DIR}/tests/window/x_queries.cpp
    ${CMAKE_SOURCE_DIR}/tests/window/x_server.cpp
    ${CMAKE_SOURCE_DIR}/tests/window/x_window_manager.cpp)
  # Xlib for what a window manager would do (close requests, minimising); SDL loads its own.
  find_package(X11 REQUIRED)
  target_link_libraries(window_test_support PUBLIC shell X11::X11)
  target_compile_definitions(window_test_support PRIVATE
    WINDOW_PROBE_PATH="$<TARGET_FILE:window_probe>")

  add_executable(window_probe ${CMAKE_SOURCE_DIR}/tests/window/window_probe.cpp
    ${CMAKE_SOURCE_DIR}/tests/window/frame_image.cpp)
  target_link_libraries(window_probe PRIVATE shell)

  set(windowArtifactDir ${CMAKE_BINARY_DIR}/window-artifacts)
  file(MAKE_DIRECTORY ${windowArtifactDir})
  file(GLOB windowTestSources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/window/*_test.cpp)
  foreach(src ${windowTestSources})
    get_filename_component(name ${src} NAME_WE)
    if(TARGET ${name})
      target_link_libraries(${name} PRIVATE window_test_support shell)
      target_compile_definitions(${name} PRIVATE WINDOW_ARTIFACT_DIR="${windowArtifactDir}")
      add_dependencies(${name} window_probe)
    endif()
  endforeach()
endif()
