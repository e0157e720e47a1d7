// Rendering the output ring block by block: the sizes for a rate, the playback reset, the ring
// and its stamps, and renderBlock, which runs the song's ticks at their frame positions and mixes
// between them. The audio output adds only the device and the thread; xmrender adds a file.
// Depends on: song, voice, mixer, channel, sequencer (setTempo).
#include "player/block_renderer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "player/channel.h"
#include "player/mixer.h"
#include "player/sequencer.h"

int32_t blockFrames;
int32_t ringFrames;
int32_t blockCount;
float rateReciprocal;

int16_t* pcmRing;
MixFrame* mixBuffer;
TimeStamp* timeStamps;
std::atomic<int32_t> writeIndex{0};
std::atomic<int32_t> playIndex{0};
Song* currentSong;

// The allocation mixBuffer was aligned inside; what free needs.
static void* mixBufferAllocation;

// Extra bytes obtained so that a 16-byte boundary lies inside the accumulator allocation.
constexpr size_t mixBufferSlack = 256;

void setOutputRate(int32_t rate) {
    mixRate = rate;
    // 64-bit products: a large rate must not wrap into a negative block.
    blockFrames = int32_t(((int64_t(rate) * blockLengthMs) / 1000 + 3) & ~int64_t(3));
    rateReciprocal = 1.0f / float(rate);
    ringFrames = ringBlockCount * blockFrames;
    blockCount = blockFrames > 0 ? ringFrames / blockFrames : 0;
    rampLength = int32_t((int64_t(rate) * 128) / 44100);
    // Below 345 Hz the formula gives no ramp frames; one frame keeps the reciprocal finite.
    if (rampLength < 1) rampLength = 1;
    rampLengthReciprocal = 1.0f / float(rampLength);
    std::memset(voices, 0, sizeof voices);
    for (int32_t i = 0; i < voiceCount; i++) {
        voices[i].index = i;
        voices[i].step = 1;
    }
}

void resetPlayback(Song* song) {
    currentSong = song;
    if (!song) return;
    song->globalVolume = song->initialGlobalVolume;
    song->nextOrderPosition = -1;
    song->nextRow = -1;
    song->speed = song->defaultSpeed;
    song->row = 0;
    song->orderPosition = 0;
    song->samplesToNextTick = 0;
    song->tick = 0;
    song->patternDelayTicks = 0;
    song->songTimeMs = 0;
    setTempo(song, song->defaultBpm);
    int32_t count = song->channelCount < channelTableSize ? song->channelCount : channelTableSize;
    for (int32_t c = 0; c < count; c++) {
        channels[c] = Channel{};
        channels[c].voice = &voices[c];
    }
}

void releaseRing(bool releasePcmRing) {
    std::free(mixBufferAllocation);
    mixBufferAllocation = nullptr;
    mixBuffer = nullptr;
    delete[] timeStamps;
    timeStamps = nullptr;
    if (releasePcmRing) {
        std::free(pcmRing);
        pcmRing = nullptr;
    }
}

void allocateRing() {
    releaseRing(true);
    writeIndex = 0;
    playIndex = 0;
    if (ringFrames <= 0 || blockCount <= 0) return;
    pcmRing = static_cast<int16_t*>(std::calloc(size_t(ringFrames) * 2, sizeof(int16_t)));
    mixBufferAllocation = std::calloc(size_t(ringFrames) * sizeof(MixFrame) + mixBufferSlack, 1);
    if (mixBufferAllocation) {
        uintptr_t start = (reinterpret_cast<uintptr_t>(mixBufferAllocation) + 15) & ~uintptr_t(15);
        mixBuffer = reinterpret_cast<MixFrame*>(start);
    }
    timeStamps = new (std::nothrow) TimeStamp[size_t(blockCount)]();
}

void renderBlock() {
    Song* song = currentSong;
    // Nothing to render into or from (stopped, or an allocation failed).
    if (!song || !song->tickHandler || !pcmRing || !mixBuffer || !timeStamps || blockFrames <= 0)
        return;
    int32_t block = writeIndex;
    if (block < 0 || block >= blockCount) block = 0;
    MixFrame* slice = mixBuffer + int64_t(block) * blockFrames;
    std::memset(slice, 0, size_t(blockFrames) * sizeof(MixFrame));
    int32_t left = song->samplesToNextTick;
    int32_t done = 0;
    while (done < blockFrames) {
        if (left <= 0) {
            song->tickHandler(song);
            // Read after the tick: a tempo change on this tick sets its own length.
            left = song->samplesPerTick > 0 ? song->samplesPerTick : 1;
        }
        int32_t frames = left < blockFrames - done ? left : blockFrames - done;
        mixVoices(slice + done, frames);
        // Each piece adds its own truncated length, so the clock runs a little slow.
        // Wraps after 24.8 days of play instead of overflowing; songTime reads it unsigned.
        int32_t pieceMs = int32_t(double(frames) * double(rateReciprocal) * 1000.0);
        song->songTimeMs = int32_t(uint32_t(song->songTimeMs) + uint32_t(pieceMs));
        done += frames;
        left -= frames;
    }
    TimeStamp& stamp = timeStamps[block];
    stamp.timeMs = song->songTimeMs;
    stamp.row = uint8_t(song->row);
    stamp.orderPosition = uint8_t(song->orderPosition);
    song->samplesToNextTick = left;
    clipMixToPcm16(pcmRing + int64_t(block) * blockFrames * 2, slice, blockFrames);
    writeIndex = block + 1 < blockCount ? block + 1 : 0;
}
