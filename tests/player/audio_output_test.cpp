// The audio output against a test device whose position the test sets: the sizes, the pre-fill,
// the mixing thread's block arithmetic and song clock, late blocks, the stop order, and the PCM
// in the ring against the offline renderer.
#include "player/audio_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "player/audio_device.h"
#include "player/block_renderer.h"
#include "player/memory_file.h"
#include "player/module_stream.h"
#include "player/sequencer.h"
#include "player/xm_loader.h"
#include "tests/support/test_audio_device.h"
#include "tests/support/wait_for.h"
#include "tests/support/xm_writer.h"

namespace {

uint32_t positionQueries() {
    return testAudioDeviceState.positionQueries.load(std::memory_order_acquire);
}

// Two more position queries: the thread has polled again since the call, or has rendered
// another block (which comes before a query, so it is visible here as a moved writeIndex).
void waitForTwoPolls() {
    uint32_t seen = positionQueries();
    ASSERT_TRUE(waitFor([&] { return positionQueries() >= seen + 2; }));
}

void setDeviceBytes(uint64_t bytes) {
    testAudioDeviceState.bytesPlayed.store(uint32_t(bytes), std::memory_order_release);
}

// A short looping song with notes, a slide and a key-off; ticks of 735 frames at 44100 Hz
// (BPM 150) so that ticks straddle block boundaries.
std::vector<uint8_t> songImage() {
    XmModule module;
    module.channelCount = 4;
    module.speed = 3;
    module.bpm = 150;
    XmPattern pattern;
    pattern.rowCount = 16;
    pattern.rows.resize(16);
    pattern.rows[0] = {{49, 1, 0, 0, 0}, {61, 1, 0x30, 0, 0}};
    pattern.rows[4] = {{56, 1, 0, 0x0A, 0x02}, {}, {37, 1, 0, 0, 0}};
    pattern.rows[8] = {{44, 1, 0, 0x01, 0x08}, {97, 0, 0, 0, 0}};
    pattern.rows[12] = {{97, 0, 0, 0, 0}, {}, {}, {68, 1, 0x28, 0, 0}};
    module.patterns = {pattern};
    module.orders = {0, 0};
    XmSample sample;
    for (int32_t i = 0; i < 32; i++) sample.pcm.push_back(i * 8 - 128);
    sample.loopBits = 1;
    sample.loopLength = 32;
    XmInstrument instrument;
    instrument.samples = {sample};
    module.instruments = {instrument};
    return writeXm(module);
}

// What the offline renderer makes of the song: each block's PCM and stamp, in order.
struct RenderedBlocks {
    std::vector<std::vector<int16_t>> pcm;
    std::vector<int32_t> timeMs;
};

RenderedBlocks renderOffline(Song* song, int32_t rate, int32_t count) {
    RenderedBlocks rendered;
    setOutputRate(rate);
    resetPlayback(song);
    allocateRing();
    for (int32_t i = 0; i < count; i++) {
        int32_t block = writeIndex;
        renderBlock();
        const int16_t* start = pcmRing + int64_t(block) * blockFrames * 2;
        rendered.pcm.emplace_back(start, start + blockFrames * 2);
        rendered.timeMs.push_back(timeStamps[block].timeMs);
    }
    releaseRing(true);
    currentSong = nullptr;
    return rendered;
}

std::vector<int16_t> ringContents(int32_t block) {
    const int16_t* start = pcmRing + int64_t(block) * blockFrames * 2;
    return std::vector<int16_t>(start, start + blockFrames * 2);
}

class AudioOutputTest : public testing::Test {
protected:
    void SetUp() override {
        audioDevice = &testAudioDevice;
        resetTestAudioDevice();
        registerFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek,
                              memoryFileTell);
    }
    void TearDown() override {
        closeAudio();
        audioDevice = nullptr;
    }
};

TEST_F(AudioOutputTest, SizesFollowTheRate) {
    struct Case {
        uint32_t rate;
        int32_t blockFrames, ringFrames, rampLength;
    };
    const Case cases[] = {
        {44100, 884, 88400, 128}, {22050, 444, 44400, 64}, {48000, 960, 96000, 139}};
    XmSongPtr song = loadXmSong(songImage());
    ASSERT_TRUE(song);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ASSERT_TRUE(openAudio(c.rate));
        EXPECT_EQ(testAudioDeviceState.frameRate, int32_t(c.rate));
        EXPECT_EQ(blockFrames, c.blockFrames);
        EXPECT_EQ(ringFrames, c.ringFrames);
        EXPECT_EQ(blockCount, 100);
        EXPECT_EQ(rampLength, c.rampLength);
        ASSERT_TRUE(startPlayback(song.get()));
        EXPECT_EQ(testAudioDeviceState.ring, pcmRing);
        EXPECT_EQ(testAudioDeviceState.ringBytes, uint32_t(c.ringFrames) * 4);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(mixBuffer) % 16, 0u);
    }
}

// The device walks through the ring and around it several times; at every stop the thread has
// rendered exactly the blocks the device left, songTime is the stamp of the block playing, and
// every ring block holds what the offline renderer made of that stretch of the song.
TEST_F(AudioOutputTest, ThreadFollowsTheDeviceAndRingMatchesOfflineRender) {
    struct Step {
        int64_t block;        // block the device plays, counted from the start
        int32_t extraFrames;  // frames into that block
    };
    const Step steps[] = {{0, 0},   {1, 0},   {37, 300}, {99, 443}, {100, 0},
                          {150, 3}, {199, 0}, {230, 17}, {300, 0},  {355, 442}};
    const int32_t furthestBlock = 355 + 100;
    for (int32_t rate : {44100, 22050}) {
        SCOPED_TRACE(rate);
        // The offline render below uses the same ring: the device must have let go of it.
        closeAudio();
        resetTestAudioDevice();
        XmSongPtr referenceSong = loadXmSong(songImage());
        XmSongPtr song = loadXmSong(songImage());
        ASSERT_TRUE(referenceSong && song);
        RenderedBlocks expected = renderOffline(referenceSong.get(), rate, furthestBlock);
        // The comparison below is worth something only if the song is heard.
        ASSERT_NE(std::count(expected.pcm[10].begin(), expected.pcm[10].end(), 0),
                  int64_t(expected.pcm[10].size()));
        ASSERT_TRUE(openAudio(uint32_t(rate)));
        ASSERT_TRUE(startPlayback(song.get()));
        // Right away, before any poll: the stamp of block 0, the song time after its frames.
        EXPECT_EQ(songTime(song.get()), uint32_t(expected.timeMs[0]));
        for (const Step& step : steps) {
            SCOPED_TRACE(step.block);
            int32_t ringBlock = int32_t(step.block % 100);
            setDeviceBytes(uint64_t(step.block) * uint64_t(blockFrames) * 4 +
                           uint64_t(step.extraFrames) * 4);
            ASSERT_TRUE(waitFor([&] { return writeIndex.load() == ringBlock; }));
            waitForTwoPolls();
            EXPECT_EQ(writeIndex.load(), ringBlock);
            EXPECT_EQ(playIndex.load(), ringBlock);
            EXPECT_EQ(songTime(song.get()), uint32_t(expected.timeMs[size_t(step.block)]));
            EXPECT_EQ(lateBlockCount(), 0u);
            // Ring block b holds the latest stretch of the song that falls on it: the one the
            // device plays next time it gets there.
            int64_t newest = step.block + 99;
            for (int32_t b = 0; b < 100; b++) {
                int64_t stretch = newest - ((newest - b) % 100);
                ASSERT_EQ(ringContents(b), expected.pcm[size_t(stretch)]) << "ring block " << b;
            }
        }
        ASSERT_TRUE(stopPlayback(song.get()));
    }
}

TEST_F(AudioOutputTest, FailedPositionQueryRendersNothing) {
    XmSongPtr song = loadXmSong(songImage());
    ASSERT_TRUE(openAudio(44100) && startPlayback(song.get()));
    testAudioDeviceState.positionFails.store(true);
    setDeviceBytes(10 * 884 * 4);
    waitForTwoPolls();
    EXPECT_EQ(writeIndex.load(), 0);
    EXPECT_EQ(playIndex.load(), 0);
    testAudioDeviceState.positionFails.store(false);
    ASSERT_TRUE(waitFor([] { return writeIndex.load() == 10; }));
}

// The device's byte counter wraps at 2^32; the thread keeps following the block really
// playing rather than the counter taken modulo the ring.
TEST_F(AudioOutputTest, ThreadFollowsTheDeviceAcrossTheCounterWrap) {
    XmSongPtr song = loadXmSong(songImage());
    ASSERT_TRUE(openAudio(44100) && startPlayback(song.get()));
    const uint64_t blockBytes = 884 * 4;
    const uint64_t positions[] = {
        (uint64_t(1) << 32) - 10 * blockBytes + 68,  // just before the wrap
        (uint64_t(1) << 32) + 5 * blockBytes,        // just after it
        (uint64_t(1) << 32) + 60 * blockBytes + 4,
        (uint64_t(1) << 32) + 140 * blockBytes,
    };
    for (uint64_t bytes : positions) {
        SCOPED_TRACE(bytes);
        int32_t playing = int32_t(bytes / 4 / 884 % 100);
        int32_t naive = int32_t(uint32_t(bytes) / 4 % 88400 / 884);
        if (bytes >> 32) {
            EXPECT_NE(playing, naive);  // the case is about the difference
        }
        setDeviceBytes(bytes);
        ASSERT_TRUE(waitFor([&] { return writeIndex.load() == playing; }));
        waitForTwoPolls();
        EXPECT_EQ(writeIndex.load(), playing);
        EXPECT_EQ(playIndex.load(), playing);
        EXPECT_EQ(songTime(song.get()), uint32_t(timeStamps[playing].timeMs.load()));
    }
}

// A block is late when the device begins it before the thread has refilled it since its last
// pass; here the thread is kept from keeping up by jumps of the device.
TEST_F(AudioOutputTest, LateBlocksAreThoseBegunBeforeTheirRefill) {
    struct Step {
        int64_t block;  // block the device plays, counted from the start
        uint32_t late;  // late blocks counted so far
    };
    // The jump to 150 passes blocks 100..150 with ring blocks 0..50 not refilled; ring blocks
    // 51..99 still hold their first pass when the device begins them again at 151..199.
    // Everything from 200 on was refilled in time.
    const Step steps[] = {{150, 51}, {160, 61}, {199, 100}, {250, 100}, {300, 100}};
    XmSongPtr song = loadXmSong(songImage());
    ASSERT_TRUE(openAudio(44100) && startPlayback(song.get()));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.block);
        int32_t ringBlock = int32_t(step.block % 100);
        setDeviceBytes(uint64_t(step.block) * 884 * 4);
        ASSERT_TRUE(waitFor([&] { return writeIndex.load() == ringBlock; }));
        waitForTwoPolls();
        EXPECT_EQ(lateBlockCount(), step.late);
    }
    // A new playback counts afresh.
    ASSERT_TRUE(startPlayback(song.get()));
    EXPECT_EQ(lateBlockCount(), 0u);
}

// The device moves on while the thread is still rendering: a block whose pass the device began
// before its render was finished is late too, though the poll before showed it in time.
std::atomic<uint64_t> moveDeviceToBytes{0};  // 0: no move armed

void tickThenMoveDevice(Song* song) {
    playTick(song);
    uint64_t bytes = moveDeviceToBytes.exchange(0);
    if (bytes) setDeviceBytes(bytes);
}

TEST_F(AudioOutputTest, BlockRefilledAfterItsPassBeganIsLate) {
    XmSongPtr song = loadXmSong(songImage());
    song->tickHandler = tickThenMoveDevice;
    ASSERT_TRUE(openAudio(44100) && startPlayback(song.get()));
    // The poll sees block 99: ring blocks 0..98 are due, the first for pass 100. While it is
    // rendered, the device reaches pass 100.
    uint32_t blocksBefore = ringBlocksWritten.load();
    moveDeviceToBytes.store(100 * 884 * 4);
    setDeviceBytes(99 * 884 * 4);
    // 99 blocks in that poll, then ring block 99 in the next.
    ASSERT_TRUE(waitFor([&] { return ringBlocksWritten.load() == blocksBefore + 100; }));
    waitForTwoPolls();
    EXPECT_EQ(writeIndex.load(), 0);
    EXPECT_EQ(lateBlockCount(), 1u);
}

// stopPlayback waits for the block being rendered, then for the thread, and only then
// releases; the device keeps looping the ring.
std::atomic<bool> holdNextTick{false};  // the next tick on the mixing thread waits
std::atomic<bool> tickHeld{false};      // a tick is waiting
std::atomic<bool> releaseTick{false};   // the waiting tick may go on

void heldTick(Song* song) {
    if (holdNextTick.exchange(false)) {
        tickHeld.store(true);
        while (!releaseTick.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    playTick(song);
}

TEST_F(AudioOutputTest, StopWaitsForTheRenderAndTheThreadThenReleases) {
    XmSongPtr song = loadXmSong(songImage());
    song->tickHandler = heldTick;
    ASSERT_TRUE(openAudio(44100) && startPlayback(song.get()));
    int16_t* ring = pcmRing;
    holdNextTick.store(true);
    setDeviceBytes(884 * 4);
    ASSERT_TRUE(waitFor([] { return tickHeld.load() && renderBusy.load() == 1; }));
    // playIndex has moved on before the render, so songTime never reads the block being written.
    EXPECT_EQ(writeIndex.load(), 0);
    EXPECT_EQ(playIndex.load(), 1);

    std::atomic<bool> stopped{false};
    bool stopResult = false;
    std::thread stopper([&] {
        stopResult = stopPlayback(song.get());
        stopped.store(true);
    });
    ASSERT_TRUE(waitFor([] { return stopRequested.load() == 1; }));
    // The render is held, so stopPlayback cannot have gone past its first wait.
    EXPECT_FALSE(stopped.load());
    EXPECT_EQ(threadDone.load(), 0);
    EXPECT_NE(mixBuffer, nullptr);
    EXPECT_NE(timeStamps, nullptr);
    EXPECT_EQ(currentSong, song.get());
    releaseTick.store(true, std::memory_order_release);
    stopper.join();

    EXPECT_TRUE(stopResult);
    EXPECT_EQ(threadDone.load(), 1);
    EXPECT_EQ(renderBusy.load(), 0);
    EXPECT_EQ(writeIndex.load(), 1);  // the held block was finished, nothing after it
    EXPECT_EQ(mixBuffer, nullptr);
    EXPECT_EQ(timeStamps, nullptr);
    EXPECT_EQ(currentSong, nullptr);
    EXPECT_EQ(songTime(song.get()), 0u);
    // The device goes on looping the ring until it is closed.
    EXPECT_EQ(pcmRing, ring);
    EXPECT_EQ(testAudioDeviceState.ring, ring);
    ASSERT_GE(testAudioDeviceState.callCount, 1);
    EXPECT_EQ(testAudioDeviceState.calls[testAudioDeviceState.callCount - 1], TestDeviceCall::play);
}

// freeSong of the song playing waits for the thread and leaves nothing behind that reads it.
TEST_F(AudioOutputTest, FreeingThePlayingSongStopsPlayback) {
    Song* song = loadXmImage(songImage());
    ASSERT_TRUE(song);
    ASSERT_TRUE(openAudio(44100) && startPlayback(song));
    setDeviceBytes(30 * 884 * 4);
    ASSERT_TRUE(waitFor([] { return writeIndex.load() == 30; }));
    setDeviceBytes(60 * 884 * 4);
    EXPECT_TRUE(freeSong(song));
    EXPECT_EQ(threadDone.load(), 1);
    EXPECT_EQ(currentSong, nullptr);
    EXPECT_EQ(timeStamps, nullptr);
}

// The presentation never stops playback: the process must still end cleanly around the thread.
TEST_F(AudioOutputTest, ProcessEndsCleanlyWhilePlaying) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            XmSongPtr song = loadXmSong(songImage());
            if (openAudio(44100) && startPlayback(song.release())) std::exit(0);
            std::exit(3);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(AudioOutputTest, DeviceCallsInOrder) {
    using C = TestDeviceCall;
    XmSongPtr song = loadXmSong(songImage());
    auto callsAre = [](std::vector<C> expected) {
        std::vector<C> made(testAudioDeviceState.calls,
                            testAudioDeviceState.calls + testAudioDeviceState.callCount);
        return made == expected;
    };
    ASSERT_TRUE(openAudio(44100));
    EXPECT_TRUE(callsAre({C::close, C::open}));
    ASSERT_TRUE(startPlayback(song.get()));
    EXPECT_TRUE(callsAre({C::close, C::open, C::play}));
    // A second start lets the device go of the old ring before it is replaced.
    ASSERT_TRUE(startPlayback(song.get()));
    EXPECT_TRUE(callsAre({C::close, C::open, C::play, C::reset, C::play}));
    EXPECT_EQ(testAudioDeviceState.ring, pcmRing);
    // Reopening closes first, which also ends the playback that runs.
    ASSERT_TRUE(openAudio(22050));
    EXPECT_TRUE(callsAre({C::close, C::open, C::play, C::reset, C::play, C::close, C::open}));
    EXPECT_EQ(threadDone.load(), 1);
    EXPECT_EQ(currentSong, nullptr);
    EXPECT_EQ(pcmRing, nullptr);
    ASSERT_TRUE(startPlayback(song.get()));
    closeAudio();
    EXPECT_EQ(testAudioDeviceState.calls[testAudioDeviceState.callCount - 1], C::close);
    EXPECT_FALSE(testAudioDeviceState.isOpen);
    EXPECT_EQ(threadDone.load(), 1);
    EXPECT_EQ(pcmRing, nullptr);
    EXPECT_EQ(songTime(song.get()), 0u);
    EXPECT_FALSE(startPlayback(song.get()));
}

TEST_F(AudioOutputTest, NullSongsMissingDeviceAndBadRatesAreRefused) {
    XmSongPtr song = loadXmSong(songImage());
    ASSERT_TRUE(song);
    // No device yet.
    EXPECT_FALSE(startPlayback(song.get()));
    EXPECT_EQ(songTime(song.get()), 0u);
    ASSERT_TRUE(openAudio(44100));
    EXPECT_EQ(songTime(nullptr), 0u);
    EXPECT_FALSE(startPlayback(nullptr));
    EXPECT_FALSE(stopPlayback(nullptr));
    Song handMade{};  // no tick handler: no block would ever be rendered
    handMade.channelCount = 1;
    handMade.defaultBpm = 125;
    EXPECT_FALSE(startPlayback(&handMade));

    struct Case {
        const char* what;
        bool callbacks;
        bool deviceFails;
        uint32_t rate;
    };
    const Case cases[] = {
        {"no file callbacks", false, false, 44100},
        {"no output", true, true, 44100},
        {"rate 0", true, false, 0},
        {"rate below any device", true, false, 7999},
        {"rate beyond any device", true, false, 4000000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetTestAudioDevice();
        ASSERT_TRUE(openAudio(44100));
        if (!c.callbacks) registerFileCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
        testAudioDeviceState.openFails = c.deviceFails;
        int32_t callsBefore = testAudioDeviceState.callCount;
        EXPECT_FALSE(openAudio(c.rate));
        // Refused before anything happens, except a device that will not open.
        if (c.deviceFails) {
            EXPECT_FALSE(startPlayback(song.get()));
        } else {
            EXPECT_EQ(testAudioDeviceState.callCount, callsBefore);
        }
        EXPECT_EQ(songTime(song.get()), 0u);
        registerFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek,
                              memoryFileTell);
    }

    // A host that installed no device has no output at all.
    closeAudio();
    audioDevice = nullptr;
    EXPECT_FALSE(openAudio(44100));
    EXPECT_FALSE(startPlayback(song.get()));
    EXPECT_EQ(songTime(song.get()), 0u);
}

}  // namespace
