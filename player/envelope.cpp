// Stepping of the instrument envelopes, the fade-out after key-off, and the jump of the volume
// envelope to a given tick.
// Depends on: channel, song.
#include "player/envelope.h"

namespace {

// Sanity check: the count is read from the file; never index past the stored points.
int32_t usablePointCount(const Envelope& envelope) {
    return envelope.pointCount < envelopePointSlots ? envelope.pointCount : envelopePointSlots;
}

// 16.16 value of a point. Wide and then wrapped, so that no y from a file overflows.
int32_t fixedValue(const EnvelopePoint& point) {
    return static_cast<int32_t>(static_cast<int64_t>(point.y) * 65536);
}

// 16.16 change per tick from point i to point i + 1, truncated toward zero; 0 on a vertical step.
int32_t segmentSlope(const EnvelopePoint* points, int32_t i) {
    int32_t ticks = points[i + 1].x - points[i].x;
    if (ticks == 0) return 0;
    int64_t rise = (static_cast<int64_t>(points[i + 1].y) - points[i].y) * 65536;
    return static_cast<int32_t>(rise / ticks);
}

int32_t wrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

void stepEnvelope(Channel& channel, EnvelopeState& state, const Envelope& envelope,
                  uint8_t flagBit) {
    const EnvelopePoint* points = envelope.points;
    int32_t count = usablePointCount(envelope);
    int32_t i = state.point;
    if (i >= 0 && i < count && state.tick == points[i].x) {
        // The loop comes first: a loop ending at the last point never finishes, and a sustain
        // point that is also the loop end loops instead of holding. A loop start beyond the
        // points has nowhere to go and is ignored.
        if ((envelope.flags & envelopeLoop) && i == envelope.loopEnd &&
            envelope.loopStart < count) {
            i = envelope.loopStart;
            state.point = i;
            state.tick = points[i].x;
        }
        if (i == count - 1) {
            state.value = points[i].y;
            state.finished = 1;
            channel.updateFlags |= flagBit;
            return;
        }
        if ((envelope.flags & envelopeSustain) && i == envelope.sustainPoint &&
            channel.keyOff == 0) {
            // Holds: tick and point stay, so every step until the key-off arrives here again.
            state.value = points[i].y;
            channel.updateFlags |= flagBit;
            return;
        }
        state.slope = segmentSlope(points, i);
        state.accumulator = fixedValue(points[i]);
        state.point = i + 1;
    } else if (i < count) {
        state.accumulator = wrappingAdd(state.accumulator, state.slope);
    }
    state.value = state.accumulator >> 16;  // arithmetic: falling segments round down
    state.tick = wrappingAdd(state.tick, 1);
    channel.updateFlags |= flagBit;
}

void stepEnvelopesAndFadeout(Channel& channel, const Instrument& instrument, bool isFirstTick) {
    if (instrument.volumeEnvelopeFlags & envelopeOn) {
        if (!channel.volumeEnvelopeState.finished)
            stepEnvelope(channel, channel.volumeEnvelopeState, volumeEnvelope(instrument),
                         updateVolume);
    } else if (isFirstTick && channel.keyOff == 1) {
        // Without a volume envelope a released note is silent from its row's first tick.
        channel.volumeEnvelopeState.value = 0;
    }
    if ((instrument.panningEnvelopeFlags & envelopeOn) && !channel.panningEnvelopeState.finished)
        stepEnvelope(channel, channel.panningEnvelopeState, panningEnvelope(instrument),
                     updatePanning);
    if (channel.keyOff == 1) {
        channel.fadeoutVolume -= instrument.fadeout;
        if (channel.fadeoutVolume < 0) channel.fadeoutVolume = 0;
        channel.updateFlags |= updateVolume;
    }
}

void setEnvelopePosition(Channel& channel, const Instrument& instrument, int32_t tick) {
    if (!(instrument.volumeEnvelopeFlags & envelopeOn)) return;
    Envelope envelope = volumeEnvelope(instrument);
    const EnvelopePoint* points = envelope.points;
    int32_t count = usablePointCount(envelope);
    if (count == 0) return;  // no point to stand on
    EnvelopeState& state = channel.volumeEnvelopeState;

    // The segment whose end lies at or after the tick; only the stored points are looked at.
    int32_t j = 0;
    while (j < count - 1 && tick > points[j + 1].x) ++j;
    state.point = j;
    if (j == count - 1) {
        state.value = points[j].y;
        state.finished = 1;
        return;
    }
    state.finished = 0;
    state.tick = tick;
    state.slope = segmentSlope(points, j);
    state.point = j + 1;
    int64_t accumulator =
        fixedValue(points[j]) + (static_cast<int64_t>(tick) - points[j].x) * state.slope;
    state.accumulator = static_cast<int32_t>(accumulator);
    state.value = state.accumulator >> 16;
    // No flag: tick 0 has already asked for a volume update.
}
