# The soak run of the audio output plays the song embedded in the presentation by default.
if(TARGET soak_bench)
  target_link_libraries(soak_bench PRIVATE embedded_module)
endif()
