# The song in the executable: a static library embedded_module whose one object holds the
# bytes of data/quietlanterns.xm (an assembler .incbin), rebuilt whenever the module changes.
# Also links the song's own test and the golden render test with it, and tells the song's test
# where the composer lives.

set(qlModuleFile ${CMAKE_SOURCE_DIR}/data/quietlanterns.xm)
set(qlModuleAsm ${CMAKE_SOURCE_DIR}/data/embedded_module.S)

add_library(embedded_module STATIC ${qlModuleAsm})
target_compile_definitions(embedded_module PRIVATE QL_MODULE_FILE="${qlModuleFile}")
# .incbin is invisible to the dependency scanner: name the module explicitly.
set_source_files_properties(${qlModuleAsm} PROPERTIES OBJECT_DEPENDS ${qlModuleFile})

if(TARGET golden_render_test)
  target_link_libraries(golden_render_test PRIVATE embedded_module)
endif()

if(TARGET embedded_song_test)
  find_program(QL_PYTHON3 NAMES python3 REQUIRED)
  target_link_libraries(embedded_song_test PRIVATE embedded_module)
  target_compile_definitions(embedded_song_test PRIVATE
    QL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QL_PYTHON3="${QL_PYTHON3}")
endif()
