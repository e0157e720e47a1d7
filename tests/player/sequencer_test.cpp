// The sequencer: ticks per row, the row and order step with breaks, jumps and loops, the tempo,
// and the per-row note, instrument and volume handling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/block_renderer.h"
#include "player/channel.h"
#include "player/pitch.h"
#include "player/sequencer.h"
#include "player/voice.h"
#include "tests/player/playback_helpers.h"
#include "tests/support/xm_writer.h"

namespace {

constexpr uint8_t C4 = 49;  // note 48 once 0-based: linear period 4608
constexpr uint8_t C5 = 61;
constexpr uint8_t keyOff = 97;

// An effect placed in a pattern cell.
struct EffectAt {
    int pattern, row, channel;
    uint8_t effect, param;
};

struct FlowCase {
    const char* name;
    std::vector<uint8_t> orders;
    uint16_t restartPosition;
    std::vector<uint16_t> rowCounts;  // per pattern
    std::vector<EffectAt> effects;
    uint16_t speed;
    int rowsToPlay;
    std::string expected;  // "order:row" of each row read
};

std::string rowRun(int order, int first, int last) {
    std::string run;
    for (int r = first; r <= last; r++)
        run += (run.empty() ? "" : " ") + std::to_string(order) + ":" + std::to_string(r);
    return run;
}

TEST(Sequencer, RowAndOrderStep) {
    const std::string loopRows = rowRun(0, 0, 7) + " " + rowRun(0, 8, 15) + " " + rowRun(0, 8, 15) +
                                 " " + rowRun(0, 8, 15) + " 0:16 0:17";
    // clang-format off
    const FlowCase cases[] = {
        {"the song loops at the restart position", {0, 1, 2}, 1, {2, 2, 2}, {}, 1, 9,
         "0:0 0:1 1:0 1:1 2:0 2:1 1:0 1:1 2:0"},
        {"restart 0 with orders 0, 0 repeats the one pattern", {0, 0}, 0, {2}, {}, 1, 5,
         "0:0 0:1 1:0 1:1 0:0"},
        {"a restart position beyond the song restarts at 0", {0, 1}, 7, {1, 1}, {}, 1, 4, "0:0 1:0 0:0 1:0"},
        {"B names an order, row 0", {0, 1, 2}, 0, {4, 4, 4}, {{0, 0, 0, 0xB, 2}}, 1, 3, "0:0 2:0 2:1"},
        {"B beyond the song length goes to order 0", {0, 1, 2}, 0, {3, 3, 3}, {{1, 1, 0, 0xB, 7}}, 1, 7,
         "0:0 0:1 0:2 1:0 1:1 0:0 0:1"},
        {"D32 goes to row 32 of the next entry", {0, 1}, 0, {4, 64}, {{0, 1, 0, 0xD, 0x32}}, 1, 4,
         "0:0 0:1 1:32 1:33"},
        {"D64 is above 63: row 0", {0, 1}, 0, {4, 64}, {{0, 1, 0, 0xD, 0x64}}, 1, 4, "0:0 0:1 1:0 1:1"},
        {"D on the last entry goes to order 0, not the restart", {0, 1}, 1, {4, 4}, {{1, 0, 0, 0xD, 2}}, 1, 7,
         "0:0 0:1 0:2 0:3 1:0 0:2 0:3"},
        {"B then D on one row: B's order, D's row", {0, 1, 2}, 0, {4, 4, 16},
         {{0, 0, 0, 0xB, 2}, {0, 0, 2, 0xD, 0x10}}, 1, 3, "0:0 2:10 2:11"},
        {"D then B on one row: B's order, row 0", {0, 1, 2}, 0, {4, 4, 16},
         {{0, 0, 0, 0xD, 0x10}, {0, 0, 2, 0xB, 2}}, 1, 3, "0:0 2:0 2:1"},
        {"a break past the next pattern's rows goes on to the entry after it", {0, 1, 2}, 0, {4, 8, 4},
         {{0, 0, 0, 0xD, 0x20}}, 1, 3, "0:0 2:0 2:1"},
        {"E60 on row 8, E62 on row 15: rows 8 to 15 three times", {0}, 0, {24},
         {{0, 8, 0, 0xE, 0x60}, {0, 15, 0, 0xE, 0x62}}, 1, 34, loopRows},
        {"a loop back to row 0 at speed 3", {0}, 0, {4}, {{0, 0, 0, 0xE, 0x60}, {0, 1, 0, 0xE, 0x61}}, 3, 5,
         "0:0 0:1 0:0 0:1 0:2"},
        // The marker keeps the last row it saw: the empty pattern reads nothing.
        {"a pattern of 0 rows lasts one row and reads nothing", {0, 1, 0}, 0, {2, 0}, {}, 1, 5,
         "0:0 0:1 1:1 2:0 2:1"},
    };
    // clang-format on
    constexpr size_t marker = 3;
    for (const FlowCase& c : cases) {
        XmModule module;
        module.speed = c.speed;
        module.orders = c.orders;
        module.restartPosition = c.restartPosition;
        for (uint16_t rowCount : c.rowCounts) {
            XmPattern pattern;
            pattern.rowCount = rowCount;
            if (rowCount == 0) pattern.packing = XmPacking::noData;
            else markRows(pattern, marker);
            module.patterns.push_back(pattern);
        }
        for (const EffectAt& e : c.effects) {
            XmCell& cell = module.patterns[e.pattern].rows[e.row][e.channel];
            cell.effect = e.effect;
            cell.param = e.param;
        }
        XmSongPtr song = setUpPlayback(module);
        ASSERT_TRUE(song) << c.name;
        EXPECT_EQ(rowVisits(song.get(), c.rowsToPlay, marker), c.expected) << c.name;
    }
}

// Ticks of a row, and the volume slide A01 of channel 0 running on all of them but tick 0.
TEST(Sequencer, TicksPerRowAndTheirEffects) {
    // clang-format off
    struct Case {
        const char* name;
        uint16_t speed;
        std::vector<XmCell> controls;  // channels 1 and up of row 0
        int firstRowTicks, secondRowTicks;
    } cases[] = {
        {"speed 6", 6, {}, 6, 6},
        {"EE2 at speed 6", 6, {{0, 0, 0, 0xE, 0xE2}}, 18, 6},
        {"F00: speed 0", 6, {{0, 0, 0, 0xF, 0x00}}, 1, 1},
        {"F03 takes effect on its own row", 6, {{0, 0, 0, 0xF, 0x03}}, 3, 3},
        {"F06 then EE1 delays by the new speed", 3, {{0, 0, 0, 0xF, 6}, {0, 0, 0, 0xE, 0xE1}}, 12, 6},
        {"EE1 then F06 delays by the old speed", 3, {{0, 0, 0, 0xE, 0xE1}, {0, 0, 0, 0xF, 6}}, 9, 6},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::vector<XmCell> row0 = {{C4, 1, 0, 0xA, 0x01}};
        row0.insert(row0.end(), c.controls.begin(), c.controls.end());
        XmSongPtr song = setUpPlayback(moduleWithRows({row0}, c.speed));
        ASSERT_TRUE(song) << c.name;
        Song* s = song.get();
        std::vector<int32_t> volumes;
        int ticks = 0;
        do {
            playTick(s);
            volumes.push_back(channels[0].volume);
            ticks++;
        } while (s->tick != 0 && ticks < 100);
        EXPECT_EQ(ticks, c.firstRowTicks) << c.name;
        for (int t = 0; t < ticks; t++) EXPECT_EQ(volumes[t], 64 - t) << c.name << " tick " << t;
        EXPECT_EQ(s->row, 0) << c.name;
        ticks = 0;
        do {
            playTick(s);
            ticks++;
        } while (s->tick != 0 && ticks < 100);
        EXPECT_EQ(ticks, c.secondRowTicks) << c.name;
        EXPECT_EQ(s->row, 1) << c.name;
        EXPECT_EQ(channels[0].volume, 64 - (c.firstRowTicks - 1))
            << c.name << ": row 1 has no slide";
    }
}

TEST(Sequencer, TempoSetsFramesPerTick) {
    XmModule module = moduleWithRows({{}, {{0, 0, 0, 0xF, 0x7D}}, {{0, 0, 0, 0xF, 0x1F}}});
    module.bpm = 134;
    XmSongPtr song = setUpPlayback(module);
    ASSERT_TRUE(song);
    Song* s = song.get();
    EXPECT_EQ(s->samplesPerTick, 822);
    playTicks(s, 6);
    EXPECT_EQ(s->samplesPerTick, 822);
    playTicks(s, 1);  // tick 0 of row 1: F7D, 125 BPM
    EXPECT_EQ(s->bpm, 125);
    EXPECT_EQ(s->samplesPerTick, 882);
    playTicks(s, 6);  // tick 0 of row 2: F1F is a speed
    EXPECT_EQ(s->speed, 31);
    EXPECT_EQ(s->bpm, 125);

    for (int32_t bpm = 1; bpm <= 255; bpm++) {
        setTempo(s, bpm);
        EXPECT_EQ(s->samplesPerTick, 25 * 44100 / (10 * bpm)) << "bpm " << bpm;
    }
    for (int32_t bpm : {0, -5}) {  // no usable tempo: still a tick the renderer can finish
        setTempo(s, bpm);
        EXPECT_GE(s->samplesPerTick, 1) << "bpm " << bpm;
    }
}

// Row 0 starts C-4 with instrument 1 at volume 32; row 1 varies.
TEST(Sequencer, NoteAndInstrumentOfARow) {
    // clang-format off
    struct Case {
        const char* name;
        XmCell secondRow;
        int32_t volume;      // channel volume after row 1's tick 0
        int32_t voiceIndex;  // 32: the note restarted on the partner voice
        int32_t period;
        int32_t portaTarget;
    } cases[] = {
        {"instrument alone resets the volume, keeps the note", {0, 1, 0, 0, 0}, 64, 0, 4608, 0},
        {"note alone restarts with the old instrument and volume", {C5, 0, 0, 0, 0}, 32, 32, 3840, 0},
        {"tone portamento with an instrument resets but does not restart", {C5, 1, 0, 3, 5}, 64, 0, 4608, 3840},
        {"300 with a note does not start it either", {C5, 0, 0, 3, 0}, 32, 0, 4608, 3840},
        {"volume column F0 with a note does not start it", {C5, 0, 0xF0, 0, 0}, 32, 0, 3840, 3840},
        {"an unknown instrument plays the empty sample", {C5, 9, 0, 0, 0}, 0, 32, 3840, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        XmSongPtr song = setUpPlayback(moduleWithRows({{{C4, 1, 0x30, 0, 0}}, {c.secondRow}}));
        ASSERT_TRUE(song) << c.name;
        playRows(song.get(), 1);
        ASSERT_EQ(channels[0].voice, &voices[0]);
        playTicks(song.get(), 1);
        EXPECT_EQ(channels[0].volume, c.volume) << c.name;
        EXPECT_EQ(channels[0].voice->index, c.voiceIndex) << c.name;
        EXPECT_EQ(channels[0].period, c.period) << c.name;
        EXPECT_EQ(channels[0].portaTarget, c.portaTarget) << c.name;
        EXPECT_NE(channels[0].voice->sample, nullptr) << c.name;
    }
}

TEST(Sequencer, NotePeriods) {
    // Sample 0 for notes below C-5, sample 1 (an octave up, finetune 64) from C-5 on.
    XmModule module = moduleWithRows({{{C4, 1}}, {{C5, 0, 0, 3, 8}}, {{C5}}});
    XmInstrument& instrument = module.instruments[0];
    instrument.samples.push_back(instrument.samples[0]);
    instrument.samples[1].relativeNote = 12;
    instrument.samples[1].finetune = 64;
    for (int n = C5 - 1; n < 96; n++) instrument.noteSampleMap[n] = 1;
    XmSongPtr song = setUpPlayback(module);
    ASSERT_TRUE(song);
    playRows(song.get(), 1);
    playTicks(song.get(), 1);
    // The tone portamento's target uses the sample of the note before it.
    EXPECT_EQ(channels[0].notePeriod, linearPeriod(60, 0));
    playRows(song.get(), 1);
    playTicks(song.get(), 1);
    EXPECT_EQ(channels[0].notePeriod, linearPeriod(72, 64));
    EXPECT_EQ(channels[0].period, linearPeriod(72, 64));

    // realNote wraps at 8 bits: note 1 with relative note -60 is note 196.
    module = moduleWithRows({{{1, 1}}});
    module.instruments[0].samples[0].relativeNote = -60;
    song = setUpPlayback(module);
    ASSERT_TRUE(song);
    playTicks(song.get(), 1);
    EXPECT_EQ(channels[0].realNote, 196);
    EXPECT_EQ(channels[0].period, linearPeriod(196, 0));

    module = moduleWithRows({{{C4, 1}}});
    module.flags = 0;  // Amiga periods
    song = setUpPlayback(module);
    ASSERT_TRUE(song);
    playTicks(song.get(), 1);
    EXPECT_EQ(channels[0].period, 1712);
}

TEST(Sequencer, KeyOff) {
    struct Case {
        const char* name;
        XmCell release;
        bool volumeEnvelope;
    } cases[] = {
        {"note 97 without a volume envelope", {keyOff, 0, 0, 0, 0}, false},
        {"K00 without a volume envelope", {0, 0, 0, 20, 0}, false},
        {"note 97 with a sustained envelope", {keyOff, 0, 0, 0, 0}, true},
        {"K05 with a sustained envelope", {0, 0, 0, 20, 5}, true},
    };
    for (const Case& c : cases) {
        XmModule module = moduleWithRows({{{C4, 1}}, {}, {c.release}});
        XmInstrument& instrument = module.instruments[0];
        instrument.fadeout = 0x100;  // 512 per tick once doubled
        if (c.volumeEnvelope) {
            instrument.volumeEnvelope.points = {{0, 64}, {4, 64}, {20, 0}};
            instrument.volumeEnvelope.sustainPoint = 1;
            instrument.volumeEnvelope.flags = 1 | 2;
        }
        XmSongPtr song = setUpPlayback(module);
        ASSERT_TRUE(song) << c.name;
        playRows(song.get(), 2);
        EXPECT_EQ(channels[0].volumeEnvelopeState.value, 64)
            << c.name << ": held at the sustain point";
        EXPECT_GT(channels[0].voice->volume, 0) << c.name;
        playTicks(song.get(), 1);
        EXPECT_EQ(channels[0].keyOff, 1) << c.name;
        EXPECT_EQ(channels[0].fadeoutVolume, 65536 - 512) << c.name;
        if (c.volumeEnvelope) {
            EXPECT_GT(channels[0].voice->volume, 0) << c.name;
        } else {
            EXPECT_EQ(channels[0].volumeEnvelopeState.value, 0) << c.name;
            EXPECT_EQ(channels[0].voice->volume, 0) << c.name;
        }
        playTicks(song.get(), 5);
        EXPECT_EQ(channels[0].fadeoutVolume, 65536 - 6 * 512) << c.name;
        // The envelope has left its sustain point toward (20, 0); without one it stays at 0.
        EXPECT_EQ(channels[0].volumeEnvelopeState.value, c.volumeEnvelope ? 44 : 0) << c.name;
    }
}

TEST(Sequencer, TremoloOffsetStaysWhenTheTremoloEnds) {
    for (bool tremoloGoesOn : {false, true}) {
        XmCell next = tremoloGoesOn ? XmCell{0, 0, 0, 7, 0} : XmCell{};
        XmSongPtr song = setUpPlayback(moduleWithRows({{{C4, 1, 0x30, 7, 0x4F}}, {next}}, 4));
        ASSERT_TRUE(song);
        playRows(song.get(), 1);
        int32_t lastOffset = channels[0].volumeDelta;
        ASSERT_NE(lastOffset, 0);
        playTicks(song.get(), 1);
        EXPECT_EQ(channels[0].volume, tremoloGoesOn ? 32 : 32 + lastOffset) << tremoloGoesOn;
    }
}

// A pattern loop whose start row lies past the end of the pattern it jumps in: the later ticks
// find no cells and the next row is the next entry's row 0; nothing is read outside the cells.
TEST(Sequencer, LoopRowPastThePatternEnd) {
    XmModule module;
    module.speed = 2;
    module.orders = {0, 1, 0};
    XmPattern longPattern, shortPattern;
    longPattern.rowCount = 20;
    longPattern.rows.resize(20);
    longPattern.rows[12] = {{0, 0, 0, 0xE, 0x60},
                            {0, 0, 0, 0xB, 1}};  // loop start 12, then order 1
    shortPattern.rowCount = 2;
    shortPattern.rows = {{}, {{0, 0, 0, 0xE, 0x62}}};  // jumps to row 11 of a 2-row pattern
    module.patterns = {longPattern, shortPattern};
    XmSongPtr song = setUpPlayback(module);
    ASSERT_TRUE(song);
    Song* s = song.get();
    playRows(s, 13);
    playTicks(s, 1);
    EXPECT_EQ(s->orderPosition, 1);
    playTicks(s, 3);  // row 1 of order 1 and its loop
    EXPECT_EQ(s->row, 11);
    playTicks(s, 1);
    EXPECT_EQ(s->orderPosition, 2);
    EXPECT_EQ(s->row, 0);
}

}  // namespace
