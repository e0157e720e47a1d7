// The default sound output through SDL2 audio. Provides: sdlAudioDevice, sdlAudioIsFallback.
// Depends on: player/audio_device (the table it fills), SDL2.
#pragma once
#include "player/audio_device.h"

// SDL's default output, falling back to SDL's silent real-time "dummy" output when no sound
// device can be opened.
extern const AudioDevice sdlAudioDevice;
// Whether sdlAudioDevice is open on that silent fallback, and then SDL's reason why the default
// output failed. A player must say so; the presentation runs on its clock.
bool sdlAudioIsFallback(const char** reason);
