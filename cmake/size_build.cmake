# The presentation as shipped, within the 65,536 bytes of its category: build/quietlanterns,
# compiled again from the shell, scenes, platform and player sources with flags for size, linked
# with the linker's trimming, stripped and cut to its segments (release/trim_elf.py); and
# build/quietlanterns-packed, that file as an xz stream inside a small loader that runs it from a
# memory file (release/unpack_and_run.c). The libraries, tools and tests keep their normal build;
# build/size/ holds the linker's map and the unstripped file for bench/size and debuggers.
# Sanitizer and player-only builds keep a plain build/quietlanterns.

if(QL_PLAYER_TESTS_ONLY OR QL_SANITIZE)
  add_executable(quietlanterns ${CMAKE_SOURCE_DIR}/shell/main.cpp)
  target_link_libraries(quietlanterns PRIVATE shell embedded_module)
  return()
endif()

# -ffp-contract=off, no vectoriser and the default ISA come from the common options, and -Os
# keeps IEEE semantics, so the arithmetic is the normal build's (the size tests compare).
# The player's mixing loops stay at -O2: at -Os the render is 45 % slower; with these two files
# at -O2 it is within 2 % of the normal build (render_bench against render_bench_size).
set(qlSizeCompileOptions -Os -fno-pie -fno-plt -ffunction-sections -fdata-sections
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions> $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>
    -fno-asynchronous-unwind-tables -fno-unwind-tables)
set(qlSizeHotPlayerFiles mixer mix_loops)
# Without separate code pages, and with the writable segment placed on the next 64 bytes
# rather than the next page, nothing in the file is page padding.
set(qlSizeLinkOptions -no-pie -Wl,--gc-sections -Wl,--build-id=none
    -Wl,-z,norelro -Wl,--hash-style=gnu -Wl,-z,noseparate-code -Wl,-z,common-page-size=64)
set(qlSizeSystemLibraries Threads::Threads PkgConfig::SDL2 PkgConfig::FREETYPE
    PkgConfig::FONTCONFIG PkgConfig::GLU OpenGL::GL)

set(qlSizeDir ${CMAKE_BINARY_DIR}/size)
file(MAKE_DIRECTORY ${qlSizeDir})
find_program(QL_PYTHON3 NAMES python3 REQUIRED)
find_program(QL_XZ NAMES xz REQUIRED)
pkg_check_modules(LZMA REQUIRED IMPORTED_TARGET liblzma)

function(ql_size_objects target)
  add_library(${target} OBJECT ${ARGN})
  target_compile_options(${target} PRIVATE ${qlSizeCompileOptions})
  target_link_libraries(${target} PRIVATE ${qlSizeSystemLibraries})
endfunction()

# Strips a linked file and cuts it to its segments, in place (linked again when the step changes).
function(ql_size_trim target)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
    ${CMAKE_SOURCE_DIR}/release/trim_elf.py)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE:${target}>
    COMMAND ${QL_PYTHON3} ${CMAKE_SOURCE_DIR}/release/trim_elf.py $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()

file(GLOB qlSizeShellSources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/shell/*.cpp)
list(FILTER qlSizeShellSources EXCLUDE REGEX "/shell/main\\.cpp$")
file(GLOB qlSizeScenesSources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scenes/*.cpp)
file(GLOB qlSizePlatformSources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/*.cpp)
file(GLOB qlSizePlayerSources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/player/*.cpp)
set(qlSizeHotPlayerSources)
foreach(name ${qlSizeHotPlayerFiles})
  list(APPEND qlSizeHotPlayerSources ${CMAKE_SOURCE_DIR}/player/${name}.cpp)
endforeach()
list(REMOVE_ITEM qlSizePlayerSources ${qlSizeHotPlayerSources})

ql_size_objects(shell_size ${qlSizeShellSources})
ql_size_objects(scenes_size ${qlSizeScenesSources})
ql_size_objects(platform_size ${qlSizePlatformSources})
ql_size_objects(player_size ${qlSizePlayerSources})
ql_size_objects(player_hot_size ${qlSizeHotPlayerSources})
target_compile_options(player_hot_size PRIVATE -O2)
set(qlSizePlayerObjects $<TARGET_OBJECTS:player_size> $<TARGET_OBJECTS:player_hot_size>)
set(qlSizeObjects $<TARGET_OBJECTS:shell_size> $<TARGET_OBJECTS:scenes_size>
    $<TARGET_OBJECTS:platform_size> ${qlSizePlayerObjects})

add_executable(quietlanterns ${CMAKE_SOURCE_DIR}/shell/main.cpp ${qlSizeObjects})
target_compile_options(quietlanterns PRIVATE ${qlSizeCompileOptions})
target_link_libraries(quietlanterns PRIVATE embedded_module ${qlSizeSystemLibraries})
target_link_options(quietlanterns PRIVATE ${qlSizeLinkOptions}
  -Wl,-Map=${qlSizeDir}/quietlanterns.map)
add_custom_command(TARGET quietlanterns POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quietlanterns> ${qlSizeDir}/quietlanterns.unstripped
  VERBATIM)
ql_size_trim(quietlanterns)

# A packed file: the loader with the xz stream of the input target's file in its read-only data.
# The x86 filter turns call targets into absolute addresses, which repeat; no literal context
# bits and one position bit were the smallest on this executable.
function(ql_packed_executable name input)
  set(stream ${qlSizeDir}/${name}.xz)
  add_custom_command(OUTPUT ${stream}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${input}> ${qlSizeDir}/${name}
    COMMAND ${QL_XZ} --force --format=xz --check=none --x86 --lzma2=preset=9e,lc=0,lp=1,pb=0
            ${qlSizeDir}/${name}
    DEPENDS ${input}
    VERBATIM)
  # A copy of the stream's assembler file per packed file, each depending on its own stream.
  set(payload ${qlSizeDir}/${name}_payload.S)
  configure_file(${CMAKE_SOURCE_DIR}/release/packed_executable.S ${payload} COPYONLY)
  set_source_files_properties(${payload} PROPERTIES OBJECT_DEPENDS ${stream})
  add_executable(${name} ${CMAKE_SOURCE_DIR}/release/unpack_and_run.c ${payload})
  target_compile_definitions(${name} PRIVATE QL_PACKED_FILE="${stream}")
  target_compile_options(${name} PRIVATE ${qlSizeCompileOptions})
  target_link_libraries(${name} PRIVATE PkgConfig::LZMA)
  target_link_options(${name} PRIVATE ${qlSizeLinkOptions} -nostartfiles)
  ql_size_trim(${name})
endfunction()
ql_packed_executable(quietlanterns-packed quietlanterns)

# The render benchmark on this build's player, to set beside build/render_bench (README: Size).
add_executable(render_bench_size ${CMAKE_SOURCE_DIR}/bench/render_bench.cpp ${qlSizePlayerObjects})
target_link_libraries(render_bench_size PRIVATE Threads::Threads benchmark::benchmark)
target_compile_definitions(render_bench_size PRIVATE QL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_options(render_bench_size PRIVATE -no-pie)

# The capture tool drawing with this build's scenes, shell, platform and player, so that its
# pictures and song clock can be set beside the normal build's.
if(TARGET capture)
  add_executable(capture_size ${CMAKE_SOURCE_DIR}/tools/capture.cpp ${qlSizeObjects})
  target_link_libraries(capture_size PRIVATE embedded_module ZLIB::ZLIB ${qlSizeSystemLibraries})
  target_link_options(capture_size PRIVATE -no-pie)
  set_target_properties(capture_size PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${qlSizeDir})
endif()

# The size build's tests (tests/size): the files against their limit and each other, the player's
# output held to the golden checksums, and the pictures set beside the normal build's.
if(TARGET release_files_test)
  add_executable(loader_probe ${CMAKE_SOURCE_DIR}/tests/size/loader_probe.c)
  set_target_properties(loader_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${qlSizeDir})
  ql_packed_executable(loader_probe_packed loader_probe)
  set_target_properties(loader_probe_packed PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${qlSizeDir})
  target_link_libraries(release_files_test PRIVATE window_test_support)
  target_compile_definitions(release_files_test PRIVATE
    QUIETLANTERNS_PATH="$<TARGET_FILE:quietlanterns>"
    PACKED_QUIETLANTERNS_PATH="$<TARGET_FILE:quietlanterns-packed>"
    LOADER_PROBE_PATH="$<TARGET_FILE:loader_probe>"
    PACKED_LOADER_PROBE_PATH="$<TARGET_FILE:loader_probe_packed>")
  add_dependencies(release_files_test quietlanterns quietlanterns-packed loader_probe_packed)
endif()
if(TARGET golden_render_test)
  # The player's objects come first on the link line, so no member of the normal player library
  # that test_support brings is ever needed.
  add_executable(golden_render_test_size ${CMAKE_SOURCE_DIR}/tests/player/golden_render_test.cpp
    ${qlSizePlayerObjects})
  target_link_libraries(golden_render_test_size PRIVATE test_support embedded_module)
  target_link_options(golden_render_test_size PRIVATE -no-pie)
  set_target_properties(golden_render_test_size PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${qlSizeDir})
  gtest_discover_tests(golden_render_test_size TEST_PREFIX "size." PROPERTIES LABELS size
                       WORKING_DIRECTORY ${CMAKE_SOURCE_DIR} DISCOVERY_TIMEOUT 60)
endif()
if(TARGET size_build_test AND TARGET capture_size)
  target_compile_definitions(size_build_test PRIVATE CAPTURE_PATH="$<TARGET_FILE:capture>"
    CAPTURE_SIZE_PATH="$<TARGET_FILE:capture_size>")
  target_link_libraries(size_build_test PRIVATE window_test_support)
  add_dependencies(size_build_test capture capture_size)
endif()
