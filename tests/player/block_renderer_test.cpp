// The block renderer: sizes for a rate, the ring, the playback reset, and renderBlock's tick
// placement, song clock and stamps, driven by a scripted tick handler instead of the sequencer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "player/block_renderer.h"
#include "player/channel.h"
#include "player/voice.h"

namespace {

TEST(BlockRenderer, SizesForARate) {
    struct Case {
        int32_t rate, blockFrames, ringFrames, rampLength;
    } cases[] = {{44100, 884, 88400, 128}, {48000, 960, 96000, 139}, {22050, 444, 44400, 64}};
    for (const Case& c : cases) {
        voices[7].sample = &emptySample;
        voices[7].volume = 99;
        setOutputRate(c.rate);
        EXPECT_EQ(mixRate, c.rate);
        EXPECT_EQ(blockFrames, c.blockFrames) << c.rate;
        EXPECT_EQ(ringFrames, c.ringFrames) << c.rate;
        EXPECT_EQ(blockCount, 100) << c.rate;
        EXPECT_EQ(rampLength, c.rampLength) << c.rate;
        EXPECT_EQ(rateReciprocal, 1.0f / float(c.rate)) << c.rate;
        EXPECT_EQ(rampLengthReciprocal, 1.0f / float(c.rampLength)) << c.rate;
        for (int32_t i = 0; i < voiceCount; i++) {
            ASSERT_EQ(voices[i].index, i);
            ASSERT_EQ(voices[i].step, 1);
        }
        EXPECT_EQ(voices[7].sample, nullptr) << "all voices idle";
        EXPECT_EQ(voices[7].volume, 0);
    }
}

TEST(BlockRenderer, RingAllocation) {
    setOutputRate(44100);
    allocateRing();
    ASSERT_NE(pcmRing, nullptr);
    ASSERT_NE(mixBuffer, nullptr);
    ASSERT_NE(timeStamps, nullptr);
    pcmRing[2 * ringFrames - 1] = 5;
    mixBuffer[ringFrames - 1].right = 1.0f;
    timeStamps[blockCount - 1].timeMs = 7;
    writeIndex = 42;
    playIndex = 17;

    allocateRing();  // again: the earlier buffers go, fresh zeroed ones come
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mixBuffer) % 16, 0u);
    EXPECT_EQ(pcmRing[2 * ringFrames - 1], 0);
    EXPECT_EQ(mixBuffer[ringFrames - 1].right, 0.0f);
    EXPECT_EQ(timeStamps[blockCount - 1].timeMs, 0);
    EXPECT_EQ(writeIndex, 0);
    EXPECT_EQ(playIndex, 0);

    releaseRing(false);  // the device may still loop pcmRing
    EXPECT_EQ(mixBuffer, nullptr);
    EXPECT_EQ(timeStamps, nullptr);
    ASSERT_NE(pcmRing, nullptr);
    releaseRing(true);
    EXPECT_EQ(pcmRing, nullptr);
}

TEST(BlockRenderer, ResetPlayback) {
    setOutputRate(44100);
    Song song{};
    song.defaultSpeed = 5;
    song.defaultBpm = 134;
    song.channelCount = 3;
    song.initialGlobalVolume = 64;
    song.globalVolume = 3;
    song.tick = song.row = song.orderPosition = song.patternDelayTicks = 9;
    song.nextRow = song.nextOrderPosition = 9;
    song.samplesToNextTick = song.songTimeMs = 9;
    for (Channel& channel : channels) channel.volume = 50;
    voices[1].sample = &emptySample;

    resetPlayback(&song);
    EXPECT_EQ(currentSong, &song);
    EXPECT_EQ(song.speed, 5);
    EXPECT_EQ(song.bpm, 134);
    EXPECT_EQ(song.samplesPerTick, 822);
    EXPECT_EQ(song.globalVolume, 64);
    EXPECT_EQ(song.tick + song.row + song.orderPosition + song.patternDelayTicks, 0);
    EXPECT_EQ(song.samplesToNextTick + song.songTimeMs, 0);
    EXPECT_EQ(song.nextRow, -1);
    EXPECT_EQ(song.nextOrderPosition, -1);
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(channels[c].volume, 0) << c;
        EXPECT_EQ(channels[c].voice, &voices[c]) << c;
    }
    EXPECT_EQ(channels[3].volume, 50) << "channels past the song's are left alone";
    EXPECT_EQ(voices[1].sample, &emptySample) << "the voices are not reset here";
    resetPlayback(nullptr);
    EXPECT_EQ(currentSong, nullptr);
}

// The scripted tick: each call takes the next tick length and gives voice 0 a gain of its own,
// so the rendered PCM shows where every tick began.
struct Script {
    std::vector<int32_t> tickFrames;  // length of tick n, set as samplesPerTick by the tick itself
    int32_t calls;
    int32_t songTimeAtCall[64];
};
Script script;
int16_t constantFrames[1008];
Sample constantSample;

void scriptedTick(Song* song) {
    int32_t n = script.calls++;
    song->samplesPerTick = script.tickFrames[size_t(n) % script.tickFrames.size()];
    song->row = 300 + n;  // stamps keep the low 8 bits
    song->orderPosition = 256 + n;
    if (n < 64) script.songTimeAtCall[n] = song->songTimeMs;
    Voice& voice = voices[0];
    voice.leftVolume = voice.rightVolume = 2 * (n + 1);
    voice.leftLevel = voice.rightLevel = voice.leftVolume * 256;  // no ramp: the gain jumps
}

// Fresh ring and song at 44100 Hz with voice 0 playing a constant looped sample.
void setUpScript(Song& song, std::vector<int32_t> tickFrames) {
    setOutputRate(44100);
    for (int16_t& frame : constantFrames) frame = 1000;
    constantSample = Sample{constantFrames, 1000, 0, 1000, 64, 0, 128, 16, 2, 0};
    song = Song{};
    song.defaultSpeed = 6;
    song.defaultBpm = 125;
    song.tickHandler = scriptedTick;
    resetPlayback(&song);
    allocateRing();
    voices[0].sample = &constantSample;
    voices[0].direction = 1;
    script = Script{std::move(tickFrames), 0, {}};
}

TEST(BlockRenderer, TicksLandOnTheirFrames) {
    Song song;
    setUpScript(song, {1000, 500, 100, 2000, 7, 884});
    const int32_t expectedStarts[] = {0, 1000, 1500, 1600, 3600, 3607};
    const int32_t callsAfterBlock[] = {1, 4, 4, 4, 6};
    for (int b = 0; b < 5; b++) {
        renderBlock();
        EXPECT_EQ(script.calls, callsAfterBlock[b]) << "block " << b;
        EXPECT_EQ(writeIndex, b + 1);
        if (b == 0) {
            EXPECT_EQ(song.samplesToNextTick, 1000 - 884) << "the tick goes on in block 1";
        }
    }
    // Tick 5 (884 frames) began at 3607; 4420 frames rendered.
    EXPECT_EQ(song.samplesToNextTick, 3607 + 884 - 5 * 884);
    EXPECT_EQ(script.songTimeAtCall[0], 0) << "the first tick comes before any frame";

    std::vector<int32_t> starts = {0};
    ASSERT_NE(pcmRing[0], 0) << "frame 0 already has the first tick's gain";
    for (int32_t frame = 1; frame < 5 * 884; frame++)
        if (pcmRing[2 * frame] != pcmRing[2 * frame - 2]) starts.push_back(frame);
    EXPECT_EQ(starts, std::vector<int32_t>(std::begin(expectedStarts), std::end(expectedStarts)));

    const TimeStamp& stamp = timeStamps[4];
    EXPECT_EQ(stamp.row, uint8_t(300 + 5));
    EXPECT_EQ(stamp.orderPosition, uint8_t(256 + 5));
    EXPECT_EQ(stamp.timeMs, song.songTimeMs);
}

// Each piece between ticks adds its own truncated milliseconds (44100 Hz, one block).
TEST(BlockRenderer, SongTimeOfABlock) {
    // clang-format off
    struct Case {
        int32_t tickFrames;
        int32_t blockMs;
        int32_t startMs = 0;  // the clock before the block
    } cases[] = {
        {884, 20},   // one piece of 884 frames
        {882, 19},   // 882 frames give 19 ms, the last 2 frames 0
        {441, 18},   // 9 + 9 + 0
        {822, 19},   // 822 and 62 frames: 18 + 1
        {44100, 20},
        {884, 20, INT32_MAX - 5},  // after 24.8 days the clock wraps; read unsigned it runs on
    };
    // clang-format on
    for (const Case& c : cases) {
        Song song;
        setUpScript(song, {c.tickFrames});
        song.songTimeMs = c.startMs;
        renderBlock();
        int32_t expected = int32_t(uint32_t(c.startMs) + uint32_t(c.blockMs));
        EXPECT_EQ(timeStamps[0].timeMs, expected) << c.tickFrames;
        EXPECT_EQ(song.songTimeMs, expected) << c.tickFrames;
    }
}

TEST(BlockRenderer, WriteIndexWrapsAroundTheRing) {
    Song song;
    setUpScript(song, {884});
    for (int b = 0; b < 100; b++) renderBlock();
    EXPECT_EQ(writeIndex, 0);
    EXPECT_EQ(script.calls, 100);
    int16_t firstBlockFrame = pcmRing[0];
    int16_t lastBlockFrame = pcmRing[2 * 99 * 884];
    renderBlock();  // block 100 lands on block 0 again
    EXPECT_EQ(writeIndex, 1);
    EXPECT_NE(pcmRing[0], firstBlockFrame) << "block 0 rewritten with tick 100's gain";
    EXPECT_EQ(pcmRing[2 * 99 * 884], lastBlockFrame);

    currentSong = nullptr;  // stopped: nothing renders
    renderBlock();
    EXPECT_EQ(writeIndex, 1);
    releaseRing(true);
}

}  // namespace
