// The default sound output through SDL2 audio. Provides: sdlAudioDevice.
// Depends on: player/audio_device (the table it fills), SDL2.
#pragma once
#include "player/audio_device.h"

// SDL's default output, falling back to SDL's silent real-time "dummy" output when no sound
// device can be opened.
extern const AudioDevice sdlAudioDevice;
