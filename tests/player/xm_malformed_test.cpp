// The XM loader on malformed files: what is rejected and why, what is brought into range, and
// truncated or corrupted files that must load or fail without a read outside a buffer (the
// sanitizer build checks that part).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "player/memory_file.h"
#include "player/module_stream.h"
#include "player/xm_loader.h"
#include "tests/support/song_access.h"
#include "tests/support/song_invariants.h"
#include "tests/support/xm_writer.h"

namespace {

// A module with a bit of everything: packed and unpacked patterns, an envelope, 8- and 16-bit
// samples with both loop kinds, an empty instrument with a long header, odd 16-bit data.
XmModule representativeModule() {
    XmModule module;
    module.channelCount = 4;
    module.orders = {0, 1, 0};
    module.restartPosition = 1;
    module.patterns = {
        {.rowCount = 8,
         .rows = {{{49, 1, 0x40, 0x0C, 0x20}, {}, {97}}, {}, {{}, {61, 2, 0, 3, 8}}}},
        {.rowCount = 4, .rows = {{{25, 3, 0x10, 0, 0}}}, .packing = XmPacking::unpacked},
    };
    XmInstrument first;
    first.noteSampleMap.fill(1);
    first.volumeEnvelope = {.points = {{0, 64}, {10, 32}, {20, 0}},
                            .sustainPoint = 1,
                            .loopStart = 0,
                            .loopEnd = 1,
                            .flags = 7};
    first.panningEnvelope = {.points = {{0, 32}, {5, 48}}, .flags = 1};
    first.vibratoType = 1;
    first.vibratoDepth = 4;
    first.fadeout = 0x0400;
    first.samples = {
        {.pcm = {0, 10, 20, 30, 40, 50}, .loopBits = 1, .loopStart = 2, .loopLength = 3},
        {.pcm = {100, -100, 200, -200},
         .sixteenBit = true,
         .loopBits = 2,
         .loopStart = 1,
         .loopLength = 2},
    };
    XmInstrument empty{.headerSize = 300, .headerPadByte = 0xEE};
    XmInstrument odd;
    odd.samples = {{.pcm = {7, 8, 9}, .sixteenBit = true, .lengthBytes = 7, .extraData = {0x55}}};
    module.instruments = {first, empty, odd};
    return module;
}

TEST(XmLoader, RejectsWhatCannotBePlayed) {
    // clang-format off
    struct Case {
        const char* name;
        std::function<void(XmModule&)> change;
        const char* error;
    } cases[] = {
        {"identification", [](XmModule& m) { m.id = "Extended Module:_"; }, "not an XM module"},
        {"33 channels", [](XmModule& m) { m.channelCount = 33; }, "more than 32 channels"},
        {"65535 channels", [](XmModule& m) { m.channelCount = 0xFFFF; }, "more than 32 channels"},
        {"song length 0", [](XmModule& m) { m.songLength = 0; }, "song length 0"},
        {"song length 257", [](XmModule& m) { m.songLength = 257; }, "song length above 256"},
        {"song length 65535", [](XmModule& m) { m.songLength = 0xFFFF; }, "song length above 256"},
        {"BPM 0", [](XmModule& m) { m.bpm = 0; }, "BPM 0"},
        {"BPM 32768", [](XmModule& m) { m.bpm = 0x8000; }, "BPM above 32767"},
        {"17 samples",
         [](XmModule& m) {
             m.instruments = {{.samples = {{.pcm = {1}}}}, {.samples = std::vector<XmSample>(17)}};
         },
         "more than 16 samples in an instrument"},
        {"17 samples declared",
         [](XmModule& m) { m.instruments = {{.sampleCount = 17, .samples = {{.pcm = {1}}}}}; },
         "more than 16 samples in an instrument"},
        {"13 volume points",
         [](XmModule& m) { m.instruments = {{.volumeEnvelope = {.pointCount = 13}, .samples = {{}}}}; },
         "envelope with more than 12 points"},
        {"255 panning points",
         [](XmModule& m) { m.instruments = {{.panningEnvelope = {.pointCount = 255}, .samples = {{}}}}; },
         "envelope with more than 12 points"},
        {"sample larger than the file",
         [](XmModule& m) { m.instruments = {{.samples = {{.pcm = {1}, .lengthBytes = 100000}}}}; },
         "sample data larger than the file"},
        {"4 GiB sample",
         [](XmModule& m) { m.instruments = {{.samples = {{.pcm = {1}, .lengthBytes = 0xFFFFFFFF}}}}; },
         "sample data larger than the file"},
        // 52 empty patterns of 65535 rows x 32 channels: 545 MB of cells from a few hundred bytes.
        {"module too large",
         [](XmModule& m) {
             m.channelCount = 32;
             m.patterns.assign(52, {.rowCount = 0xFFFF, .packing = XmPacking::noData});
         },
         "module too large"},
    };
    // clang-format on
    for (const Case& c : cases) {
        XmModule module;
        module.patterns = {{.rowCount = 4, .rows = {{{49, 1}}}}};
        c.change(module);
        EXPECT_EQ(loadXmImage(writeXm(module)), nullptr) << c.name;
        EXPECT_STREQ(lastLoadError(), c.error) << c.name;
    }
    // The same loads fine once the fault is gone, and the reason is cleared.
    EXPECT_TRUE(loadXmSong(writeXm(XmModule{})));
    EXPECT_STREQ(lastLoadError(), "");
}

TEST(XmLoader, RejectsFilesThatAreNotThere) {
    EXPECT_EQ(loadXmImage({}), nullptr);
    EXPECT_STREQ(lastLoadError(), "not an XM module");
    std::vector<uint8_t> image = writeXm(XmModule{});
    image.resize(16);
    EXPECT_EQ(loadXmImage(image), nullptr);
    EXPECT_STREQ(lastLoadError(), "not an XM module");

    registerFileCallbacks([](void*) -> void* { return nullptr; }, memoryFileClose, memoryFileRead,
                          memoryFileSeek, memoryFileTell);
    EXPECT_EQ(createSong(nullptr, nullptr), nullptr);
    EXPECT_STREQ(lastLoadError(), "cannot open the module");
    registerFileCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(createSong(nullptr, nullptr), nullptr);
    EXPECT_STREQ(lastLoadError(), "cannot open the module");
    EXPECT_FALSE(freeSong(nullptr));
}

TEST(XmLoader, BringsHeaderValuesIntoRange) {
    // clang-format off
    struct Case {
        const char* name;
        std::function<void(XmModule&)> change;
        int16_t restartPosition, instrumentCount;
    } cases[] = {
        {"restart inside the song", [](XmModule& m) { m.restartPosition = 1; }, 1, 1},
        {"restart at the song length", [](XmModule& m) { m.restartPosition = 2; }, 0, 1},
        {"restart 65535", [](XmModule& m) { m.restartPosition = 0xFFFF; }, 0, 1},
        // Instruments the file does not hold load as empty ones; a count read as negative loads none.
        {"200 instruments", [](XmModule& m) { m.instrumentCount = 200; }, 0, 200},
        {"65535 instruments", [](XmModule& m) { m.instrumentCount = 0xFFFF; }, 0, -1},
    };
    // clang-format on
    for (const Case& c : cases) {
        XmModule module;
        module.orders = {0, 0};
        module.instruments = {{.samples = {{.pcm = {1, 2}}}}};
        c.change(module);
        XmSongPtr song = loadXmSong(writeXm(module));
        ASSERT_TRUE(song) << c.name << ": " << lastLoadError();
        EXPECT_EQ(song->restartPosition, c.restartPosition) << c.name;
        EXPECT_EQ(song->instrumentCount, c.instrumentCount) << c.name;
        // Instruments that the file does not hold read as zeros: no samples.
        if (c.instrumentCount > 1) {
            EXPECT_EQ(song->instruments[199].sampleCount, 0) << c.name;
        }
        EXPECT_EQ(firstBrokenInvariant(*song), "") << c.name;
    }
}

TEST(XmLoader, RepresentativeModuleLoadsCompletely) {
    XmSongPtr song = loadXmSong(writeXm(representativeModule()));
    ASSERT_TRUE(song) << lastLoadError();
    EXPECT_EQ(firstBrokenInvariant(*song), "");
    EXPECT_EQ(song->patternCount, 2);
    EXPECT_EQ(cellAt(*song, 0, 0, 2).note, 255);
    EXPECT_TRUE(sameCell(cellAt(*song, 1, 0, 0), {25, 3, 0x10}));
    const Sample& pingPong = *song->instruments[0].samples[1];
    EXPECT_EQ(pingPong.loopType, 4);
    EXPECT_EQ(framesOf(pingPong, 5), (std::vector<int16_t>{100, -100, 200, 200, 0}));
    EXPECT_EQ(song->instruments[1].sampleCount, 0);
    EXPECT_EQ(framesOf(*song->instruments[2].samples[0], 3), (std::vector<int16_t>{7, 8, 9}));
}

// Every prefix of the file: loaded with zeros for what is missing, or rejected; never a read
// outside a buffer (the sanitizer build checks that part).
TEST(XmLoaderMalformed, EveryTruncationLoadsOrFailsCleanly) {
    XmLayout layout;
    const std::vector<uint8_t> image = writeXm(representativeModule(), &layout);
    int loaded = 0;
    for (size_t length = 0; length <= image.size(); ++length) {
        const std::vector<uint8_t> prefix(image.begin(), image.begin() + std::ptrdiff_t(length));
        XmSongPtr song = loadXmSong(prefix);
        if (!song) continue;
        ++loaded;
        EXPECT_EQ(firstBrokenInvariant(*song), "") << "length " << length;
    }
    EXPECT_GT(loaded, 0);

    // Cut inside the last sample's data: the frames before the cut are kept, the missing bytes
    // are zero deltas, so the last value repeats.
    const size_t cut = layout.sampleDataStarts[0][1] + 4;  // two of four 16-bit frames
    XmSongPtr song =
        loadXmSong(std::vector<uint8_t>(image.begin(), image.begin() + std::ptrdiff_t(cut)));
    ASSERT_TRUE(song) << lastLoadError();
    EXPECT_EQ(framesOf(*song->instruments[0].samples[1], 4),
              (std::vector<int16_t>{100, -100, -100, -100}));
    EXPECT_EQ(song->instruments[2].sampleCount, 0);

    // Cut inside the first pattern's cells: the rest of the pattern is empty.
    song = loadXmSong(std::vector<uint8_t>(
        image.begin(), image.begin() + std::ptrdiff_t(layout.patternStarts[0] + 12)));
    ASSERT_TRUE(song) << lastLoadError();
    EXPECT_EQ(cellAt(*song, 0, 0, 0).note, 49);
    EXPECT_TRUE(sameCell(cellAt(*song, 0, 0, 2), {}));
    EXPECT_EQ(firstBrokenInvariant(*song), "");
}

// Every byte of the file set to a few extreme values: absurd counts, sizes and offsets
// wherever they can stand.
TEST(XmLoaderMalformed, ExtremeByteAtEveryOffsetLoadsOrFailsCleanly) {
    const std::vector<uint8_t> image = writeXm(representativeModule());
    for (size_t offset = 0; offset < image.size(); ++offset)
        for (uint8_t value : {uint8_t(0x00), uint8_t(0x7F), uint8_t(0x80), uint8_t(0xFF)}) {
            std::vector<uint8_t> patched = image;
            patched[offset] = value;
            XmSongPtr song = loadXmSong(patched);
            if (song) {
                EXPECT_EQ(firstBrokenInvariant(*song), "")
                    << "offset " << offset << " value " << int(value);
            }
        }
}

TEST(XmLoaderMalformed, AbsurdFieldsLoadOrFailCleanly) {
    XmLayout layout;
    const std::vector<uint8_t> image = writeXm(representativeModule(), &layout);
    const size_t instrument = layout.instrumentStarts[0];
    const size_t sampleHeader = layout.sampleHeaderStarts[0][0];
    // clang-format off
    struct Case { const char* name; size_t offset; uint32_t value; int bytes; } cases[] = {
        {"header size 4 GiB", 60, 0xFFFFFFFF, 4},
        {"header size 0", 60, 0, 4},
        {"65535 patterns", 70, 0xFFFF, 2},
        {"65535 instruments", 72, 0xFFFF, 2},
        {"65535 rows", layout.patternStarts[0] + 5, 0xFFFF, 2},
        {"instrument header 4 GiB", instrument, 0xFFFFFFFF, 4},
        {"instrument header 0", instrument, 0, 4},
        {"65535 samples", instrument + 27, 0xFFFF, 2},
        {"sample length 2 GiB", sampleHeader, 0x80000000, 4},
        {"loop start 4 GiB", sampleHeader + 4, 0xFFFFFFFF, 4},
        {"loop length 4 GiB", sampleHeader + 8, 0xFFFFFFFF, 4},
        {"every type bit", sampleHeader + 14, 0xFF, 1},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::vector<uint8_t> patched = image;
        if (c.bytes == 4) patchU32(patched, c.offset, c.value);
        else if (c.bytes == 2) patchU16(patched, c.offset, uint16_t(c.value));
        else patchU8(patched, c.offset, uint8_t(c.value));
        XmSongPtr song = loadXmSong(patched);
        if (song) {
            EXPECT_EQ(firstBrokenInvariant(*song), "") << c.name;
        }
    }
}

}  // namespace
