# The live player plays through SDL's sound device from the platform layer; the tools' tests run
# the tools built beside them.
if(TARGET xmplay)
  target_link_libraries(xmplay PRIVATE platform)
endif()
if(TARGET xmplay_test)
  add_dependencies(xmplay_test xmplay xmrender)
endif()
if(TARGET xmrender_test)
  add_dependencies(xmrender_test xmrender)
endif()
