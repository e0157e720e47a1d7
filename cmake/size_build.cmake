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
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-ident)
set(qlSizeHotPlayerFiles mixer mix_loops)
# Without separate code pages, and with the writable segment placed on the next 64 bytes
# rather than the next page, nothing in the file is page padding.
set(qlSizeLinkOptions -no-pie -Wl,--gc-sections -Wl,--as-needed -Wl,--build-id=none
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

# Strips a linked file and cuts it to its segments, in place.
function(ql_size_trim target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_STRIP} --strip-all -R .comment $<TARGET_FILE:${target}>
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

# The packed file: the loader with the xz stream in its read-only data. The x86 filter turns
# call targets into absolute addresses, which repeat; the literal and position settings were
# the smallest on this executable.
set(qlPackedStream ${qlSizeDir}/quietlanterns.xz)
add_custom_command(OUTPUT ${qlPackedStream}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quietlanterns> ${qlSizeDir}/quietlanterns
  COMMAND ${QL_XZ} --force --format=xz --check=none --x86 --lzma2=preset=9e,lc=0,lp=1,pb=0
          ${qlSizeDir}/quietlanterns
  DEPENDS quietlanterns
  VERBATIM)
set(qlPackedAsm ${CMAKE_SOURCE_DIR}/release/packed_executable.S)
add_executable(quietlanterns-packed ${CMAKE_SOURCE_DIR}/release/unpack_and_run.c ${qlPackedAsm})
set_source_files_properties(${qlPackedAsm} PROPERTIES OBJECT_DEPENDS ${qlPackedStream}
  COMPILE_DEFINITIONS QL_PACKED_FILE="${qlPackedStream}")
target_compile_options(quietlanterns-packed PRIVATE ${qlSizeCompileOptions})
target_link_libraries(quietlanterns-packed PRIVATE PkgConfig::LZMA)
target_link_options(quietlanterns-packed PRIVATE ${qlSizeLinkOptions} -nostartfiles)
ql_size_trim(quietlanterns-packed)

# The player of this build beside the normal one: its render speed, and its output held to the
# golden checksums.
add_executable(render_bench_size ${CMAKE_SOURCE_DIR}/bench/render_bench.cpp ${qlSizePlayerObjects})
target_link_libraries(render_bench_size PRIVATE Threads::Threads benchmark::benchmark)
target_compile_definitions(render_bench_size PRIVATE QL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
target_link_options(render_bench_size PRIVATE -no-pie)
