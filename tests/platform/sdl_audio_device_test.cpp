// The SDL audio device without a sound card: the fallback to SDL's silent real-time output,
// and the bytes the device really plays, captured by SDL's "disk" output into a file.
#include "platform/sdl_audio_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "player/audio_output.h"
#include "player/block_renderer.h"
#include "tests/support/wait_for.h"
#include "tests/support/xm_writer.h"

namespace {

uint32_t devicePosition() {
    uint32_t bytes = 0;
    return sdlAudioDevice.position(&bytes) ? bytes : 0;
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        uint8_t buffer[65536];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(file);
    }
    return bytes;
}

long fileSize(const std::string& path) {
    long size = 0;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fseek(file, 0, SEEK_END);
        size = std::ftell(file);
        std::fclose(file);
    }
    return size;
}

// Where the expected bytes begin in a capture: the device plays silence until play.
long findFrameAligned(const std::vector<uint8_t>& capture, const std::vector<uint8_t>& expected) {
    for (size_t start = 0; start + expected.size() <= capture.size(); start += 4)
        if (std::equal(expected.begin(), expected.end(), capture.begin() + long(start)))
            return long(start);
    return -1;
}

class SdlAudioDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        // Tests run in parallel processes: one capture file each.
        capturePath = testing::TempDir() + "ql_audio_capture_" + std::to_string(getpid()) + ".raw";
    }
    void TearDown() override {
        sdlAudioDevice.close();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        std::remove(capturePath.c_str());
    }
    std::string capturePath;
};

// Without any usable output the device still opens, on SDL's dummy output, which consumes the
// ring in real time: the position counts on across loops, and reset rewinds it.
TEST_F(SdlAudioDeviceTest, FallsBackToSilentRealTimeOutput) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ASSERT_TRUE(sdlAudioDevice.open(44100));
    std::vector<int16_t> ring(2 * 2205, 0);  // 50 ms
    uint32_t ringBytes = uint32_t(ring.size() * 2);
    sdlAudioDevice.play(ring.data(), ringBytes);
    ASSERT_TRUE(waitFor([&] { return devicePosition() > 3 * ringBytes; }));
    sdlAudioDevice.reset();
    EXPECT_EQ(devicePosition(), 0u);
    sdlAudioDevice.close();
    uint32_t bytes;
    EXPECT_FALSE(sdlAudioDevice.position(&bytes));
}

// What the device plays is the ring over and over, from its start, across callback buffers
// that do not divide the ring.
TEST_F(SdlAudioDeviceTest, PlaysTheRingInAnEndlessLoop) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capturePath.c_str(), 1);
    ASSERT_TRUE(sdlAudioDevice.open(22050));
    const int32_t ringFrameCount = 1500;  // the device buffer is 512 frames
    std::vector<int16_t> ring;
    for (int32_t frame = 0; frame < ringFrameCount; frame++) {
        ring.push_back(int16_t(frame + 1));
        ring.push_back(int16_t(-frame - 1));
    }
    uint32_t ringBytes = uint32_t(ring.size() * 2);
    sdlAudioDevice.play(ring.data(), ringBytes);
    ASSERT_TRUE(waitFor([&] { return devicePosition() > 4 * ringBytes; }));
    sdlAudioDevice.close();
    std::vector<uint8_t> capture = readFile(capturePath);
    std::vector<uint8_t> once(reinterpret_cast<uint8_t*>(ring.data()),
                              reinterpret_cast<uint8_t*>(ring.data()) + ringBytes);
    long start = findFrameAligned(capture, once);
    ASSERT_GE(start, 0);
    ASSERT_GE(capture.size(), size_t(start) + 3 * ringBytes);
    for (int pass = 1; pass < 3; pass++)
        EXPECT_TRUE(
            std::equal(once.begin(), once.end(), capture.begin() + start + pass * ringBytes))
            << "pass " << pass;
}

// A song through the whole path (pre-fill, device, mixing thread) sounds exactly as the
// offline renderer renders it, past the first turn of the ring.
TEST_F(SdlAudioDeviceTest, SongPlaysAsTheOfflineRendererRendersIt) {
    XmModule module;
    module.channelCount = 2;
    module.speed = 3;
    XmPattern pattern;
    pattern.rowCount = 8;
    pattern.rows = {{{49, 1, 0, 0, 0}}, {}, {},
                    {{61, 1, 0, 0, 0}}, {}, {{56, 1, 0, 0, 0}, {37, 1, 0, 0, 0}}};
    module.patterns = {pattern};
    XmSample sample;
    for (int32_t i = 0; i < 16; i++) sample.pcm.push_back(i * 16 - 128);
    sample.loopBits = 1;
    sample.loopLength = 16;
    XmInstrument instrument;
    instrument.samples = {sample};
    module.instruments = {instrument};
    std::vector<uint8_t> image = writeXm(module);
    XmSongPtr referenceSong = loadXmSong(image);
    XmSongPtr song = loadXmSong(image);
    ASSERT_TRUE(referenceSong && song);

    const int32_t rate = 22050;
    const int32_t blocksCompared = 130;  // beyond the 100 of the ring
    setOutputRate(rate);
    resetPlayback(referenceSong.get());
    allocateRing();
    std::vector<uint8_t> expected;
    for (int32_t i = 0; i < blocksCompared; i++) {
        int32_t block = writeIndex;
        renderBlock();
        const uint8_t* start = reinterpret_cast<const uint8_t*>(pcmRing + block * blockFrames * 2);
        expected.insert(expected.end(), start, start + blockFrames * 4);
    }
    releaseRing(true);
    currentSong = nullptr;

    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", capturePath.c_str(), 1);
    audioDevice = &sdlAudioDevice;
    ASSERT_TRUE(openAudio(uint32_t(rate)));
    ASSERT_TRUE(startPlayback(song.get()));
    // The capture is written behind the position: wait for a few more blocks.
    ASSERT_TRUE(waitFor([&] { return devicePosition() > expected.size() + 10 * 444 * 4; }));
    ASSERT_TRUE(
        waitFor([&] { return fileSize(capturePath) > long(expected.size() + 5 * 444 * 4); }));
    // Beyond the pre-fill the comparison holds only if the machine let the thread keep up.
    int32_t blocksDependable = lateBlockCount() == 0 ? blocksCompared : 100;
    closeAudio();

    std::vector<uint8_t> capture = readFile(capturePath);
    std::vector<uint8_t> firstBlocks(expected.begin(), expected.begin() + 4 * 444 * 4);
    long start = findFrameAligned(capture, firstBlocks);
    ASSERT_GE(start, 0);
    ASSERT_GE(capture.size(), size_t(start) + expected.size());
    for (int32_t block = 0; block < blocksDependable; block++) {
        size_t offset = size_t(block) * 444 * 4;
        ASSERT_TRUE(std::equal(expected.begin() + long(offset),
                               expected.begin() + long(offset + 444 * 4),
                               capture.begin() + start + long(offset)))
            << "block " << block;
    }
    if (blocksDependable < blocksCompared) GTEST_SKIP() << "the mixing thread was starved";
}

}  // namespace
