// The effect commands on one channel, tick 0 and later ticks, and their parameter memories.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "player/channel.h"
#include "player/effect_commands.h"
#include "player/pitch.h"
#include "player/voice.h"
#include "tests/player/playback_helpers.h"
#include "tests/support/xm_writer.h"

namespace {

// A channel on its own voice, a sample with its loop end at frame 1000, a linear-table song of
// four order entries at speed 6.
struct EffectFixture {
    // The song's tick, speed and order fields are read by the later-tick and jump commands;
    // songLength 4 makes order 3 the last one.
    Song song{};
    Channel channel{};
    Voice voice{};
    Instrument instrument{};
    Sample sample{};
    RowStartValues rowStart{};
    bool jumpMark = false;

    EffectFixture() {
        song.songLength = 4;
        song.speed = 6;
        // Flags 1 selects the linear period table, where a semitone is 64 period units, which the
        // arpeggio and note delay numbers below rely on.
        song.flags = 1;
        song.globalVolume = 64;
        sample.length = 1000;
        // Length and loopLength 1000 put the loop end at frame 1000 unless a test moves loopStart.
        sample.loopLength = 1000;
        // Commands that touch the voice, such as 9xx's offset, reach it through this pointer.
        channel.voice = &voice;
        channel.volume = 32;
        channel.panning = 128;
        // 4608 is the starting period the slide and portamento cases measure from.
        channel.period = 4608;
    }
    // Runs tick 0 of a cell with only the effect and parameter set; playing lets a case pass
    // another sample, such as emptySample, in place of the fixture's.
    void first(uint8_t effect, uint8_t param, Sample* playing = nullptr) {
        NoteCell cell{0, 0, 0, effect, param};
        effectTickZero(song, channel, cell, instrument, playing ? *playing : sample, rowStart,
                       jumpMark);
    }
    void later(uint8_t effect, uint8_t param, int32_t tick) {
        NoteCell cell{0, 0, 0, effect, param};
        song.tick = tick;
        // Clearing the flags and deltas first means each check sees only what this tick produced,
        // not what an earlier tick left.
        channel.updateFlags = 0;
        channel.periodDelta = 0;
        channel.volumeDelta = 0;
        effectLaterTick(song, channel, cell, instrument, sample);
    }
    // Tick 0 and the later ticks of a row of speed ticks.
    void row(uint8_t effect, uint8_t param, int32_t speed) {
        // Ticks 1 to speed - 1 follow tick 0, as in one row played at that speed.
        first(effect, param);
        for (int32_t t = 1; t < speed; t++) later(effect, param, t);
    }
};

struct Step {
    uint8_t effect, param;
};

// Each case plays tick 0 of its rows in order, then reads one memory. A zero parameter, or a zero
// nibble, reuses what was stored: 407 after 435 changes only the depth, so the speed stays 3. T21
// stores on and off counts of 3 and 2, one more than each nibble, hence 0x32.
TEST(EffectCommands, ParameterMemories) {
    using Read = std::function<int(const EffectFixture&)>;
    // clang-format off
    struct Case {
        const char* name;
        std::vector<Step> rows;  // tick 0 of each, in order
        // The read folds two nibble memories into one number as high x 16 + low, so 0x35 means E1
        // holds 3 and E2 holds 5 after E10 reused the 3.
        Read read;
        int expected;
    } cases[] = {
        {"100 reuses 1xx", {{1, 0x12}, {1, 0}}, [](auto& f) { return f.channel.portaUpMemory; }, 0x12},
        {"200 reuses 2xx", {{2, 0x34}, {2, 0}}, [](auto& f) { return f.channel.portaDownMemory; }, 0x34},
        {"300 keeps the speed", {{3, 0x08}, {3, 0}}, [](auto& f) { return f.channel.portaSpeed; }, 8},
        {"A, 5 and 6 share one memory", {{0xA, 0x30}, {5, 0}, {6, 0}},
         [](auto& f) { return f.channel.volumeSlideMemory; }, 0x30},
        {"6xy replaces it", {{0xA, 0x30}, {6, 0x02}}, [](auto& f) { return f.channel.volumeSlideMemory; }, 2},
        {"400 keeps speed", {{4, 0x35}, {4, 0x07}}, [](auto& f) { return f.channel.vibratoSpeed; }, 3},
        {"400 keeps depth", {{4, 0x35}, {4, 0x70}}, [](auto& f) { return f.channel.vibratoDepth; }, 5},
        {"700 keeps the tremolo", {{7, 0x9A}, {7, 0}},
         [](auto& f) { return f.channel.tremoloSpeed * 16 + f.channel.tremoloDepth; }, 0x9A},
        {"900 reuses the offset", {{9, 2}, {9, 0}}, [](auto& f) { return f.channel.sampleOffset; }, 2},
        {"H00 reuses the global slide", {{17, 0x40}, {17, 0}}, [](auto& f) { return f.song.globalVolumeSlide; }, 0x40},
        {"P00 reuses the panning slide", {{25, 0x0C}, {25, 0}}, [](auto& f) { return f.channel.panningSlideMemory; }, 12},
        {"R00 keeps interval and mode", {{27, 0x93}, {27, 0}},
         [](auto& f) { return f.channel.retrigVolumeMode * 16 + f.channel.retrigInterval; }, 0x93},
        {"T00 keeps on and off ticks", {{29, 0x21}, {29, 0}},
         [](auto& f) { return f.channel.tremorOnTicks * 16 + f.channel.tremorOffTicks; }, 0x32},
        {"EA and EB share one memory", {{14, 0xA3}, {14, 0xB0}}, [](auto& f) { return f.channel.fineVolumeSlideMemory; }, 3},
        {"E1 and E2 keep their own", {{14, 0x13}, {14, 0x25}, {14, 0x10}},
         [](auto& f) { return f.channel.finePortaUpMemory * 16 + f.channel.finePortaDownMemory; }, 0x35},
        {"X1 and X2 keep their own", {{33, 0x16}, {33, 0x27}, {33, 0x20}},
         [](auto& f) { return f.channel.extraFineUpMemory * 16 + f.channel.extraFineDownMemory; }, 0x67},
    };
    // clang-format on
    for (const Case& c : cases) {
        // A fresh fixture per case, so no memory carries over from another case.
        EffectFixture f;
        for (const Step& s : c.rows) f.first(s.effect, s.param);
        EXPECT_EQ(c.read(f), c.expected) << c.name;
    }
}

// One row of six ticks from a given channel or song value.
TEST(EffectCommands, SlidesOverARow) {
    // Portamento moves the period by param x 4 on each of the 5 later ticks: 200 - 5 x 64 would be
    // -120, so 1xx stops at 56, while 2FF adds 5 x 1020 unclamped and wraps past INT32_MAX to
    // INT32_MIN + 4099. E1y and E2y move y x 4 once on tick 0; X1y and X2y move y.
    enum Field { period, volume, panning, globalVolume };
    // clang-format off
    struct Case {
        const char* name;
        Field field;
        // The value the chosen field is set to before the row.
        int32_t start;
        Step effect;
        // Its value after tick 0 and five later ticks. A20 adds 2 per tick, so 60 + 10 stops at
        // 64; in A23 the upper nibble wins, 30 + 5 x 2 = 40. Panning stays within 0..255 and
        // global volume within 0..64, even from INT32_MAX or INT32_MIN.
        int32_t end;
    } cases[] = {
        {"portamento up stops at 56", period, 200, {1, 0x10}, 56},
        {"portamento down has no limit", period, 100000, {2, 0xFF}, 100000 + 5 * 1020},
        {"portamento down goes on past 2^30", period, (1 << 30) - 100, {2, 0xFF}, (1 << 30) + 5000},
        {"portamento down wraps at 32 bits", period, INT32_MAX - 1000, {2, 0xFF}, INT32_MIN + 4099},
        {"portamento up wraps past the lowest period", period, INT32_MIN + 100, {1, 0xFF}, INT32_MAX - 4999},
        {"fine portamento up wraps", period, INT32_MIN + 10, {14, 0x1F}, INT32_MAX - 49},
        {"fine portamento up, tick 0 only", period, 4608, {14, 0x13}, 4596},
        {"fine portamento down", period, 4608, {14, 0x23}, 4620},
        {"extra fine portamento up", period, 4608, {33, 0x13}, 4605},
        {"extra fine portamento down", period, 4608, {33, 0x23}, 4611},
        {"X3y does nothing", period, 4608, {33, 0x33}, 4608},
        {"volume slide up stops at 64", volume, 60, {0xA, 0x20}, 64},
        {"volume slide down stops at 0", volume, 7, {0xA, 0x02}, 0},
        {"the up nibble wins", volume, 30, {0xA, 0x23}, 40},
        {"volume slide on later ticks only", volume, 30, {0xA, 0x01}, 25},
        {"fine volume up stops at 64", volume, 62, {14, 0xA5}, 64},
        {"fine volume down stops at 0", volume, 3, {14, 0xB5}, 0},
        {"a slide from above 64 lands on 64", volume, 80, {0xA, 0x10}, 64},
        {"set volume has no upper limit", volume, 10, {0xC, 80}, 80},
        {"panning slide right stops at 255", panning, 250, {25, 0x30}, 255},
        {"panning slide left stops at 0", panning, 7, {25, 0x03}, 0},
        {"panning slide right from the int32 end", panning, INT32_MAX, {25, 0xF0}, 255},
        {"panning slide left from the int32 end", panning, INT32_MIN, {25, 0x0F}, 0},
        {"set panning", panning, 0, {8, 0xC0}, 0xC0},
        {"E8y sets panning y x 16", panning, 0, {14, 0x8F}, 240},
        {"global volume slide up stops at 64", globalVolume, 50, {17, 0x50}, 64},
        {"global volume slide down", globalVolume, 50, {17, 0x03}, 35},
        {"set global volume stops at 64", globalVolume, 10, {16, 0x70}, 64},
        {"E0y leaves the volume", volume, 30, {14, 0x0F}, 30},
    };
    // clang-format on
    for (const Case& c : cases) {
        EffectFixture f;
        // The case picks which of four int32_t fields the row changes, so one pointer serves to
        // set and to check it.
        int32_t* value = c.field == period    ? &f.channel.period
                         : c.field == volume  ? &f.channel.volume
                         : c.field == panning ? &f.channel.panning
                                              : &f.song.globalVolume;
        *value = c.start;
        // Speed 6 gives tick 0 plus five later ticks, the count the worked ends assume.
        f.row(c.effect.effect, c.effect.param, 6);
        EXPECT_EQ(*value, c.end) << c.name;
    }
}

// Arpeggio 037 adds 3 semitones on tick 1, 7 on tick 2 and none on tick 3, then repeats; at 64
// units per semitone that is 192, 448, 0, 192.
TEST(EffectCommands, Arpeggio) {
    EffectFixture f;
    f.channel.realNote = 48;
    std::vector<int32_t> deltas;
    for (int32_t tick = 1; tick <= 4; tick++) {
        f.later(0, 0x37, tick);
        deltas.push_back(f.channel.periodDelta);
        EXPECT_TRUE(f.channel.updateFlags & updateFrequency);
    }
    EXPECT_EQ(deltas, (std::vector<int32_t>{192, 448, 0, 192}));

    // Amiga table: the distance between the notes' periods; note + k is not wrapped at 8 bits.
    f.song.flags = 0;
    // Tick 2 takes the 7 of 0x37, so the delta is the distance between notes 257 and 250 on the
    // Amiga table at finetune -16.
    f.channel.realNote = 250;
    f.sample.finetune = -16;
    f.later(0, 0x37, 2);
    EXPECT_EQ(f.channel.periodDelta, amigaPeriod(257, -16) - amigaPeriod(250, -16));

    f.later(0, 0x00, 1);  // 000 is no arpeggio
    // With no arpeggio no update flag is set, and later() had cleared them.
    EXPECT_EQ(f.channel.updateFlags, 0);
}

// Effects 3 and 5 both take the target from notePeriod on tick 0 and drop startNote and
// updateFrequency, so the playing note slides instead of restarting; parameter 0 keeps speed 2,
// which moves the period 2 x 4 = 8 toward 3840 on tick 1.
TEST(EffectCommands, TonePortamentoTakesTheTargetOnTickZero) {
    for (uint8_t effect : {3, 5}) {
        EffectFixture f;
        f.channel.notePeriod = 3840;
        f.channel.portaSpeed = 2;
        f.channel.updateFlags = startNote | updateFrequency | updateVolume;
        f.first(effect, 0);
        EXPECT_EQ(f.channel.portaTarget, 3840) << int(effect);
        EXPECT_EQ(f.channel.portaSpeed, 2) << int(effect);
        EXPECT_EQ(f.channel.updateFlags, updateVolume) << int(effect) << ": no start, no frequency";
        f.later(effect, 0, 1);
        EXPECT_EQ(f.channel.period, 4608 - 8) << int(effect);
    }
}

// The offset is param x 256 frames: 3 gives 768, inside the loop end 1024, and goes to the voice;
// 4 gives 1024, at the loop end, so the voice keeps its offset and startNote becomes rewindVoice.
TEST(EffectCommands, SampleOffset) {
    struct Case {
        const char* name;
        uint8_t param;
        bool emptySampleFlag;
        uint32_t startOffset;  // the voice's after the row's tick 0
        bool rewinds;
    } cases[] = {
        {"offset inside the loop goes to the voice", 3, false, 768, false},
        {"offset at the loop end rewinds instead", 4, false, 99, true},
        {"the empty sample has no frames: rewind", 0, true, 99, true},
    };
    for (const Case& c : cases) {
        EffectFixture f;
        // 99 marks an offset the command did not write.
        f.voice.startOffset = 99;
        f.sample.loopStart = 24;
        f.sample.loopLength = 1000;  // loop end 1024
        // updateFrequency must stay set whichever way the note starts.
        f.channel.updateFlags = startNote | updateFrequency;
        // The third case plays on emptySample, which has no frames for any offset.
        f.first(9, c.param, c.emptySampleFlag ? &emptySample : nullptr);
        EXPECT_EQ(f.voice.startOffset, c.startOffset) << c.name;
        EXPECT_EQ(bool(f.channel.updateFlags & startNote), !c.rewinds) << c.name;
        EXPECT_EQ(bool(f.channel.updateFlags & rewindVoice), c.rewinds) << c.name;
        EXPECT_TRUE(f.channel.updateFlags & updateFrequency) << c.name;
    }
}

// B sets the next order, wrapping to 0 at song length 4. D reads its parameter as two decimal
// digits, high x 10 + low, so 0x1A gives 20 and 0x64 gives 64, above 63 and thus row 0; it goes to
// the order after the current one, 0 after the last. B's order wins over D, and a B after D resets
// the row to 0.
TEST(EffectCommands, JumpsAndBreaks) {
    struct Case {
        const char* name;
        int32_t orderPosition;
        std::vector<Step> row;  // the effects of one row, channel by channel
        int32_t nextOrderPosition, nextRow;
    } cases[] = {
        {"B names the order", 1, {{0xB, 3}}, 3, 0},
        {"B at the song length goes to 0", 1, {{0xB, 4}}, 0, 0},
        {"D32: row 32 of the next order", 1, {{0xD, 0x32}}, 2, 32},
        {"D63 is the last row it reaches", 1, {{0xD, 0x63}}, 2, 63},
        {"D64 is above 63: row 0", 1, {{0xD, 0x64}}, 2, 0},
        {"D1A reads its digits as 1 and 10", 1, {{0xD, 0x1A}}, 2, 20},
        {"D on the last order goes to 0", 3, {{0xD, 0x05}}, 0, 5},
        {"B then D", 1, {{0xB, 3}, {0xD, 0x10}}, 3, 10},
        {"D then B", 1, {{0xD, 0x10}, {0xB, 3}}, 3, 0},
    };
    for (const Case& c : cases) {
        EffectFixture f;
        f.song.orderPosition = c.orderPosition;
        // -1 shows whether a command wrote these at all.
        f.song.nextOrderPosition = -1;
        f.song.nextRow = -1;
        // The channels of one row run in order on the same song, so the second effect sees the
        // first's result.
        for (const Step& s : c.row) f.first(s.effect, s.param);
        EXPECT_EQ(f.song.nextOrderPosition, c.nextOrderPosition) << c.name;
        EXPECT_EQ(f.song.nextRow, c.nextRow) << c.name;
    }
}

// F below 0x20 sets the speed, from 0x20 up the BPM; EEy delays y times the current speed in
// ticks, 2 x 31 = 62.
TEST(EffectCommands, SettingsOnTickZero) {
    EffectFixture f;
    f.first(15, 0x1F);
    EXPECT_EQ(f.song.speed, 31);
    f.first(15, 0x20);
    EXPECT_EQ(f.song.bpm, 32);
    EXPECT_EQ(f.song.speed, 31);
    f.first(14, 0xE2);
    EXPECT_EQ(f.song.patternDelayTicks, 62);

    // E4y replaces the low nibble of waveControl (0x55 to 0x52) and E7y the high nibble (0x52 to
    // 0x12).
    f.channel.waveControl = 0x55;
    f.first(14, 0x42);
    EXPECT_EQ(f.channel.waveControl, 0x52);
    f.first(14, 0x71);
    EXPECT_EQ(f.channel.waveControl, 0x12);

    // L moves the volume envelope only when it is on.
    EnvelopePoint points[2] = {{0, 0}, {10, 40}};
    std::memcpy(f.instrument.volumeEnvelopePoints, points, sizeof points);
    f.instrument.volumeEnvelopePointCount = 2;
    f.channel.volumeEnvelopeState.value = 64;
    // With the volume envelope off, L05 leaves the value; once on, it jumps to tick 5 of the line
    // from 0 to 40 over 10 ticks, 20.
    f.first(21, 5);
    EXPECT_EQ(f.channel.volumeEnvelopeState.value, 64);
    f.instrument.volumeEnvelopeFlags = 1;
    f.first(21, 5);
    EXPECT_EQ(f.channel.volumeEnvelopeState.value, 20);
}

// E5y stores y in the playing sample's finetune, replacing -100.
TEST(EffectCommands, SetFinetuneWritesTheSample) {
    EffectFixture f;
    f.sample.finetune = -100;
    f.first(14, 0x5F);
    EXPECT_EQ(f.sample.finetune, 15);  // y itself, not a signed nibble
    f.first(14, 0x50);
    EXPECT_EQ(f.sample.finetune, 0);
    // emptySample is shared by every channel, so E57 must leave its finetune at zero.
    f.first(14, 0x57, &emptySample);
    EXPECT_EQ(emptySample.finetune, 0);  // the shared record stays all zero
}

// The mode is the upper nibble and the interval the lower: interval 2 restarts on tick 2, not 1.
// The table gives the volume each mode makes from 32; only mode 0 raises startNote without
// updateVolume, even mode 8, which keeps 32.
TEST(EffectCommands, MultiRetriggerVolumeModes) {
    const int32_t fromThirtyTwo[16] = {32, 31, 30, 28, 24, 16, 21, 16,
                                       32, 33, 34, 36, 40, 48, 48, 64};
    for (uint8_t mode = 0; mode < 16; mode++) {
        EffectFixture f;
        f.first(27, uint8_t(mode * 16 + 2));
        f.later(27, 0, 1);
        EXPECT_EQ(f.channel.updateFlags, 0)
            << "mode " << int(mode) << ": tick 1 is not a multiple of 2";
        f.later(27, 0, 2);
        EXPECT_EQ(f.channel.volume, fromThirtyTwo[mode]) << "mode " << int(mode);
        uint8_t expected = mode == 0 ? startNote : startNote | updateVolume;
        EXPECT_EQ(f.channel.updateFlags, expected) << "mode " << int(mode);
    }
    struct Clamp {
        uint8_t mode;
        int32_t from, to;
    } clamps[] = {{5, 10, 0}, {15, 40, 64}, {13, 60, 64}, {8, 80, 64}};
    for (const Clamp& c : clamps) {
        EffectFixture f;
        f.channel.volume = c.from;
        f.first(27, uint8_t(c.mode * 16 + 1));
        f.later(27, 0, 1);
        EXPECT_EQ(f.channel.volume, c.to) << "mode " << int(c.mode) << " from " << c.from;
    }
}

// Which later ticks of a speed-7 row restart the note or cut it.
TEST(EffectCommands, RetriggerAndNoteCutTicks) {
    // E9y restarts every y later ticks and E90 never; ECy cuts on tick y by setting the volume to
    // 0 with a volume update, and EC0 never.
    struct Case {
        const char* name;
        uint8_t param;
        uint8_t flag;
        std::vector<int32_t> ticks;  // ticks with the flag
    } cases[] = {
        {"E93 restarts on ticks 3 and 6", 0x93, startNote, {3, 6}},
        {"E90 never restarts", 0x90, startNote, {}},
        {"EC2 cuts on tick 2", 0xC2, updateVolume, {2}},
        {"EC0 never cuts", 0xC0, updateVolume, {}},
    };
    for (const Case& c : cases) {
        EffectFixture f;
        f.first(14, c.param);
        std::vector<int32_t> flagged;
        for (int32_t tick = 1; tick < 7; tick++) {
            f.later(14, c.param, tick);
            if (f.channel.updateFlags & c.flag) flagged.push_back(tick);
        }
        EXPECT_EQ(flagged, c.ticks) << c.name;
        // Only the cut changes the stored volume; a retrigger leaves 32.
        EXPECT_EQ(f.channel.volume, c.param == 0xC2 ? 0 : 32) << c.name;
    }
}

// T12 stays on for 1 + 1 = 2 ticks and off for 2 + 1 = 3, counting from tick 0: ticks 0 and 1 on,
// 2 to 4 off, where volumeDelta -32 cancels volume 32, then on again.
TEST(EffectCommands, TremorCountsOnAndOffTicks) {
    EffectFixture f;
    std::vector<int32_t> deltas;
    f.first(29, 0x12);  // 2 ticks on, 3 off
    deltas.push_back(f.channel.volumeDelta);
    for (int32_t tick = 1; tick < 7; tick++) {
        f.later(29, 0x12, tick);
        deltas.push_back(f.channel.volumeDelta);
    }
    EXPECT_EQ(deltas, (std::vector<int32_t>{0, 0, -32, -32, -32, 0, 0}));
}

// H02 is kept in the song, shared by every channel, and each channel's later tick applies it: four
// calls of 2 take 40 to 32.
TEST(EffectCommands, GlobalVolumeSlidesOncePerChannel) {
    EffectFixture f;
    f.song.globalVolume = 40;
    f.first(17, 0x02);
    for (int32_t tick = 1; tick < 3; tick++) {
        f.later(17, 0, tick);  // channel 1
        f.later(17, 0, tick);  // channel 2, same memory
    }
    EXPECT_EQ(f.song.globalVolume, 32);
}

// Numbers without a command, and those with nothing to do on that tick, change nothing.
TEST(EffectCommands, EffectsWithoutActionChangeNothing) {
    const Step idle[] = {{18, 0x55},  {19, 0x55},  {22, 0x55}, {23, 0x55}, {24, 0x55}, {26, 0x55},
                         {28, 0x55},  {30, 0x55},  {31, 0x55}, {32, 0x55}, {34, 0x55}, {35, 0x55},
                         {100, 0x55}, {255, 0xFF}, {0, 0},     {14, 0x05}, {14, 0x35}, {14, 0xF5}};
    for (const Step& s : idle) {
        for (int32_t tick : {0, 1}) {
            EffectFixture f;
            f.song.tick = tick;
            unsigned char channelBefore[sizeof(Channel)], songBefore[sizeof(Song)];
            // Raw byte copies catch a change to any field, whatever its type.
            std::memcpy(channelBefore, &f.channel, sizeof(Channel));
            std::memcpy(songBefore, &f.song, sizeof(Song));
            NoteCell cell{0, 0, 0, s.effect, s.param};
            if (tick == 0)
                effectTickZero(f.song, f.channel, cell, f.instrument, f.sample, f.rowStart,
                               f.jumpMark);
            else effectLaterTick(f.song, f.channel, cell, f.instrument, f.sample);
            EXPECT_EQ(std::memcmp(channelBefore, &f.channel, sizeof(Channel)), 0)
                << "effect " << int(s.effect) << " param " << int(s.param) << " tick " << tick;
            EXPECT_EQ(std::memcmp(songBefore, &f.song, sizeof(Song)), 0)
                << "effect " << int(s.effect) << " param " << int(s.param) << " tick " << tick;
        }
    }
}

// The note delay in a song: row 0 plays C-4 at volume 32; row 1 delays C-5 (instrument 1,
// volume column 16) by y ticks at speed 6. Until then the voice keeps what it had.
TEST(EffectCommands, NoteDelay) {
    // EDy starts the delayed note on tick y; ED0 and ED9 never do in a row of 6 ticks, so the old
    // note keeps period 4608 and volume 32. C-5 is 12 semitones above C-4, so its period is 12 x
    // 64 lower: 3840.
    struct Case {
        uint8_t param;
        int startTick;  // the tick the delayed note starts on; 0: never
    } cases[] = {{0xD3, 3}, {0xD0, 0}, {0xD5, 5}, {0xD9, 0}};
    for (const Case& c : cases) {
        // Volume column 0x30 gives volume 32 and 0x20 gives 16, as the expectations below show.
        XmModule module = moduleWithRows({{{49, 1, 0x30, 0, 0}}, {{61, 1, 0x20, 14, c.param}}});
        // A falling envelope asks for a volume update on every tick; the delay must hold it.
        module.instruments[0].volumeEnvelope.points = {{0, 64}, {40, 0}};
        module.instruments[0].volumeEnvelope.flags = 1;
        XmSongPtr song = setUpPlayback(module);
        ASSERT_TRUE(song);
        // Row 0 plays whole, then the delayed row is played one tick at a time.
        playRows(song.get(), 1);
        // The voice's volume after row 0; the falling envelope would change it on each tick unless
        // the delay holds the update back.
        int32_t voiceVolume = voices[0].volume;
        for (int tick = 0; tick < 6; tick++) {
            playTicks(song.get(), 1);
            // A startTick of 0 means never, so started stays false on every tick.
            bool started = c.startTick && tick >= c.startTick;
            EXPECT_EQ(channels[0].voice->index, started ? 32 : 0)
                << int(c.param) << " tick " << tick;
            EXPECT_EQ(channels[0].volume, started ? 16 : 32) << int(c.param) << " tick " << tick;
            EXPECT_EQ(channels[0].period, started ? 3840 : 4608)
                << int(c.param) << " tick " << tick;
            if (!started) {
                EXPECT_EQ(voices[0].volume, voiceVolume) << int(c.param) << " tick " << tick;
            }
        }
    }
}

}  // namespace
