# The libFuzzer harnesses of the player (clang only, -DQL_FUZZ=ON with
# -DQL_SANITIZE=address,undefined: the CMake preset "fuzz" configures them into build-fuzz/):
#   xm_fuzzer       loads any bytes as a module and renders 64 blocks of it
#   xm_load_fuzzer  the same without rendering, three to four times faster
#   fuzz_seeds      the seed corpus in <build>/fuzz-seeds: modules made with the test XM writer,
#                   and the song itself
option(QL_FUZZ "Build the libFuzzer harnesses of the player (needs clang)" OFF)
if(QL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QL_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(NOT QL_SANITIZE)
    message(FATAL_ERROR "QL_FUZZ needs sanitizers: -DQL_SANITIZE=address,undefined")
  endif()
  # Coverage feedback from the player only: the harness's own loops (the invariant check walks
  # every cell) would only slow the runs.
  target_compile_options(player PRIVATE -fsanitize=fuzzer-no-link)
  # The per-frame loops compare positions and sums that no input byte steers directly: tracing
  # their comparisons would cost most of the run time and guide nothing. Their edges still count.
  set_source_files_properties(${CMAKE_SOURCE_DIR}/player/mixer.cpp ${CMAKE_SOURCE_DIR}/player/mix_loops.cpp
                              PROPERTIES COMPILE_OPTIONS -fno-sanitize-coverage=trace-cmp)

  set(qlFuzzSource ${CMAKE_SOURCE_DIR}/tests/fuzz/xm_fuzzer.cpp)
  set(qlFuzzInvariants ${CMAKE_SOURCE_DIR}/tests/support/song_invariants.cpp)
  foreach(harness IN ITEMS "xm_fuzzer 64" "xm_load_fuzzer 0")
    separate_arguments(harness)
    list(GET harness 0 name)
    list(GET harness 1 blocks)
    add_executable(${name} ${qlFuzzSource} ${qlFuzzInvariants})
    target_compile_definitions(${name} PRIVATE FUZZ_RENDER_BLOCKS=${blocks})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE player)
  endforeach()

  add_executable(make_fuzz_seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/make_fuzz_seeds.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/xm_writer.cpp)
  target_link_libraries(make_fuzz_seeds PRIVATE player)
  set(qlSeedDir ${CMAKE_BINARY_DIR}/fuzz-seeds)
  set(qlSongFile ${CMAKE_SOURCE_DIR}/data/quietlanterns.xm)
  add_custom_command(
    OUTPUT ${qlSeedDir}.made
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${qlSeedDir}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${qlSeedDir}
    COMMAND make_fuzz_seeds ${qlSeedDir}
    COMMAND ${CMAKE_COMMAND} -E copy ${qlSongFile} ${qlSeedDir}/
    COMMAND ${CMAKE_COMMAND} -E touch ${qlSeedDir}.made
    DEPENDS make_fuzz_seeds ${qlSongFile}
    COMMENT "Writing the fuzzers' seed modules")
  add_custom_target(fuzz_seeds ALL DEPENDS ${qlSeedDir}.made)
endif()
