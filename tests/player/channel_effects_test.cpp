// The per-tick effect units: portamento, vibrato, auto-vibrato, tremolo, tremor, envelopes with
// the fade-out, and the volume column.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "player/channel_effects.h"

namespace {

using Values = std::vector<int32_t>;

enum : uint8_t { envelopeOn = 1, envelopeSustain = 2, envelopeLoop = 4 };

struct EnvelopeShape {
    std::initializer_list<EnvelopePoint> points;
    uint8_t flags;
    uint8_t sustainPoint, loopStart, loopEnd;
};

Instrument withVolumeEnvelope(const EnvelopeShape& shape) {
    Instrument instrument{};
    int count = 0;
    for (EnvelopePoint point : shape.points) instrument.volumeEnvelopePoints[count++] = point;
    instrument.volumeEnvelopePointCount = static_cast<uint8_t>(count);
    instrument.volumeEnvelopeFlags = shape.flags;
    instrument.volumeEnvelopeSustainPoint = shape.sustainPoint;
    instrument.volumeEnvelopeLoopStart = shape.loopStart;
    instrument.volumeEnvelopeLoopEnd = shape.loopEnd;
    return instrument;
}

// A channel just after an instrument reset, as far as the envelopes care.
Channel resetEnvelopes() {
    Channel channel{};
    channel.volumeEnvelopeState.value = 64;
    channel.panningEnvelopeState.value = 32;
    channel.fadeoutVolume = 65536;
    return channel;
}

// The volume envelope's value after each of `steps` later ticks.
Values volumeEnvelopeValues(Channel& channel, const Instrument& instrument, int steps) {
    Values values;
    for (int i = 0; i < steps; ++i) {
        stepEnvelopesAndFadeout(channel, instrument, false);
        values.push_back(channel.volumeEnvelopeState.value);
    }
    return values;
}

TEST(TonePortamento, SlidesFourUnitsPerSpeedAndStopsAtTheTarget) {
    struct Case { int32_t period, target; uint8_t speed; int32_t result; } cases[] = {
        {1000, 1100, 10, 1040}, {1090, 1100, 10, 1100}, {1100, 1000, 10, 1060},
        {1010, 1000, 10, 1000}, {1000, 1000, 10, 1000}, {1000, 1100, 0, 1000},
        // A step past the int32 range wraps, as period arithmetic does everywhere.
        {INT32_MAX - 10, INT32_MAX, 255, INT32_MIN + 1009},
        {INT32_MIN + 10, INT32_MIN, 255, INT32_MAX - 1009},
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.period = c.period;
        channel.portaTarget = c.target;
        channel.portaSpeed = c.speed;
        tonePortamento(channel);
        EXPECT_EQ(channel.period, c.result) << "from " << c.period << " to " << c.target;
        EXPECT_EQ(channel.updateFlags, updateFrequency);  // also when nothing moved
    }
}

TEST(Vibrato, WaveformsGiveThePeriodOffset) {
    struct Case { uint8_t waveControl; int8_t position; uint8_t depth; int32_t periodDelta; } cases[] = {
        {0x00, 16, 15, -116}, {0x00, -16, 15, 116}, {0x00, 0, 15, 0},
        {0x00, 8, 15, -84},   {0x00, 8, 1, -4},     {0x00, 16, 0, 0},
        {0x01, 16, 15, -60},  {0x01, -16, 15, 56},  {0x01, -32, 15, 116},  // ramp
        {0x01, -1, 15, 0},    {0x01, 31, 15, -116},
        {0x02, 5, 15, -116},  {0x02, -5, 15, 116},  {0x03, 5, 15, -116},   // 3 is square too
        {0x25, 16, 15, -60},                                               // only bits 0-1 count
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.waveControl = c.waveControl;
        channel.vibratoPosition = c.position;
        channel.vibratoDepth = c.depth;
        channel.periodDelta = 7;  // replaced, not added to
        vibrato(channel);
        EXPECT_EQ(channel.periodDelta, c.periodDelta)
            << "wave control " << int(c.waveControl) << " position " << int(c.position);
        EXPECT_EQ(channel.vibratoPosition, c.position);
        EXPECT_EQ(channel.updateFlags, updateFrequency);
    }
}

TEST(Vibrato, PhaseAdvanceWrapsIntoTheCycle) {
    struct Case { int8_t position; uint8_t speed; int8_t result; } cases[] = {
        {0, 4, 4}, {28, 3, 31}, {28, 4, -32}, {31, 1, -32}, {30, 15, -19}, {-32, 15, -17},
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.vibratoPosition = c.position;
        channel.vibratoSpeed = c.speed;
        advanceVibratoPhase(channel);
        EXPECT_EQ(channel.vibratoPosition, c.result) << int(c.position) << " + " << int(c.speed);
    }
}

TEST(AutoVibrato, WaveformsAtFullDepth) {
    struct Case { uint8_t type, depth; int32_t position, periodDelta; } cases[] = {
        {0, 64, 0, 0},     {0, 64, 32, 45},   {0, 64, 64, 63},   {0, 64, 192, -63},
        {0, 1, 192, -1},   {0, 1, 64, 0},     // the shift rounds toward minus infinity
        {1, 64, 0, 64},    {1, 64, 127, 64},  {1, 64, 128, -64}, {1, 64, 255, -64},
        {2, 64, 0, 0},     {2, 64, 127, -64}, {2, 64, 128, 64},  {2, 64, 255, 0},
        {3, 64, 0, 0},     {3, 64, 127, 63},  {3, 64, 128, 64},  {3, 64, 129, -64}, {3, 64, 255, -1},
        {4, 64, 64, 0},    {255, 64, 64, 0},  // no such waveform: no vibrato
    };
    for (const Case& c : cases) {
        Instrument instrument{};
        instrument.vibratoType = c.type;
        instrument.vibratoDepth = c.depth;
        Channel channel{};
        channel.autoVibratoPosition = c.position;
        channel.periodDelta = 1000;  // added to
        autoVibrato(channel, instrument);
        EXPECT_EQ(channel.periodDelta, 1000 + c.periodDelta)
            << "type " << int(c.type) << " depth " << int(c.depth) << " position " << c.position;
        EXPECT_EQ(channel.updateFlags, updateFrequency);
    }
}

TEST(AutoVibrato, PhaseWrapsAtTheCycle) {
    struct Case { int32_t position; uint8_t rate; int32_t result; } cases[] = {
        {0, 0, 0}, {100, 155, 255}, {100, 156, 0}, {100, 200, 44}, {255, 255, 254},
    };
    Instrument instrument{};
    for (const Case& c : cases) {
        instrument.vibratoRate = c.rate;
        Channel channel{};
        channel.autoVibratoPosition = c.position;
        autoVibrato(channel, instrument);
        EXPECT_EQ(channel.autoVibratoPosition, c.result) << c.position << " + " << int(c.rate);
    }
}

TEST(AutoVibrato, SweepRisesFromZeroOverTheSweepTicks) {
    Instrument instrument{};
    instrument.vibratoType = 1;  // 64 throughout the first half cycle
    instrument.vibratoDepth = 64;
    instrument.vibratoSweep = 10;
    Channel channel{};
    Values offsets;
    for (int tick = 0; tick < 13; ++tick) {
        channel.periodDelta = 0;
        autoVibrato(channel, instrument);
        offsets.push_back(channel.periodDelta);
    }
    // 64 x 64 x k / 10, then shifted by 6: k / 10 of the full 64.
    EXPECT_EQ(offsets, (Values{0, 6, 12, 19, 25, 32, 38, 44, 51, 57, 64, 64, 64}));
    EXPECT_EQ(channel.autoVibratoSweepTicks, 10);
}

TEST(Tremolo, OffsetKeepsTheVolumeInRange) {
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
    for (const Case& c : cases) {
        Channel channel{};
        channel.waveControl = c.waveControl;
        channel.volume = c.volume;
        channel.tremoloPosition = c.position;
        channel.tremoloDepth = 15;
        tremolo(channel);
        EXPECT_EQ(channel.volumeDelta, c.volumeDelta)
            << "wave control " << int(c.waveControl) << " volume " << c.volume << " position " << int(c.position);
        EXPECT_EQ(channel.updateFlags, updateVolume);
    }
}

TEST(Tremolo, MovesItsPhase) {
    struct Case { int8_t position; uint8_t speed; int8_t result; } cases[] = {
        {0, 4, 4}, {30, 4, -30}, {-32, 15, -17},
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.tremoloPosition = c.position;
        channel.tremoloSpeed = c.speed;
        tremolo(channel);
        EXPECT_EQ(channel.tremoloPosition, c.result) << int(c.position) << " + " << int(c.speed);
    }
}

TEST(Tremor, AlternatesSoundAndSilence) {
    struct Case { uint8_t onTicks, offTicks; const char* pattern; } cases[] = {
        {1, 1, "SxSxSxSx"},
        {2, 1, "SSxSSxSS"},
        {1, 3, "SxxxSxxx"},
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.volume = 48;
        channel.tremorOnTicks = c.onTicks;
        channel.tremorOffTicks = c.offTicks;
        std::string heard;
        for (int tick = 0; tick < 8; ++tick) {
            channel.volumeDelta = 0;
            tremor(channel);
            heard += channel.volumeDelta == 0 ? 'S' : channel.volumeDelta == -48 ? 'x' : '?';
        }
        EXPECT_EQ(heard, c.pattern) << "on " << int(c.onTicks) << " off " << int(c.offTicks);
        EXPECT_EQ(channel.updateFlags, updateVolume);
    }
}

TEST(Envelope, InterpolatesAndFinishesAtTheLastPoint) {
    struct Case { EnvelopeShape shape; Values values; bool finished; } cases[] = {
        // Values fall and rise between points truncated toward minus infinity.
        {{{{0, 64}, {10, 0}}, envelopeOn, 0, 0, 0}, {64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0}, true},
        {{{{0, 0}, {10, 64}}, envelopeOn, 0, 0, 0}, {0, 6, 12, 19, 25, 31, 38, 44, 51, 57, 64, 64}, true},
        // Two points at one tick: no division by zero. The tick has then passed the next
        // point, so the envelope stays where it was.
        {{{{0, 10}, {2, 10}, {2, 40}, {4, 20}}, envelopeOn, 0, 0, 0}, {10, 10, 10, 10, 10, 10}, false},
        {{{{0, 30}}, envelopeOn, 0, 0, 0}, {30, 30}, true},
        {{{{0, 64}, {100, 64}}, envelopeOn, 0, 0, 0}, Values(100, 64), false},  // tick 100 not reached yet
    };
    for (const Case& c : cases) {
        Instrument instrument = withVolumeEnvelope(c.shape);
        Channel channel = resetEnvelopes();
        EXPECT_EQ(volumeEnvelopeValues(channel, instrument, static_cast<int>(c.values.size())), c.values);
        EXPECT_EQ(channel.volumeEnvelopeState.finished, c.finished);
    }
}

TEST(Envelope, LastPointFinishesOnTheStepThatReachesItsTick) {
    Instrument instrument = withVolumeEnvelope({{{0, 64}, {100, 64}}, envelopeOn, 0, 0, 0});
    Channel channel = resetEnvelopes();
    volumeEnvelopeValues(channel, instrument, 100);
    EXPECT_EQ(channel.volumeEnvelopeState.tick, 100);
    EXPECT_EQ(channel.volumeEnvelopeState.finished, 0);
    EXPECT_EQ(volumeEnvelopeValues(channel, instrument, 3), (Values{64, 64, 64}));
    EXPECT_EQ(channel.volumeEnvelopeState.finished, 1);
    EXPECT_EQ(channel.volumeEnvelopeState.tick, 100);  // a finished envelope is no longer stepped
    EXPECT_EQ(channel.volumeEnvelopeState.point, 1);
}

TEST(Envelope, SustainHoldsUntilKeyOff) {
    Instrument instrument = withVolumeEnvelope({{{0, 0}, {4, 64}, {8, 32}}, envelopeOn | envelopeSustain, 1, 0, 0});
    Channel channel = resetEnvelopes();
    EXPECT_EQ(volumeEnvelopeValues(channel, instrument, 8), (Values{0, 16, 32, 48, 64, 64, 64, 64}));
    EXPECT_EQ(channel.volumeEnvelopeState.tick, 4);
    EXPECT_EQ(channel.volumeEnvelopeState.point, 1);
    channel.keyOff = 1;
    EXPECT_EQ(volumeEnvelopeValues(channel, instrument, 6), (Values{64, 56, 48, 40, 32, 32}));
    EXPECT_EQ(channel.volumeEnvelopeState.finished, 1);
}

TEST(Envelope, LoopsComeBeforeTheEndAndTheSustain) {
    struct Case { EnvelopeShape shape; Values values; } cases[] = {
        // A loop ending at the last point never finishes.
        {{{{0, 0}, {4, 64}}, envelopeOn | envelopeLoop, 0, 0, 1}, {0, 16, 32, 48, 0, 16, 32, 48, 0}},
        // A sustain point that is also the loop end loops instead of holding.
        {{{{0, 0}, {4, 64}, {8, 32}}, envelopeOn | envelopeSustain | envelopeLoop, 1, 0, 1},
         {0, 16, 32, 48, 0, 16, 32, 48, 0}},
        // A loop into the middle of the envelope.
        {{{{0, 0}, {2, 32}, {4, 64}}, envelopeOn | envelopeLoop, 0, 1, 2}, {0, 16, 32, 48, 32, 48, 32}},
        // A loop start past the points is ignored rather than followed out of the envelope.
        {{{{0, 0}, {4, 64}}, envelopeOn | envelopeLoop, 0, 9, 1}, {0, 16, 32, 48, 64, 64}},
    };
    for (const Case& c : cases) {
        Instrument instrument = withVolumeEnvelope(c.shape);
        Channel channel = resetEnvelopes();
        EXPECT_EQ(volumeEnvelopeValues(channel, instrument, static_cast<int>(c.values.size())), c.values);
    }
    // The looping ones keep running.
    Instrument looping = withVolumeEnvelope(cases[0].shape);
    Channel channel = resetEnvelopes();
    volumeEnvelopeValues(channel, looping, 1000);
    EXPECT_EQ(channel.volumeEnvelopeState.finished, 0);
}

TEST(Envelope, EachEnvelopeRequestsItsOwnUpdate) {
    Instrument instrument{};
    instrument.panningEnvelopePoints[0] = {0, 0};
    instrument.panningEnvelopePoints[1] = {4, 64};
    instrument.panningEnvelopePointCount = 2;
    instrument.panningEnvelopeFlags = envelopeOn;
    Channel channel = resetEnvelopes();
    stepEnvelopesAndFadeout(channel, instrument, false);
    EXPECT_EQ(channel.updateFlags, updatePanning);
    EXPECT_EQ(channel.volumeEnvelopeState.value, 64);  // the volume envelope is off
    EXPECT_EQ(channel.panningEnvelopeState.value, 0);
    Values panning;
    for (int i = 0; i < 5; ++i) {
        stepEnvelopesAndFadeout(channel, instrument, false);
        panning.push_back(channel.panningEnvelopeState.value);
    }
    EXPECT_EQ(panning, (Values{16, 32, 48, 64, 64}));
    EXPECT_EQ(channel.panningEnvelopeState.finished, 1);

    channel.updateFlags = 0;
    stepEnvelope(channel, channel.volumeEnvelopeState, volumeEnvelope(instrument), updateVolume);
    EXPECT_EQ(channel.updateFlags, updateVolume);
}

TEST(Envelope, ReleaseWithoutVolumeEnvelopeSilencesOnTheRowStart) {
    struct Case { bool envelopeIsOn, firstTick; uint8_t keyOff; int32_t value; } cases[] = {
        {false, true, 1, 0},
        {false, false, 1, 64},  // only a row's first tick silences
        {false, true, 0, 64},
        {true, true, 1, 50},    // the envelope goes on instead
    };
    for (const Case& c : cases) {
        Instrument instrument = withVolumeEnvelope({{{0, 50}, {10, 50}}, uint8_t(c.envelopeIsOn ? envelopeOn : 0), 0, 0, 0});
        Channel channel = resetEnvelopes();
        channel.keyOff = c.keyOff;
        stepEnvelopesAndFadeout(channel, instrument, c.firstTick);
        EXPECT_EQ(channel.volumeEnvelopeState.value, c.value)
            << "envelope " << c.envelopeIsOn << " first tick " << c.firstTick << " key off " << int(c.keyOff);
    }
}

TEST(Envelope, FadeoutRunsAfterKeyOffDownToZero) {
    Instrument instrument{};
    instrument.fadeout = 20000;
    Channel channel = resetEnvelopes();
    Values fade;
    for (int tick = 0; tick < 2; ++tick) {
        channel.updateFlags = 0;
        stepEnvelopesAndFadeout(channel, instrument, tick == 0);
        fade.push_back(channel.fadeoutVolume);
    }
    EXPECT_EQ(channel.updateFlags, 0);
    channel.keyOff = 1;
    for (int tick = 0; tick < 5; ++tick) {
        channel.updateFlags = 0;
        stepEnvelopesAndFadeout(channel, instrument, tick == 0);
        fade.push_back(channel.fadeoutVolume);
        EXPECT_EQ(channel.updateFlags, updateVolume);
    }
    EXPECT_EQ(fade, (Values{65536, 65536, 45536, 25536, 5536, 0, 0}));
}

TEST(SetEnvelopePosition, JumpsToTheValueAtTheTick) {
    // Segments: 0 to 64 over ticks 0..10, 64 down to 32 over ticks 10..20.
    struct Case { int32_t tick, value, point; bool finished; int32_t nextValue; } cases[] = {
        {0, 0, 1, false, 6},
        {5, 31, 1, false, 38},   // 5 x 419430 in 16.16
        {10, 63, 1, false, 64},  // the truncated slope falls short; the next step lands on the point
        {15, 48, 2, false, 44},
        {20, 32, 2, false, 32},
        {21, 32, 2, true, 32},   // past the last point: its value, finished
        {255, 32, 2, true, 32},
    };
    Instrument instrument = withVolumeEnvelope({{{0, 0}, {10, 64}, {20, 32}}, envelopeOn, 0, 0, 0});
    for (const Case& c : cases) {
        Channel channel = resetEnvelopes();
        channel.volumeEnvelopeState.finished = 1;  // as after an earlier end
        channel.updateFlags = 0;
        setEnvelopePosition(channel, instrument, c.tick);
        const EnvelopeState& state = channel.volumeEnvelopeState;
        EXPECT_EQ(state.value, c.value) << "tick " << c.tick;
        EXPECT_EQ(state.point, c.point) << "tick " << c.tick;
        EXPECT_EQ(state.finished, c.finished) << "tick " << c.tick;
        EXPECT_EQ(channel.updateFlags, 0);
        stepEnvelopesAndFadeout(channel, instrument, false);
        EXPECT_EQ(state.value, c.nextValue) << "step after tick " << c.tick;
    }
}

TEST(SetEnvelopePosition, LeavesEnvelopesThatAreOffAlone) {
    Instrument instrument = withVolumeEnvelope({{{0, 0}, {10, 64}}, 0, 0, 0, 0});
    instrument.panningEnvelopePoints[1] = {10, 64};
    instrument.panningEnvelopePointCount = 2;
    instrument.panningEnvelopeFlags = envelopeOn;
    Channel channel = resetEnvelopes();
    setEnvelopePosition(channel, instrument, 5);
    EXPECT_EQ(channel.volumeEnvelopeState.value, 64);
    EXPECT_EQ(channel.volumeEnvelopeState.tick, 0);
    EXPECT_EQ(channel.panningEnvelopeState.value, 32);
    EXPECT_EQ(channel.panningEnvelopeState.tick, 0);
}

TEST(SetEnvelopePosition, PastTheEndOfAFullEnvelope) {
    Instrument instrument{};
    for (int i = 0; i < 12; ++i) instrument.volumeEnvelopePoints[i] = {uint16_t(i * 10), uint16_t(i * 5)};
    instrument.volumeEnvelopePointCount = 12;
    instrument.volumeEnvelopeFlags = envelopeOn;
    Channel channel = resetEnvelopes();
    setEnvelopePosition(channel, instrument, 200);
    EXPECT_EQ(channel.volumeEnvelopeState.value, 55);
    EXPECT_EQ(channel.volumeEnvelopeState.point, 11);
    EXPECT_EQ(channel.volumeEnvelopeState.finished, 1);
}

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
    channel.notePeriod = 3000;
    return channel;
}

void expectState(const Channel& channel, const ColumnState& s, uint8_t byte) {
    EXPECT_EQ(channel.volume, s.volume) << "byte " << std::hex << int(byte);
    EXPECT_EQ(channel.panning, s.panning) << "byte " << std::hex << int(byte);
    EXPECT_EQ(channel.vibratoSpeed, s.vibratoSpeed) << "byte " << std::hex << int(byte);
    EXPECT_EQ(channel.vibratoDepth, s.vibratoDepth) << "byte " << std::hex << int(byte);
    EXPECT_EQ(channel.portaSpeed, s.portaSpeed) << "byte " << std::hex << int(byte);
    EXPECT_EQ(channel.portaTarget, s.portaTarget) << "byte " << std::hex << int(byte);
    EXPECT_EQ(channel.updateFlags, s.updateFlags) << "byte " << std::hex << int(byte);
}

constexpr ColumnState start{30, 100, 2, 3, 4, 1000, startNote | updateFrequency};

TEST(VolumeColumn, FirstTickActions) {
    constexpr uint8_t note = startNote | updateFrequency;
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
    for (const Case& c : cases) {
        Channel channel = channelWith(c.before);
        applyVolumeColumn(channel, c.byte);
        expectState(channel, c.after, c.byte);
    }
}

TEST(VolumeColumn, LaterTickActions) {
    struct Case { uint8_t byte; ColumnState before, after; } cases[] = {
        {0x40, start, start},  {0x51, start, start},  {0x85, start, start},
        {0x95, start, start},  {0xA5, start, start},  {0xC8, start, start},
        {0x65, start, {25, 100, 2, 3, 4, 1000, start.updateFlags | updateVolume}},
        {0x7F, start, {45, 100, 2, 3, 4, 1000, start.updateFlags | updateVolume}},
        {0xD5, start, {30, 95, 2, 3, 4, 1000, start.updateFlags | updatePanning}},
        {0xE5, start, {30, 105, 2, 3, 4, 1000, start.updateFlags | updatePanning}},
    };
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
    applyVolumeColumnLaterTick(channel, 0xBF);
    EXPECT_EQ(channel.vibratoDepth, 15);
    EXPECT_EQ(channel.periodDelta, -116);    // sine at the phase before the advance
    EXPECT_EQ(channel.vibratoPosition, 20);  // then the advance
    EXPECT_EQ(channel.updateFlags, updateFrequency);

    channel = Channel{};
    channel.period = 1000;
    channel.portaTarget = 1100;
    channel.portaSpeed = 3;
    applyVolumeColumnLaterTick(channel, 0xF0);
    EXPECT_EQ(channel.period, 1012);
    EXPECT_EQ(channel.updateFlags, updateFrequency);
}

}  // namespace
