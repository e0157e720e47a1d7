// The per-tick effect units: portamento, vibrato, auto-vibrato, tremolo, tremor and the volume
// column.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "player/channel_effects.h"

namespace {

using Values = std::vector<int32_t>;

// Each call moves period toward portaTarget by four times portaSpeed and stops on the target when
// the step would pass it. Speed 10 gives a step of 40, so 1000 goes to 1040, while 1090 lands on
// 1100 rather than 1130; speed 0 leaves the period as it is.
TEST(TonePortamento, SlidesFourUnitsPerSpeedAndStopsAtTheTarget) {
    // clang-format off
    struct Case { int32_t period, target; uint8_t speed; int32_t result; } cases[] = {
        {1000, 1100, 10, 1040}, {1090, 1100, 10, 1100}, {1100, 1000, 10, 1060},
        {1010, 1000, 10, 1000}, {1000, 1000, 10, 1000}, {1000, 1100, 0, 1000},
        // A step past the int32 range wraps, as period arithmetic does everywhere.
        {INT32_MAX - 10, INT32_MAX, 255, INT32_MIN + 1009},
        {INT32_MIN + 10, INT32_MIN, 255, INT32_MAX - 1009},
    };
    // clang-format on
    for (const Case& c : cases) {
        Channel channel{};
        channel.period = c.period;
        channel.portaTarget = c.target;
        channel.portaSpeed = c.speed;
        tonePortamento(channel);
        // In the wrap cases, INT32_MAX - 10 plus 4 × 255 = 1020 comes out as INT32_MIN + 1009.
        // That wrapped period is kept; it is not pulled back to the target.
        EXPECT_EQ(channel.period, c.result) << "from " << c.period << " to " << c.target;
        EXPECT_EQ(channel.updateFlags, updateFrequency);  // also when nothing moved
    }
}

// The offset is the waveform at vibratoPosition scaled by vibratoDepth, with the sign opposite to
// the phase. The sine at 16 with depth 15 gives -116 and at 8 gives -84, and depth 1 at 8 gives
// only -4. The ramp falls from 116 at -32 through 0 at -1 to -116 at 31. The square is ±116 by the
// sign of the phase alone.
TEST(Vibrato, WaveformsGiveThePeriodOffset) {
    // clang-format off
    struct Case { uint8_t waveControl; int8_t position; uint8_t depth; int32_t periodDelta; } cases[] = {
        {0x00, 16, 15, -116}, {0x00, -16, 15, 116}, {0x00, 0, 15, 0},
        {0x00, 8, 15, -84},   {0x00, 8, 1, -4},     {0x00, 16, 0, 0},
        {0x01, 16, 15, -60},  {0x01, -16, 15, 56},  {0x01, -32, 15, 116},  // ramp
        {0x01, -1, 15, 0},    {0x01, 31, 15, -116},
        {0x02, 5, 15, -116},  {0x02, -5, 15, 116},  {0x03, 5, 15, -116},   // 3 is square too
        {0x25, 16, 15, -60},                                               // only bits 0-1 count
    };
    // clang-format on
    for (const Case& c : cases) {
        Channel channel{};
        channel.waveControl = c.waveControl;
        channel.vibratoPosition = c.position;
        channel.vibratoDepth = c.depth;
        channel.periodDelta = 7;  // replaced, not added to
        vibrato(channel);
        EXPECT_EQ(channel.periodDelta, c.periodDelta)
            << "wave control " << int(c.waveControl) << " position " << int(c.position);
        // vibrato reads the phase but does not move it; the later-tick volume column test shows
        // the advance coming afterwards.
        EXPECT_EQ(channel.vibratoPosition, c.position);
        EXPECT_EQ(channel.updateFlags, updateFrequency);
    }
}

// The phase lives in -32..31, and the advance wraps modulo 64. 28 plus 4 becomes -32, and 30 plus
// 15 (45) becomes 45 - 64 = -19.
TEST(Vibrato, PhaseAdvanceWrapsIntoTheCycle) {
    // clang-format off
    struct Case { int8_t position; uint8_t speed; int8_t result; } cases[] = {
        {0, 4, 4}, {28, 3, 31}, {28, 4, -32}, {31, 1, -32}, {30, 15, -19}, {-32, 15, -17},
    };
    // clang-format on
    for (const Case& c : cases) {
        Channel channel{};
        channel.vibratoPosition = c.position;
        channel.vibratoSpeed = c.speed;
        advanceVibratoPhase(channel);
        EXPECT_EQ(channel.vibratoPosition, c.result) << int(c.position) << " + " << int(c.speed);
    }
}

// Auto-vibrato reads a 256-step phase and scales by depth over 64. At depth 64 the sine gives 45
// at 32 and 63 at 64. Type 1 is +64 for the first half and -64 for the second, type 2 falls from 0
// to -64 by 127 and restarts at 64, and type 3 climbs to 64 at 128 and then jumps to -64. At depth
// 1, 63 becomes 0 but -63 becomes -1, as a right shift by 6 floors.
TEST(AutoVibrato, WaveformsAtFullDepth) {
    // clang-format off
    struct Case { uint8_t type, depth; int32_t position, periodDelta; } cases[] = {
        {0, 64, 0, 0},     {0, 64, 32, 45},   {0, 64, 64, 63},   {0, 64, 192, -63},
        {0, 1, 192, -1},   {0, 1, 64, 0},     // the shift rounds toward minus infinity
        {1, 64, 0, 64},    {1, 64, 127, 64},  {1, 64, 128, -64}, {1, 64, 255, -64},
        {2, 64, 0, 0},     {2, 64, 127, -64}, {2, 64, 128, 64},  {2, 64, 255, 0},
        {3, 64, 0, 0},     {3, 64, 127, 63},  {3, 64, 128, 64},  {3, 64, 129, -64}, {3, 64, 255, -1},
        {4, 64, 64, 0},    {255, 64, 64, 0},  // no such waveform: no vibrato
    };
    // clang-format on
    for (const Case& c : cases) {
        // vibratoSweep stays 0 in these instruments, which lets the full depth apply on the first
        // call.
        Instrument instrument{};
        instrument.vibratoType = c.type;
        instrument.vibratoDepth = c.depth;
        Channel channel{};
        channel.autoVibratoPosition = c.position;
        channel.periodDelta = 1000;  // added to
        // vibratoRate is 0 here, so the phase stays put and only the offset is checked.
        autoVibrato(channel, instrument);
        EXPECT_EQ(channel.periodDelta, 1000 + c.periodDelta)
            << "type " << int(c.type) << " depth " << int(c.depth) << " position " << c.position;
        EXPECT_EQ(channel.updateFlags, updateFrequency);
    }
}

// The phase advances by vibratoRate and wraps modulo 256. 100 plus 156 gives 0, 100 plus 200 gives
// 44, and 255 plus 255 gives 254.
TEST(AutoVibrato, PhaseWrapsAtTheCycle) {
    // clang-format off
    struct Case { int32_t position; uint8_t rate; int32_t result; } cases[] = {
        {0, 0, 0}, {100, 155, 255}, {100, 156, 0}, {100, 200, 44}, {255, 255, 254},
    };
    // clang-format on
    Instrument instrument{};
    for (const Case& c : cases) {
        instrument.vibratoRate = c.rate;
        Channel channel{};
        channel.autoVibratoPosition = c.position;
        autoVibrato(channel, instrument);
        EXPECT_EQ(channel.autoVibratoPosition, c.result) << c.position << " + " << int(c.rate);
    }
}

// With a sweep of 10, the first call applies none of the depth and the eleventh and later calls
// apply all of it. The rate of 0 keeps the phase at 0, inside the first half where type 1 is 64.
TEST(AutoVibrato, SweepRisesFromZeroOverTheSweepTicks) {
    Instrument instrument{};
    instrument.vibratoType = 1;  // 64 throughout the first half cycle
    instrument.vibratoDepth = 64;
    instrument.vibratoSweep = 10;
    Channel channel{};
    Values offsets;
    for (int tick = 0; tick < 13; ++tick) {
        // autoVibrato adds to periodDelta, so it is cleared on each tick to read that tick's
        // offset alone.
        channel.periodDelta = 0;
        autoVibrato(channel, instrument);
        offsets.push_back(channel.periodDelta);
    }
    // 64 x 64 x k / 10, then shifted by 6: k / 10 of the full 64.
    EXPECT_EQ(offsets, (Values{0, 6, 12, 19, 25, 32, 38, 44, 51, 57, 64, 64, 64}));
    // The sweep counter stops at vibratoSweep instead of running on, which is why every tick past
    // the tenth keeps the full 64.
    EXPECT_EQ(channel.autoVibratoSweepTicks, 10);
}

// Tremolo takes its waveform from the high nibble of waveControl (0 and 3 sine, 1 ramp, 2 square).
// Its delta has the same sign as the phase and is clamped so volume plus delta stays within 0..64.
// At volume 60 the square's 59 becomes 4, and at volume 30 its -59 becomes -30.
TEST(Tremolo, OffsetKeepsTheVolumeInRange) {
    // clang-format off
    struct Case {
        uint8_t waveControl;
        int32_t volume;
        int8_t position;
        int32_t volumeDelta;
    } cases[] = {
        {0x20, 60, 0, 4},    {0x20, 60, -1, -59},  // square, 59 capped to reach 64
        {0x20, 30, 0, 34},   {0x20, 30, -1, -30},   // capped to reach 64 and 0
        {0x00, 0, 16, 59},   {0x00, 0, 8, 42},      // sine
        {0x30, 0, 8, 42},                           // 3 is a second sine
        {0x10, 0, 16, 30},   {0x10, 64, -16, -29},  // ramp
        {0x02, 0, 5, 28},                           // sine: the low nibble is vibrato's
    };
    // clang-format on
    for (const Case& c : cases) {
        Channel channel{};
        channel.waveControl = c.waveControl;
        channel.volume = c.volume;
        channel.tremoloPosition = c.position;
        channel.tremoloDepth = 15;
        // Unlike vibrato, tremolo advances its own phase in the same call, which the next test
        // checks.
        tremolo(channel);
        EXPECT_EQ(channel.volumeDelta, c.volumeDelta)
            << "wave control " << int(c.waveControl) << " volume " << c.volume << " position "
            << int(c.position);
        EXPECT_EQ(channel.updateFlags, updateVolume);
    }
}

// This is the same wrap into -32..31 as the vibrato phase: 30 plus 4 is 34, which becomes -30.
TEST(Tremolo, MovesItsPhase) {
    // clang-format off
    struct Case { int8_t position; uint8_t speed; int8_t result; } cases[] = {
        {0, 4, 4}, {30, 4, -30}, {-32, 15, -17},
    };
    // clang-format on
    for (const Case& c : cases) {
        Channel channel{};
        channel.tremoloPosition = c.position;
        channel.tremoloSpeed = c.speed;
        tremolo(channel);
        EXPECT_EQ(channel.tremoloPosition, c.result) << int(c.position) << " + " << int(c.speed);
    }
}

// Tremor plays onTicks of sound and then mutes for offTicks by setting volumeDelta to minus the
// volume, and so on; with volume 48, a muted tick reads -48.
TEST(Tremor, AlternatesSoundAndSilence) {
    // clang-format off
    struct Case { uint8_t onTicks, offTicks; const char* pattern; } cases[] = {
        {1, 1, "SxSxSxSx"},
        {2, 1, "SSxSSxSS"},
        {1, 3, "SxxxSxxx"},
    };
    // clang-format on
    for (const Case& c : cases) {
        Channel channel{};
        channel.volume = 48;
        channel.tremorOnTicks = c.onTicks;
        channel.tremorOffTicks = c.offTicks;
        std::string heard;
        for (int tick = 0; tick < 8; ++tick) {
            // Clearing the delta before each tick makes a sounding tick read 0 whether tremor
            // writes the delta or leaves it alone.
            channel.volumeDelta = 0;
            tremor(channel);
            // Any other delta is recorded as '?', which can never match a pattern.
            heard += channel.volumeDelta == 0 ? 'S' : channel.volumeDelta == -48 ? 'x' : '?';
        }
        EXPECT_EQ(heard, c.pattern) << "on " << int(c.onTicks) << " off " << int(c.offTicks);
        EXPECT_EQ(channel.updateFlags, updateVolume);
    }
}

// Gathers every channel field a volume-column byte can change, so one table row states the whole
// state before and after.
struct ColumnState {
    int32_t volume, panning;
    uint8_t vibratoSpeed, vibratoDepth, portaSpeed;
    int32_t portaTarget;
    uint8_t updateFlags;
};

Channel channelWith(const ColumnState& s) {
    Channel channel{};
    channel.volume = s.volume;
    channel.panning = s.panning;
    channel.vibratoSpeed = s.vibratoSpeed;
    channel.vibratoDepth = s.vibratoDepth;
    channel.portaSpeed = s.portaSpeed;
    channel.portaTarget = s.portaTarget;
    channel.updateFlags = s.updateFlags;
    // notePeriod is fixed at 3000, so the 0xF_ cases show that the portamento target is taken from
    // it.
    channel.notePeriod = 3000;
    return channel;
}

// The byte is printed in hex with each failure so the failing table row can be found.
void expectState(const Channel& channel, const ColumnState& s, uint8_t byte) {
    EXPECT_EQ(channel.volume, s.volume) << "byte " << std::hex << int(byte);
    EXPECT_EQ(channel.panning, s.panning) << "byte " << std::hex << int(byte);
    EXPECT_EQ(channel.vibratoSpeed, s.vibratoSpeed) << "byte " << std::hex << int(byte);
    EXPECT_EQ(channel.vibratoDepth, s.vibratoDepth) << "byte " << std::hex << int(byte);
    EXPECT_EQ(channel.portaSpeed, s.portaSpeed) << "byte " << std::hex << int(byte);
    EXPECT_EQ(channel.portaTarget, s.portaTarget) << "byte " << std::hex << int(byte);
    EXPECT_EQ(channel.updateFlags, s.updateFlags) << "byte " << std::hex << int(byte);
}

// startNote is set here, which lets a case show a byte clearing it; every byte other than 0xF_
// keeps it.
constexpr ColumnState start{30, 100, 2, 3, 4, 1000, startNote | updateFrequency};

// On the first tick, 0x10 to 0x50 set the volume to the byte minus 0x10, and 0x51 to 0x5F do
// nothing. 0x6_ and 0x8_ lower and 0x7_ and 0x9_ raise the volume by the low nibble, within 0..64.
// 0xA_ and 0xB_ store vibrato speed and depth even when 0. 0xC_ sets panning to the nibble times
// 16, 0xD_ and 0xE_ slide panning with no clamp, and 0xF_ sets up portamento.
TEST(VolumeColumn, FirstTickActions) {
    constexpr uint8_t note = startNote | updateFrequency;
    // clang-format off
    struct Case { uint8_t byte; ColumnState before, after; } cases[] = {
        {0x0F, start, start},
        {0x10, start, {0, 100, 2, 3, 4, 1000, note | updateVolume}},
        {0x50, start, {64, 100, 2, 3, 4, 1000, note | updateVolume}},
        {0x51, start, start},
        {0x5F, start, start},
        {0x65, start, {25, 100, 2, 3, 4, 1000, note | updateVolume}},
        {0x65, {3, 100, 2, 3, 4, 1000, note}, {0, 100, 2, 3, 4, 1000, note | updateVolume}},
        {0x75, {62, 100, 2, 3, 4, 1000, note}, {64, 100, 2, 3, 4, 1000, note | updateVolume}},
        {0x85, start, {25, 100, 2, 3, 4, 1000, note | updateVolume}},
        {0x9F, {60, 100, 2, 3, 4, 1000, note}, {64, 100, 2, 3, 4, 1000, note | updateVolume}},
        {0x60, start, {30, 100, 2, 3, 4, 1000, note | updateVolume}},
        {0xA7, start, {30, 100, 7, 3, 4, 1000, note}},
        {0xA0, start, {30, 100, 0, 3, 4, 1000, note}},
        {0xB0, start, {30, 100, 2, 0, 4, 1000, note}},
        {0xC8, start, {30, 128, 2, 3, 4, 1000, note | updatePanning}},
        {0xCF, start, {30, 240, 2, 3, 4, 1000, note | updatePanning}},
        {0xD5, {30, 2, 2, 3, 4, 1000, note}, {30, -3, 2, 3, 4, 1000, note | updatePanning}},  // no limit
        {0xE5, {30, 253, 2, 3, 4, 1000, note}, {30, 258, 2, 3, 4, 1000, note | updatePanning}},
        {0xF3, start, {30, 100, 2, 3, 48, 3000, updateFrequency}},  // the note is not started
        {0xF0, start, {30, 100, 2, 3, 4, 3000, updateFrequency}},
    };
    // clang-format on
    for (const Case& c : cases) {
        Channel channel = channelWith(c.before);
        // 0xF3 gives portaSpeed 3 × 16 = 48 and portaTarget 3000, and leaves only updateFrequency
        // in the flags; 0xF0 keeps the old speed of 4.
        applyVolumeColumn(channel, c.byte);
        expectState(channel, c.after, c.byte);
    }
}

// Of the bytes in this table, only the volume slides 0x6_ and 0x7_ and the panning slides 0xD_ and
// 0xE_ act on later ticks, so 0x7F takes 30 to 45. Set volume, the fine slides, vibrato speed and
// set panning do nothing after the first tick.
TEST(VolumeColumn, LaterTickActions) {
    // clang-format off
    struct Case { uint8_t byte; ColumnState before, after; } cases[] = {
        {0x40, start, start},  {0x51, start, start},  {0x85, start, start},
        {0x95, start, start},  {0xA5, start, start},  {0xC8, start, start},
        {0x65, start, {25, 100, 2, 3, 4, 1000, start.updateFlags | updateVolume}},
        {0x7F, start, {45, 100, 2, 3, 4, 1000, start.updateFlags | updateVolume}},
        {0xD5, start, {30, 95, 2, 3, 4, 1000, start.updateFlags | updatePanning}},
        {0xE5, start, {30, 105, 2, 3, 4, 1000, start.updateFlags | updatePanning}},
    };
    // clang-format on
    for (const Case& c : cases) {
        Channel channel = channelWith(c.before);
        applyVolumeColumnLaterTick(channel, c.byte);
        expectState(channel, c.after, c.byte);
    }
}

TEST(VolumeColumn, LaterTickVibratoAndPortamento) {
    Channel channel{};
    channel.vibratoPosition = 16;
    channel.vibratoSpeed = 4;
    // On a later tick, 0xB_ stores the depth from the low nibble and then runs the full vibrato
    // step with the stored speed.
    applyVolumeColumnLaterTick(channel, 0xBF);
    EXPECT_EQ(channel.vibratoDepth, 15);
    EXPECT_EQ(channel.periodDelta, -116);    // sine at the phase before the advance
    EXPECT_EQ(channel.vibratoPosition, 20);  // then the advance
    EXPECT_EQ(channel.updateFlags, updateFrequency);

    channel = Channel{};
    channel.period = 1000;
    channel.portaTarget = 1100;
    channel.portaSpeed = 3;
    // A low nibble of 0 uses the stored portaSpeed of 3, so the period moves 4 × 3 = 12 toward
    // 1100.
    applyVolumeColumnLaterTick(channel, 0xF0);
    EXPECT_EQ(channel.period, 1012);
    EXPECT_EQ(channel.updateFlags, updateFrequency);
}

}  // namespace
