// The mixer's voices and the output constants they are mixed at.
// Provides: Voice, voices, MixFrame, mixRate, rampLength, rampLengthReciprocal.
// Depends on: song (Sample).
#pragma once
#include <cstdint>
#include "player/song.h"

// One record, two writers taking turns within the rendering thread: the voice update (inside a
// tick) and the mixer (between ticks).
struct Voice {
    // Set by the voice update (startOffset also by the sample-offset command); the mixer only
    // reads them, but clears sample when a sample without a loop has played to its end.
    int32_t index;          // own number in voices; restored after a partner copy
    int32_t volume;         // 0..255 scale of the gains (the voice update gives at most 127)
    int32_t pan;            // 0..255
    uint32_t startOffset;   // frame the next note on this voice starts at; 0 once used
    const Sample* sample;   // null: idle, skipped by the mixer
    int32_t leftVolume;     // target left gain x 255
    int32_t rightVolume;    // target right gain x 255
    uint32_t stepFraction;  // 32.32 increment per output frame, fraction first
    int32_t step;

    // Advanced by the mixer; the voice update only restarts them for a new note (and rewinds
    // the position).
    uint32_t position;  // 32.32 play position, integer part first (frames)
    uint32_t positionFraction;
    int32_t direction;       // 1 forward, anything else backward (2 inside a ping-pong loop)
    int32_t rampLeftTarget;  // leftVolume the running ramp was planned for
    int32_t rampRightTarget;
    int32_t leftLevel;  // left gain reached, volume x 256 (8.8 fixed point)
    int32_t rightLevel;
    float leftRampStep;  // gain change per output frame while ramping (1.0 = volume 255)
    float rightRampStep;
    int32_t rampFramesLeft;  // output frames left in the running ramp; 0 none
};

struct MixFrame {
    float left;
    float right;
};

// 256 voices of which 0..63 are mixed: channel c plays on c or its partner c + 32.
constexpr int voiceCount = 256;
constexpr int mixedVoiceCount = 64;
extern Voice voices[voiceCount];

// Set once when the output opens (block renderer's setOutputRate).
extern int32_t mixRate;             // output frames per second
extern int32_t rampLength;          // output frames per volume ramp: mixRate x 128 / 44100
extern float rampLengthReciprocal;  // 1 / rampLength in single precision
