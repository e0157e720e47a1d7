// Rendering the output ring block by block: sequencer ticks at their frame positions, the
// mixer between them, the song clock and a time stamp per block. No device here: the audio
// output and the offline renderer share this unchanged.
// Provides: the ring sizes, the output rate bounds, the ring and its stamps, setOutputRate,
// resetPlayback, allocateRing, releaseRing, renderBlock. Depends on: song, voice, mixer, channel,
// sequencer.
#pragma once
#include <atomic>
#include <cstdint>
#include "player/song.h"
#include "player/voice.h"

// Song position when a block was finished. Atomic: the song clock and a player's status line
// read the stamp of the block being heard while the mixing thread renders.
struct TimeStamp {
    std::atomic<uint8_t> orderPosition;  // low 8 bits of the song's orderPosition
    std::atomic<uint8_t> row;            // low 8 bits of the song's row
    std::atomic<int32_t> timeMs;         // song time at the end of the block's audio
};

constexpr int32_t bufferLengthMs = 1000;
constexpr int32_t blockLengthMs = 20;                                   // blockFrames rounds it up
constexpr int32_t ringBlockCount = bufferLengthMs / blockLengthMs * 2;  // blockCount at every rate
// The output rates the player takes: within them the block and ramp sizes stay sound.
constexpr int32_t lowestOutputRate = 8000;
constexpr int32_t highestOutputRate = 384000;

extern int32_t blockFrames;   // frames per block, about blockLengthMs, a multiple of 4
extern int32_t ringFrames;    // ringBlockCount blocks
extern int32_t blockCount;    // ringFrames / blockFrames
extern float rateReciprocal;  // 1 / mixRate in single precision

extern int16_t* pcmRing;                 // ringFrames stereo int16 frames, the device's loop
extern MixFrame* mixBuffer;              // ringFrames accumulator frames, 16-byte aligned
extern TimeStamp* timeStamps;            // blockCount stamps
extern std::atomic<int32_t> writeIndex;  // the block rendered next
extern std::atomic<int32_t> playIndex;   // the block the device plays, as of the last poll
extern Song* currentSong;                // the song being rendered; null when stopped

// mixRate, the sizes, rampLength and its reciprocal for a rate; all voices idle.
void setOutputRate(int32_t rate);
// The song's playback fields to the start, its tempo, the channels zeroed on voices c,
// and currentSong = song.
void resetPlayback(Song* song);
// Obtains pcmRing, mixBuffer and timeStamps, zeroed (releasing earlier ones); indices to 0.
void allocateRing();
// Releases mixBuffer and timeStamps; pcmRing too when releasePcmRing (the device is done with it).
void releaseRing(bool releasePcmRing);
// Renders block writeIndex of currentSong and moves writeIndex on.
void renderBlock();
