// The instrument envelopes: stepping, sustain, loops, the fade-out after key-off, and the jump to
// a given tick.
#include "player/envelope.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using Values = std::vector<int32_t>;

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

TEST(Envelope, InterpolatesAndFinishesAtTheLastPoint) {
    // clang-format off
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
    // clang-format on
    for (const Case& c : cases) {
        Instrument instrument = withVolumeEnvelope(c.shape);
        Channel channel = resetEnvelopes();
        EXPECT_EQ(volumeEnvelopeValues(channel, instrument, static_cast<int>(c.values.size())),
                  c.values);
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
    Instrument instrument =
        withVolumeEnvelope({{{0, 0}, {4, 64}, {8, 32}}, envelopeOn | envelopeSustain, 1, 0, 0});
    Channel channel = resetEnvelopes();
    EXPECT_EQ(volumeEnvelopeValues(channel, instrument, 8),
              (Values{0, 16, 32, 48, 64, 64, 64, 64}));
    EXPECT_EQ(channel.volumeEnvelopeState.tick, 4);
    EXPECT_EQ(channel.volumeEnvelopeState.point, 1);
    channel.keyOff = 1;
    EXPECT_EQ(volumeEnvelopeValues(channel, instrument, 6), (Values{64, 56, 48, 40, 32, 32}));
    EXPECT_EQ(channel.volumeEnvelopeState.finished, 1);
}

TEST(Envelope, LoopsComeBeforeTheEndAndTheSustain) {
    // clang-format off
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
    // clang-format on
    for (const Case& c : cases) {
        Instrument instrument = withVolumeEnvelope(c.shape);
        Channel channel = resetEnvelopes();
        EXPECT_EQ(volumeEnvelopeValues(channel, instrument, static_cast<int>(c.values.size())),
                  c.values);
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
    // clang-format off
    struct Case { bool envelopeIsOn, firstTick; uint8_t keyOff; int32_t value; } cases[] = {
        {false, true, 1, 0},
        {false, false, 1, 64},  // only a row's first tick silences
        {false, true, 0, 64},
        {true, true, 1, 50},    // the envelope goes on instead
    };
    // clang-format on
    for (const Case& c : cases) {
        Instrument instrument = withVolumeEnvelope(
            {{{0, 50}, {10, 50}}, uint8_t(c.envelopeIsOn ? envelopeOn : 0), 0, 0, 0});
        Channel channel = resetEnvelopes();
        channel.keyOff = c.keyOff;
        stepEnvelopesAndFadeout(channel, instrument, c.firstTick);
        EXPECT_EQ(channel.volumeEnvelopeState.value, c.value)
            << "envelope " << c.envelopeIsOn << " first tick " << c.firstTick << " key off "
            << int(c.keyOff);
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
    // clang-format off
    struct Case { int32_t tick, value, point; bool finished; int32_t nextValue; } cases[] = {
        {0, 0, 1, false, 6},
        {5, 31, 1, false, 38},   // 5 x 419430 in 16.16
        {10, 63, 1, false, 64},  // the truncated slope falls short; the next step lands on the point
        {15, 48, 2, false, 44},
        {20, 32, 2, false, 32},
        {21, 32, 2, true, 32},   // past the last point: its value, finished
        {255, 32, 2, true, 32},
    };
    // clang-format on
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
    for (int i = 0; i < 12; ++i)
        instrument.volumeEnvelopePoints[i] = {uint16_t(i * 10), uint16_t(i * 5)};
    instrument.volumeEnvelopePointCount = 12;
    instrument.volumeEnvelopeFlags = envelopeOn;
    Channel channel = resetEnvelopes();
    setEnvelopePosition(channel, instrument, 200);
    EXPECT_EQ(channel.volumeEnvelopeState.value, 55);
    EXPECT_EQ(channel.volumeEnvelopeState.point, 11);
    EXPECT_EQ(channel.volumeEnvelopeState.finished, 1);
}

}  // namespace
