// The XM loader on well-formed modules: header, cells, instruments and samples as the
// sequencer and mixer get them, and the normalisations they rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/sequencer.h"
#include "player/xm_loader.h"
#include "tests/support/song_access.h"
#include "tests/support/song_invariants.h"
#include "tests/support/xm_writer.h"

namespace {

// A module with two order entries, both pattern 0, one default pattern and no instruments. The
// song length follows the order count, the empty pattern gets 64 rows, an instrument count of 0
// leaves instruments null, and a successful load leaves lastLoadError empty.
TEST(XmLoader, ReadsTheHeaderOfTheEmbeddedKind) {
    XmModule module;
    module.channelCount = 16;
    module.orders = {0, 0};
    module.flags = 1;
    module.speed = 6;
    module.bpm = 134;
    module.patterns = {{}};
    XmSongPtr song = loadXmSong(writeXm(module));
    ASSERT_TRUE(song) << lastLoadError();
    EXPECT_STREQ(lastLoadError(), "");
    EXPECT_EQ(song->songLength, 2);
    EXPECT_EQ(song->restartPosition, 0);
    EXPECT_EQ(song->channelCount, 16);
    EXPECT_EQ(song->flags, 1);
    EXPECT_EQ(song->defaultSpeed, 6);
    EXPECT_EQ(song->defaultBpm, 134);
    EXPECT_EQ(song->initialGlobalVolume, 64);
    // A loaded song starts with the regular tick handler; the song-length test swaps it for
    // playTickUntilEnd.
    EXPECT_EQ(song->tickHandler, playTick);
    EXPECT_EQ(song->usedPatternCount, 1);
    EXPECT_EQ(song->patternCount, 1);
    EXPECT_EQ(song->instrumentCount, 0);
    EXPECT_EQ(song->instruments, nullptr);
    EXPECT_EQ(song->patterns[0].rowCount, 64);
    // An empty string from firstBrokenInvariant means every invariant it checks holds.
    EXPECT_EQ(firstBrokenInvariant(*song), "");
}

// Three rows of up to four cells, including a cell of maximum values and an empty middle row, must
// unpack into the same row-major cells whether the writer packs them or not, and whatever size the
// header declares.
TEST(XmLoader, UnpacksCellsRowMajorWhateverThePacking) {
    const std::vector<std::vector<XmCell>> rows = {
        {{1, 2, 3, 4, 5}, {}, {96, 128, 0xFF, 0x0F, 0xFF}},
        {},
        {{}, {0, 0, 0, 0x0B, 0}, {}, {0, 7}},
    };
    // The header size moves the first pattern; a longer header is skipped, not read.
    // clang-format off
    struct Case { XmPacking packing; uint32_t headerSize; } cases[] = {
        {XmPacking::packed, 276}, {XmPacking::unpacked, 276}, {XmPacking::packed, 300},
    };
    // clang-format on
    for (const Case& c : cases) {
        XmModule module;
        module.headerSize = c.headerSize;
        // A second one-row pattern follows, so a misread length in the first shows up as a wrong
        // cell here.
        module.patterns = {{.rowCount = 3, .rows = rows, .packing = c.packing},
                           {.rowCount = 1, .rows = {{{12, 1}}}}};
        XmSongPtr song = loadXmSong(writeXm(module));
        ASSERT_TRUE(song) << lastLoadError();
        SCOPED_TRACE("packing " + std::to_string(int(c.packing)) + " header " +
                     std::to_string(c.headerSize));
        EXPECT_EQ(song->patterns[0].rowCount, 3);
        for (int row = 0; row < 3; ++row)
            for (int channel = 0; channel < 4; ++channel) {
                XmCell expected;
                // Channels past the end of a row's vector expect the empty cell.
                if (channel < int(rows[row].size())) expected = rows[row][channel];
                EXPECT_TRUE(sameCell(cellAt(*song, 0, row, channel), expected))
                    << "row " << row << " channel " << channel;
            }
        // The next pattern starts where the unpacking stopped.
        EXPECT_TRUE(sameCell(cellAt(*song, 1, 0, 0), {12, 1}));
    }
}

// Key off, 97, is stored as 255. In each case with a note above 97 or an instrument above 128,
// both note and instrument are stored as 0.
TEST(XmLoader, NormalisesNotesAndInstrumentNumbers) {
    // clang-format off
    struct Case { uint8_t note, instrument, storedNote, storedInstrument; } cases[] = {
        {97, 0, 255, 0},   // key off
        {96, 128, 96, 128},
        {98, 129, 0, 0},   // beyond the notes the sequencer knows
        {255, 255, 0, 0},  // a stored 255 would otherwise read as key off
        {0, 200, 0, 0},
    };
    // clang-format on
    XmModule module;
    module.channelCount = 1;
    // One channel and one row per case, so row k holds case k.
    XmPattern pattern{.rowCount = uint16_t(std::size(cases))};
    for (const Case& c : cases) pattern.rows.push_back({{c.note, c.instrument}});
    module.patterns = {pattern};
    XmSongPtr song = loadXmSong(writeXm(module));
    ASSERT_TRUE(song) << lastLoadError();
    for (size_t row = 0; row < std::size(cases); ++row) {
        EXPECT_EQ(cellAt(*song, 0, int(row), 0).note, cases[row].storedNote) << "row " << row;
        EXPECT_EQ(cellAt(*song, 0, int(row), 0).instrument, cases[row].storedInstrument)
            << "row " << row;
    }
}

// Raw pattern bytes bypass the writer's packing, here for two channels. A byte with bit 7 clear is
// a note followed by four more fields; otherwise it is a mask whose bits 0-4 say which of note,
// instrument, volume, effect and parameter follow. 0xE2 has bit 1 set, so only instrument 9
// follows; 0x90 has bit 4, so only parameter 0x33 follows.
TEST(XmLoader, ReadsRawCellBytes) {
    // clang-format off
    struct Case { const char* name; std::vector<uint8_t> data; XmCell first, second; } cases[] = {
        {"byte 0 is an empty note with four fields", {0, 5, 0x20, 1, 2, 0x81, 30}, {0, 5, 0x20, 1, 2}, {30}},
        {"mask bits 5 and 6 are ignored", {0xE2, 9, 0x80}, {0, 9}, {}},
        {"empty mask", {0x80, 0x90, 0x33}, {}, {0, 0, 0, 0, 0x33}},
    };
    // clang-format on
    for (const Case& c : cases) {
        XmModule module;
        module.channelCount = 2;
        module.patterns = {{.rowCount = 1, .rawData = c.data}};
        XmSongPtr song = loadXmSong(writeXm(module));
        ASSERT_TRUE(song) << c.name;
        EXPECT_TRUE(sameCell(cellAt(*song, 0, 0, 0), c.first)) << c.name;
        EXPECT_TRUE(sameCell(cellAt(*song, 0, 0, 1), c.second)) << c.name;
    }
}

// Orders 1, 5, 0 with songLength 3 make pattern 5 the highest used, so six patterns exist; order 9
// lies past the song length. Only the first two patterns are read from the file, and patterns 2 to
// 5 are filled as 64 empty rows.
TEST(XmLoader, EmptyAndMissingPatterns) {
    XmModule module;
    module.orders = {1, 5, 0, 9};
    module.songLength = 3;  // pattern 9 lies beyond the song and adds nothing
    module.patterns = {{.rowCount = 32, .rows = {{{50, 1}}}, .packing = XmPacking::noData},
                       {.rowCount = 2, .rows = {{{60, 2}}}},
                       {.rowCount = 0, .rows = {{{60, 2}}}}};
    module.patternCount = 2;  // the third is not read: it follows as junk
    XmSongPtr song = loadXmSong(writeXm(module));
    ASSERT_TRUE(song) << lastLoadError();
    EXPECT_EQ(song->usedPatternCount, 6);
    EXPECT_EQ(song->patternCount, 6);
    EXPECT_EQ(song->patterns[0].rowCount, 32);  // packed size 0: declared rows, no data consumed
    for (int row = 0; row < 32; ++row) EXPECT_TRUE(sameCell(cellAt(*song, 0, row, 0), {})) << row;
    EXPECT_TRUE(sameCell(cellAt(*song, 1, 0, 0), {60, 2}));
    for (int number = 2; number < 6; ++number) {
        EXPECT_EQ(song->patterns[number].rowCount, 64);
        // 64 rows of the default module's 4 channels.
        for (int cell = 0; cell < 64 * 4; ++cell)
            EXPECT_TRUE(sameCell(song->patterns[number].cells[cell], {}));
    }
    EXPECT_EQ(firstBrokenInvariant(*song), "");

    // A pattern of 0 rows, or a song of 0 channels, has no cells at all (the sequencer skips it).
    module = XmModule{};
    module.patterns = {{.rowCount = 0}};
    song = loadXmSong(writeXm(module));
    ASSERT_TRUE(song);
    EXPECT_EQ(song->patterns[0].cells, nullptr);
    // A fresh module with the channel count set to 0 and its default pattern.
    module = XmModule{};
    module.channelCount = 0;
    song = loadXmSong(writeXm(module));
    ASSERT_TRUE(song);
    // The row count is kept even with no channels; only the cells are absent.
    EXPECT_EQ(song->patterns[0].rowCount, 64);
    EXPECT_EQ(song->patterns[0].cells, nullptr);
}

// Instrument 1 carries the fields, and instrument 0 is an empty default the reader must step past.
// Envelopes read back point by point with their sustain and loop indices, and fadeout 0x0FFF is
// stored doubled as 0x1FFE.
TEST(XmLoader, ReadsInstrumentHeaders) {
    XmInstrument written;
    written.noteSampleMap.fill(1);
    written.noteSampleMap[95] = 20;
    written.volumeEnvelope = {.points = {{0, 64}, {10, 32}, {20, 0}},
                              .sustainPoint = 1,
                              .loopStart = 0,
                              .loopEnd = 1,
                              .flags = 7};
    written.panningEnvelope = {.points = {{0, 32}, {5, 48}}, .sustainPoint = 1, .flags = 1};
    written.vibratoType = 1;
    written.vibratoSweep = 9;
    written.vibratoDepth = 4;
    written.vibratoRate = 3;
    written.fadeout = 0x0FFF;
    // Two one-frame samples, so sampleCount must read 2.
    written.samples = {{.pcm = {1}}, {.pcm = {2}}};
    XmModule module;
    module.instruments = {{}, written};
    XmSongPtr song = loadXmSong(writeXm(module));
    ASSERT_TRUE(song) << lastLoadError();
    ASSERT_EQ(song->instrumentCount, 2);
    const Instrument& instrument = song->instruments[1];
    EXPECT_EQ(instrument.sampleCount, 2);
    EXPECT_EQ(instrument.noteSampleMap[0], 1);
    EXPECT_EQ(instrument.noteSampleMap[95], 20);
    const Envelope volume = volumeEnvelope(instrument);
    EXPECT_EQ(volume.pointCount, 3);
    EXPECT_EQ(volume.points[1].x, 10);
    EXPECT_EQ(volume.points[1].y, 32);
    EXPECT_EQ(volume.points[2].x, 20);
    EXPECT_EQ(volume.sustainPoint, 1);
    EXPECT_EQ(volume.loopStart, 0);
    EXPECT_EQ(volume.loopEnd, 1);
    EXPECT_EQ(volume.flags, 7);
    const Envelope panning = panningEnvelope(instrument);
    EXPECT_EQ(panning.pointCount, 2);
    EXPECT_EQ(panning.points[1].x, 5);
    EXPECT_EQ(panning.points[1].y, 48);
    EXPECT_EQ(panning.sustainPoint, 1);
    EXPECT_EQ(panning.flags, 1);
    EXPECT_EQ(instrument.vibratoType, 1);
    EXPECT_EQ(instrument.vibratoSweep, 9);
    EXPECT_EQ(instrument.vibratoDepth, 4);
    EXPECT_EQ(instrument.vibratoRate, 3);
    EXPECT_EQ(instrument.fadeout, 0x1FFE);  // doubled
    EXPECT_EQ(firstBrokenInvariant(*song), "");
}

// Fadeout is doubled within 16 bits: 0x8001 x 2 = 0x10002 keeps only 0x0002. Envelopes with fewer
// than two points lose all flags. With three points, a loop start of 2 keeps flags 7, but a loop
// start of 3 or more clears the value-4 bit, so 7 becomes 3 and 5 becomes 1.
TEST(XmLoader, FadeoutAndEnvelopeNormalisation) {
    struct Case {
        const char* name;
        uint16_t fadeout;
        uint8_t pointCount, loopStart, flags;
        uint16_t storedFadeout;
        uint8_t storedFlags;
    } cases[] = {
        {"fadeout doubled", 0x0FFF, 3, 0, 7, 0x1FFE, 7},
        {"fadeout kept in 16 bits", 0x8001, 3, 0, 7, 0x0002, 7},
        {"one point: off", 0, 1, 0, 7, 0, 0},
        {"no points: off", 0, 0, 0, 1, 0, 0},
        {"loop start on the last point", 0, 3, 2, 7, 0, 7},
        {"loop start beyond the points: loop dropped", 0, 3, 3, 7, 0, 3},
        {"loop start far beyond", 0, 12, 200, 5, 0, 1},
    };
    for (const Case& c : cases) {
        XmModule module;
        XmInstrument instrument;
        instrument.fadeout = c.fadeout;
        instrument.volumeEnvelope = {.points = {{0, 64}, {4, 0}, {8, 64}},
                                     .pointCount = c.pointCount,
                                     .loopStart = c.loopStart,
                                     .loopEnd = 2,
                                     .flags = c.flags};
        // The panning envelope gets the same data, so one expected flag value checks both
        // envelopes.
        instrument.panningEnvelope = instrument.volumeEnvelope;
        instrument.samples = {{.pcm = {1}}};
        module.instruments = {instrument};
        XmSongPtr song = loadXmSong(writeXm(module));
        ASSERT_TRUE(song) << c.name << ": " << lastLoadError();
        EXPECT_EQ(song->instruments[0].fadeout, c.storedFadeout) << c.name;
        EXPECT_EQ(song->instruments[0].volumeEnvelopeFlags, c.storedFlags) << c.name;
        EXPECT_EQ(song->instruments[0].panningEnvelopeFlags, c.storedFlags) << c.name;
    }
}

// An instrument with no samples is stepped over by its declared header size, here 29, 263 or 300
// bytes padded with 0xEE. Its fadeout is left unread at 0 and its slots point at emptySample. The
// next instrument's vibrato depth and sample count show the stream stayed aligned.
TEST(XmLoader, InstrumentWithoutSamplesAdvancesByItsHeaderSize) {
    for (uint32_t headerSize : {29u, 263u, 300u}) {
        XmModule module;
        XmInstrument empty{.headerSize = headerSize, .headerPadByte = 0xEE};
        empty.fadeout = 0x0100;  // inside the header but not read for an empty instrument
        XmInstrument next;
        next.vibratoDepth = 9;
        next.samples = {{.pcm = {1, 2}}};
        module.instruments = {empty, next};
        XmSongPtr song = loadXmSong(writeXm(module));
        ASSERT_TRUE(song) << headerSize << ": " << lastLoadError();
        const Instrument& first = song->instruments[0];
        EXPECT_EQ(first.sampleCount, 0);
        EXPECT_EQ(first.fadeout, 0);
        for (const Sample* slot : first.samples) EXPECT_EQ(slot, &emptySample);
        EXPECT_EQ(song->instruments[1].vibratoDepth, 9) << headerSize;
        EXPECT_EQ(song->instruments[1].sampleCount, 1) << headerSize;
        EXPECT_EQ(firstBrokenInvariant(*song), "");
    }
}

// Every sample is stored as 16-bit. An 8-bit value v becomes v x 256, so 64 gives 16384 and -1
// gives -256. 8-bit data is stored as deltas, and the step from -128 to 127 only comes out right
// if the decoded sum wraps in 8 bits.
TEST(XmLoader, DecodesSampleData) {
    // clang-format off
    struct Case {
        const char* name;
        XmSample sample;
        std::vector<int16_t> frames;  // decoded, then 8 zero guard frames unless looped
    } cases[] = {
        {"8-bit to the high byte", {.pcm = {0, 64, 127, -128, -1}}, {0, 16384, 32512, -32768, -256}},
        {"8-bit deltas wrap", {.pcm = {-128, 127, -128}}, {-32768, 32512, -32768}},
        {"16-bit", {.pcm = {1000, -1000, 32767, -32768, 0}, .sixteenBit = true},
         {1000, -1000, 32767, -32768, 0}},
    };
    // clang-format on
    for (const Case& c : cases) {
        XmModule module;
        module.instruments = {{.samples = {c.sample}}};
        XmSongPtr song = loadXmSong(writeXm(module));
        ASSERT_TRUE(song) << c.name;
        const Sample& sample = *song->instruments[0].samples[0];
        // length counts the decoded frames only, not the guard frames.
        ASSERT_EQ(sample.length, c.frames.size()) << c.name;
        EXPECT_EQ(sample.bits, 16) << c.name;
        std::vector<int16_t> expected = c.frames;
        // Appends the 8 zero guard frames that an unlooped sample must end with.
        expected.resize(c.frames.size() + 8, 0);
        EXPECT_EQ(framesOf(sample, uint32_t(expected.size())), expected) << c.name;
    }
}

// loopType reads 1 for no loop, 2 for forward and 4 for ping-pong. A loop that is empty, rounds to
// no frames, or starts at or after the end becomes no loop over the whole sample. 16-bit byte
// offsets become frames by halving down: a start of 5 bytes and a length of 7 give 2 and 3 frames,
// and a 1-byte length gives 0. A loop running past the end is cut to it: start 6 with length 50
// leaves 4.
TEST(XmLoader, NormalisesSampleLoops) {
    const std::vector<int32_t> ramp = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100};
    // clang-format off
    struct Case {
        const char* name;
        XmSample sample;
        uint32_t length, loopStart, loopLength;
        uint8_t loopType;
        int32_t guard;  // frame loopStart + loopLength, as an 8-bit value
    } cases[] = {
        {"no loop", {.pcm = ramp, .loopStart = 2, .loopLength = 3}, 10, 0, 10, 1, 0},
        {"forward", {.pcm = ramp, .loopBits = 1, .loopStart = 2, .loopLength = 3}, 10, 2, 3, 2, 30},
        {"ping-pong", {.pcm = ramp, .loopBits = 2, .loopStart = 2, .loopLength = 3}, 10, 2, 3, 4, 50},
        {"both bits: ping-pong", {.pcm = ramp, .loopBits = 3, .loopStart = 2, .loopLength = 3}, 10, 2, 3, 4, 50},
        {"forward to the end", {.pcm = ramp, .loopBits = 1, .loopStart = 4, .loopLength = 6}, 10, 4, 6, 2, 50},
        {"ping-pong to the end", {.pcm = ramp, .loopBits = 2, .loopStart = 0, .loopLength = 10}, 10, 0, 10, 4, 100},
        {"loop length 0", {.pcm = ramp, .loopBits = 1, .loopStart = 2, .loopLength = 0}, 10, 0, 10, 1, 0},
        {"16-bit loop of 1 byte", {.pcm = ramp, .sixteenBit = true, .loopBits = 1, .loopStartBytes = 4,
                                   .loopLengthBytes = 1}, 10, 0, 10, 1, 0},
        {"16-bit bytes to frames", {.pcm = ramp, .sixteenBit = true, .loopBits = 1, .loopStartBytes = 5,
                                    .loopLengthBytes = 7}, 10, 2, 3, 2, 30},
        {"loop past the end: shortened", {.pcm = ramp, .loopBits = 1, .loopStart = 6, .loopLength = 50},
         10, 6, 4, 2, 70},
        {"loop length wrapping 32 bits", {.pcm = ramp, .loopBits = 2, .loopStart = 6,
                                          .loopLengthBytes = 0xFFFFFFFF}, 10, 6, 4, 4, 100},
        {"loop at the end: unlooped", {.pcm = ramp, .loopBits = 1, .loopStart = 10, .loopLength = 2},
         10, 0, 10, 1, 0},
        {"loop far past the end: unlooped", {.pcm = ramp, .loopBits = 2, .loopStartBytes = 0xFFFFFFF0,
                                             .loopLengthBytes = 0x20}, 10, 0, 10, 1, 0},
        {"empty, looped", {.loopBits = 1, .loopStart = 0, .loopLength = 4}, 0, 0, 0, 1, 0},
        {"empty, loop length 0", {.loopBits = 1}, 0, 0, 0, 1, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        XmModule module;
        module.instruments = {{.samples = {c.sample}}};
        XmSongPtr song = loadXmSong(writeXm(module));
        ASSERT_TRUE(song) << c.name << ": " << lastLoadError();
        const Sample& sample = *song->instruments[0].samples[0];
        EXPECT_EQ(sample.length, c.length) << c.name;
        EXPECT_EQ(sample.loopStart, c.loopStart) << c.name;
        EXPECT_EQ(sample.loopLength, c.loopLength) << c.name;
        EXPECT_EQ(sample.loopType, c.loopType) << c.name;
        EXPECT_EQ(firstBrokenInvariant(*song), "") << c.name;
        // An empty sample has no data to check.
        if (c.length == 0) {
            EXPECT_EQ(sample.data, nullptr) << c.name;
            continue;
        }
        // 16-bit cases hold the same values as 16-bit frames.
        const int32_t scale = c.sample.sixteenBit ? 1 : 256;
        // The frame after the loop holds a copy: the loop start's value for a forward loop (30 for
        // a loop over frames 2 to 4), the last loop frame for ping-pong (50), or 0 when unlooped.
        EXPECT_EQ(sample.data[c.loopStart + c.loopLength], c.guard * scale) << c.name;
        // Frame length itself is skipped because, for a loop reaching the end, it is the guard;
        // frames length + 1 to length + 7 must be zero.
        for (uint32_t frame = c.length + 1; frame < c.length + 8; ++frame)
            EXPECT_EQ(sample.data[frame], 0) << c.name << " frame " << frame;
    }
}

// A 16-bit sample declared with an odd byte length, 2 x frames + 1, plus one extra data byte. The
// odd byte must be consumed so that the following 8-bit sample and the next instrument's 16-bit
// sample still decode as written. With zero frames only the lone byte is present.
TEST(XmLoader, OddSixteenBitDataKeepsLaterSamplesAligned) {
    // clang-format off
    struct Case { uint32_t frames; } cases[] = {{499}, {0}, {1}};
    for (const Case& c : cases) {
        std::vector<int32_t> pcm(c.frames);
        // Values k x 37 - 5000 stay within int16 for up to 499 frames, at most 13426.
        for (uint32_t k = 0; k < c.frames; ++k) pcm[k] = int32_t(k * 37) - 5000;
        XmModule module;
        module.instruments = {
            {.samples = {{.pcm = pcm, .sixteenBit = true, .lengthBytes = 2 * c.frames + 1,
                          .extraData = {0x55}},
                         {.pcm = {-3, 5, 7}}}},
            {.samples = {{.pcm = {300, -300}, .sixteenBit = true}}},
        };
        XmSongPtr song = loadXmSong(writeXm(module));
        ASSERT_TRUE(song) << c.frames;
        const Sample& odd = *song->instruments[0].samples[0];
        EXPECT_EQ(odd.length, c.frames);
        if (c.frames > 0) {
            EXPECT_EQ(framesOf(odd, c.frames), std::vector<int16_t>(pcm.begin(), pcm.end()));
        }
        // 8-bit -3, 5 and 7 scaled by 256.
        EXPECT_EQ(framesOf(*song->instruments[0].samples[1], 3), (std::vector<int16_t>{-768, 1280, 1792}))
            << c.frames;
        EXPECT_EQ(framesOf(*song->instruments[1].samples[0], 2), (std::vector<int16_t>{300, -300}))
            << c.frames;
    }
}

// A sample with data and an empty one. Header fields, including a negative finetune and relative
// note, read back; the empty sample has null data; and slots 2 to 15 point at emptySample.
TEST(XmLoader, ReadsSampleHeadersAndFillsSpareSlots) {
    XmModule module;
    module.instruments = {{.samples = {
        {.pcm = {1}, .volume = 48, .finetune = -16, .panning = 255, .relativeNote = -12},
        {.pcm = {}, .volume = 0, .finetune = 127, .panning = 0, .relativeNote = 24},
    }}};
    // clang-format on
    XmSongPtr song = loadXmSong(writeXm(module));
    ASSERT_TRUE(song) << lastLoadError();
    const Instrument& instrument = song->instruments[0];
    EXPECT_EQ(instrument.sampleCount, 2);
    const Sample& first = *instrument.samples[0];
    EXPECT_EQ(first.volume, 48);
    EXPECT_EQ(first.finetune, -16);
    EXPECT_EQ(first.panning, 255);
    EXPECT_EQ(first.relativeNote, -12);
    const Sample& second = *instrument.samples[1];
    EXPECT_EQ(second.finetune, 127);
    EXPECT_EQ(second.panning, 0);
    EXPECT_EQ(second.relativeNote, 24);
    EXPECT_EQ(second.data, nullptr);
    for (int slot = 2; slot < 16; ++slot) EXPECT_EQ(instrument.samples[slot], &emptySample);
}

// Arguments of one call to the sample source, kept in call order in sourceCalls.
struct SourceCall {
    int32_t byteCount, bits, instrument, sample;
};
// Global so that recordingSource, a plain function, can reach it; it is cleared before the load
// that uses it.
std::vector<SourceCall> sourceCalls;

// Sample source that records its arguments and fills the destination with bytes 1, 2, 3 and so on,
// so the decoded frames show how the loader took them.
void recordingSource(void* destination, int32_t byteCount, int32_t bits, int32_t instrument,
                     int32_t sample) {
    sourceCalls.push_back({byteCount, bits, instrument, sample});
    auto* bytes = static_cast<uint8_t*>(destination);
    for (int32_t k = 0; k < byteCount; ++k) bytes[k] = uint8_t(k + 1);
}

// With a source, the loader asks it for each non-empty sample's bytes. The byte counts are the
// data sizes: 3 for three 8-bit frames, 4 for two 16-bit frames, and 6 for the 16-bit sample
// declared as 7 bytes, so the odd byte is not requested.
TEST(XmLoader, SampleSourceSuppliesPlainPcm) {
    XmModule module;
    module.instruments = {
        {.samples = {{.pcm = {9, 9, 9}}, {.pcm = {}}, {.pcm = {4, 4}, .sixteenBit = true}}},
        {.samples = {{.pcm = {5, 5, 5}, .sixteenBit = true, .lengthBytes = 7, .extraData = {0}}}},
        {.vibratoDepth = 6, .samples = {{.pcm = {1}}}},
    };
    sourceCalls.clear();
    XmSongPtr song = loadXmSong(writeXm(module), recordingSource);
    ASSERT_TRUE(song) << lastLoadError();
    ASSERT_EQ(sourceCalls.size(), 4u);  // not for the empty sample
                                        // clang-format off
    struct Expected { int32_t byteCount, bits, instrument, sample; } expected[] = {
        {3, 8, 0, 0}, {4, 16, 0, 2}, {6, 16, 1, 0}, {1, 8, 2, 0}};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(sourceCalls[k].byteCount, expected[k].byteCount) << k;
        EXPECT_EQ(sourceCalls[k].bits, expected[k].bits) << k;
        EXPECT_EQ(sourceCalls[k].instrument, expected[k].instrument) << k;
        EXPECT_EQ(sourceCalls[k].sample, expected[k].sample) << k;
    }
    // Taken as plain PCM: no delta decoding.
    EXPECT_EQ(framesOf(*song->instruments[0].samples[0], 3), (std::vector<int16_t>{256, 512, 768}));
    // Bytes 1, 2, 3 and 4 read little-endian as 0x0201 and 0x0403.
    EXPECT_EQ(framesOf(*song->instruments[0].samples[2], 2), (std::vector<int16_t>{0x0201, 0x0403}));
    // The stream still moved past the data it did not read.
    EXPECT_EQ(song->instruments[2].vibratoDepth, 6);
}

}  // namespace

// clang-format on
