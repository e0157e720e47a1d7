// The voice mixer: voices into a float stereo accumulator, and that into 16-bit PCM.
// Provides: mixVoices, clipMixToPcm16. Depends on: voice.
#pragma once
#include <cstdint>
#include "player/voice.h"

// Adds voices 0..63 into frameCount frames and advances them. Not re-entrant.
void mixVoices(MixFrame* destination, int32_t frameCount);
// Rounds half to even and clamps to int16, left then right of each frame.
void clipMixToPcm16(int16_t* destination, const MixFrame* source, int32_t frameCount);
