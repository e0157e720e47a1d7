# The frame-capture tool: the presentation's shell, scenes and song, plus zlib for its PNGs.
if(TARGET capture)
  find_package(ZLIB REQUIRED)
  target_link_libraries(capture PRIVATE shell embedded_module ZLIB::ZLIB)
endif()
