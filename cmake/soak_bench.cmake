# The soak run of the audio output plays through SDL's sound device, by default the song
# embedded in the presentation.
if(TARGET soak_bench)
  target_link_libraries(soak_bench PRIVATE platform embedded_module)
endif()
