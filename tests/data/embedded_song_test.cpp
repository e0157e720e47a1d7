// The song stored in the executable: what it is (header facts, size, limits), how it sounds
// over its first minute (no clamped sample, loudness in range), and that the composer in
// data/ still writes exactly the committed module, which is exactly the embedded one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/embedded_module.h"
#include "player/block_renderer.h"
#include "player/memory_file.h"
#include "player/module_stream.h"
#include "player/xm_loader.h"

namespace {

// The render rate for the loudness test; one minute at this rate is 2,646,000 frames.
constexpr int32_t outputRate = 44100;

// Reads a whole file as bytes. A file that cannot be opened gives an empty vector, so the caller
// must check for emptiness.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> embeddedImage() {
    return std::vector<uint8_t>(embeddedModule, embeddedModule + embeddedModuleLength);
}

// Little-endian read with no bounds check, so callers assert the offset first. For example, bytes
// 0x14 0x01 0x00 0x00 read as 276.
uint32_t readU32(const std::vector<uint8_t>& bytes, size_t offset) {
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
           uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24;
}

uint16_t readU16(const std::vector<uint8_t>& bytes, size_t offset) {
    return uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}

// The callbacks must be registered and the image set before createSong, which then reads the
// embedded bytes as if they were a file. The caller frees the song with freeSong.
Song* loadEmbeddedSong() {
    registerFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek,
                          memoryFileTell);
    setMemoryFileImage(embeddedModule, embeddedModuleLength);
    return createSong(nullptr, nullptr);
}

TEST(EmbeddedSong, ComposerWritesTheCommittedModuleWhichIsTheEmbeddedOne) {
    const std::string committedPath = std::string(QL_SOURCE_DIR) + "/data/quietlanterns.xm";
    const std::string outputPath = testing::TempDir() + "quietlanterns_regenerated.xm";
    // Removing a stale output first keeps a leftover file from passing when the composer writes
    // nothing.
    std::remove(outputPath.c_str());
    // Each path is quoted so that spaces in the source or temporary directory survive the shell.
    const std::string command = std::string("\"") + QL_PYTHON3 + "\" \"" + QL_SOURCE_DIR +
                                "/data/compose.py\" -o \"" + outputPath + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const std::vector<uint8_t> regenerated = readFile(outputPath);
    const std::vector<uint8_t> committed = readFile(committedPath);
    // The output is deleted before the assertions, so a failure does not leave it behind.
    std::remove(outputPath.c_str());
    ASSERT_FALSE(committed.empty()) << committedPath;
    EXPECT_TRUE(regenerated == committed)
        << "data/compose.py no longer writes data/quietlanterns.xm: run it and commit the result ("
        << regenerated.size() << " bytes against " << committed.size() << ")";
    EXPECT_TRUE(embeddedImage() == committed)
        << "the executable embeds something else than data/quietlanterns.xm";
}

// The facts of the file itself, some of which the loaded song no longer shows (the header
// size, the 8-bit sample), then the loaded song against the same facts.
TEST(EmbeddedSong, HeaderFactsAndSize) {
    const std::vector<uint8_t> image = embeddedImage();
    // The minimum is 60 bytes before the header-size field plus the 276-byte header checked below,
    // which is 336.
    ASSERT_GE(image.size(), 336u);
    EXPECT_LE(image.size(), 16384u) << "the module must fit in 16 KiB";
    EXPECT_EQ(0, std::memcmp(image.data(), "Extended Module: ", 17));

    // Walk to the two sample headers: header, the one pattern, then each instrument.
    const uint32_t headerSize = readU32(image, 60);
    size_t offset = 60 + headerSize;
    // The pattern header's length field (4 bytes) and packed-data size (2 bytes at +7) must be
    // readable.
    ASSERT_LT(offset + 9, image.size());
    // Skips the only pattern: its header length plus its packed data size.
    offset += readU32(image, offset) + readU16(image, offset + 7);
    struct SampleFacts {
        uint8_t type;
        bool sixteenBit;
        bool forwardLoop;
    } samples[2] = {};
    for (SampleFacts& sample : samples) {
        // Room for an instrument header and one 40-byte sample header. Only one sample per
        // instrument is walked.
        ASSERT_LT(offset + 263 + 40, image.size());
        const size_t sampleHeader = offset + readU32(image, offset);
        EXPECT_EQ(readU16(image, offset + 27), 1) << "one sample per instrument";
        sample.type = image[sampleHeader + 14];
        sample.sixteenBit = (sample.type & 0x10) != 0;
        // Type bits 0–1 give the loop kind, with 1 meaning forward. A loop counts only when the
        // loop length at +8 is not zero.
        sample.forwardLoop = (sample.type & 3) == 1 && readU32(image, sampleHeader + 8) != 0;
        // Skips the 40-byte sample header and the sample data, whose length is its first field, to
        // reach the next instrument.
        offset = sampleHeader + 40 + readU32(image, sampleHeader);
    }
    EXPECT_EQ(offset, image.size()) << "nothing may follow the last sample";
    EXPECT_TRUE(samples[0].sixteenBit);
    EXPECT_TRUE(samples[0].forwardLoop);
    EXPECT_FALSE(samples[1].sixteenBit);
    EXPECT_EQ(samples[1].type & 3, 0) << "the second sample is a one-shot";

    Song* song = loadEmbeddedSong();
    ASSERT_NE(song, nullptr) << lastLoadError();
    struct Fact {
        const char* name;
        int64_t actual;
        int64_t expected;
    } facts[] = {
        {"header size", headerSize, 276},
        {"channels", song->channelCount, 16},
        {"patterns", song->patternCount, 1},
        {"rows", song->patterns[0].rowCount, 64},
        {"instruments", song->instrumentCount, 2},
        {"song length", song->songLength, 2},
        {"order 0", song->orderTable[0], 0},
        {"order 1", song->orderTable[1], 0},
        {"restart position", song->restartPosition, 0},
        {"flags", song->flags, 1},
        {"tempo", song->defaultSpeed, 6},
        {"BPM", song->defaultBpm, 134},
        {"samples of instrument 1", song->instruments[0].sampleCount, 1},
        {"samples of instrument 2", song->instruments[1].sampleCount, 1},
        {"loop of instrument 1", song->instruments[0].samples[0]->loopType, 2},
        {"loop of instrument 2", song->instruments[1].samples[0]->loopType, 1},
    };
    // Loop types here follow the loaded song's numbering: a forward loop is 2 and a one-shot is 1,
    // unlike the file's type bits.
    for (const Fact& fact : facts) EXPECT_EQ(fact.actual, fact.expected) << fact.name;

    // Every cell plays something that exists: a typo in the composer would otherwise be a
    // silent channel.
    const Pattern& pattern = song->patterns[0];
    // Cells are stored flat, row by row: 64 × 16 = 1024 of them.
    for (int32_t i = 0; i < pattern.rowCount * song->channelCount; ++i) {
        const NoteCell& cell = pattern.cells[i];
        // Instrument 0 is allowed, so the bound is ≤ instrumentCount.
        EXPECT_LE(cell.instrument, song->instrumentCount) << "cell " << i;
        EXPECT_TRUE(cell.note <= 96 || cell.note == 255) << "cell " << i;
    }
    freeSong(song);
}

// Renders the first minute in-process, block by block as the demo does, and measures the PCM.
TEST(EmbeddedSong, FirstMinuteNeverClampsAndSitsInTheLoudnessRange) {
    Song* song = loadEmbeddedSong();
    ASSERT_NE(song, nullptr) << lastLoadError();
    setOutputRate(outputRate);
    allocateRing();
    resetPlayback(song);

    const int64_t framesWanted = int64_t(outputRate) * 60;
    int64_t frames = 0;
    int32_t peak = 0;
    double sumOfSquares = 0.0;
    while (frames < framesWanted) {
        // renderBlock advances writeIndex, so the index of the block about to be written is read
        // first.
        const int32_t block = writeIndex.load();
        renderBlock();
        // Stereo interleaved, so a block spans blockFrames × 2 samples.
        const int16_t* pcm = pcmRing + int64_t(block) * blockFrames * 2;
        // Only the part of the last block within the minute is measured. At 884 frames per block,
        // 2993 full blocks cover 2,645,812 frames, and 188 frames of the next block are counted.
        const int64_t blockPart = std::min<int64_t>(blockFrames, framesWanted - frames);
        for (int64_t i = 0; i < blockPart * 2; ++i) {
            peak = std::max(peak, std::abs(int32_t(pcm[i])));
            sumOfSquares += double(pcm[i]) * pcm[i];
        }
        frames += blockPart;
    }
    // Both channels count, so there are frames × 2 samples. For example, an RMS of 3277 gives
    // about −20 dBFS.
    const double rms = std::sqrt(sumOfSquares / double(frames * 2));
    const double rmsDbfs = 20.0 * std::log10(rms / 32768.0);
    const double peakDbfs = 20.0 * std::log10(peak / 32768.0);
    std::printf("first %lld frames: peak %d (%.2f dBFS), RMS %.1f (%.2f dBFS)\n",
                static_cast<long long>(frames), peak, peakDbfs, rms, rmsDbfs);

    // The bound leaves a margin below the int16 maximum of 32767.
    EXPECT_LT(peak, 32000) << "the mix comes too close to the clamp";
    EXPECT_GE(rmsDbfs, -20.0);
    EXPECT_LE(rmsDbfs, -14.0);

    // The ring is released before the song is freed.
    releaseRing(true);
    freeSong(song);
}

}  // namespace
