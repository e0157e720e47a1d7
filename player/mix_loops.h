// The mixer's per-frame loops: one segment of one voice at steady or ramping gains, with no
// tests inside. Provides: StereoGain, interpolationScale, mixSteadyFrames, mixRampFrames.
// Depends on: voice (MixFrame).
#pragma once
#include <cstdint>
#include "player/voice.h"

// The loops interpolate in integers at value x 2^31, which is exact, so the gains they take are
// scaled by 2^-31; a power of two changes no rounding of the double product value x gain.
constexpr double interpolationScale = 0x1p-31;

struct StereoGain {
    double left;   // left gain x interpolationScale
    double right;  // right gain x interpolationScale
};

// Adds frameCount frames of data into destination, reading at position, position + positionDelta
// and so on (32.32 fixed point, wrapping, low fraction bit clear, never below frame 0).
// Returns the position after the last frame.
uint64_t mixSteadyFrames(MixFrame* destination, int32_t frameCount, const int16_t* data,
                         uint64_t position, uint64_t positionDelta, StereoGain gain);

// As mixSteadyFrames, the gains growing by gainStep after every frame; gain comes back as the
// gains the next frame would use.
uint64_t mixRampFrames(MixFrame* destination, int32_t frameCount, const int16_t* data,
                       uint64_t position, uint64_t positionDelta, StereoGain& gain,
                       StereoGain gainStep);
