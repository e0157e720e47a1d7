// Per-tick effect units on one channel: tone portamento, vibrato, auto-vibrato, tremolo, tremor
// and the volume column. The envelopes are in envelope.cpp.
// Provides: tonePortamento, vibrato, advanceVibratoPhase, autoVibrato, tremolo, tremor,
// applyVolumeColumn, applyVolumeColumnLaterTick. Depends on: channel, song.
#include "player/channel_effects.h"

#include <cmath>

namespace {

// Just below pi/64: one step of the 64-step vibrato and tremolo phase is 2 x this.
constexpr double phaseStepHalf = 0.049087375;
// The step of the 256-step auto-vibrato phase: about 2 x pi / 256, in single precision.
constexpr float autoVibratoPhaseStep = 0.024543688f;

enum AutoVibratoType : uint8_t { autoSine = 0, autoSquare = 1, autoRampDown = 2, autoRampUp = 3 };

// Wave value 0..255 of a 64-step phase (-32..31) for waveform 0 sine, 1 ramp, 2 square.
int32_t waveValue(int32_t phase, int32_t waveform) {
    switch (waveform) {
    case 0:
        return static_cast<int32_t>(std::fabs(std::sin(2 * phase * phaseStepHalf)) * 256);
    case 1: {
        int32_t ramp = (8 * phase) & 255;
        return phase >= 0 ? ramp : 255 - ramp;
    }
    default:
        return 255;
    }
}

// A 64-step phase moved on by speed, in signed 8-bit arithmetic and kept at or below 31.
int8_t advancePhase(int8_t phase, uint8_t speed) {
    int32_t moved = static_cast<int8_t>(phase + speed);
    if (moved > 31) moved -= 64;
    return static_cast<int8_t>(moved);
}

// The volume column's panning slides have no limit; the voice clamps the pan. Saturate so
// that an endless slide cannot overflow.
void slidePanning(Channel& channel, int32_t amount) {
    int64_t panning = static_cast<int64_t>(channel.panning) + amount;
    if (panning > INT32_MAX) panning = INT32_MAX;
    if (panning < INT32_MIN) panning = INT32_MIN;
    channel.panning = static_cast<int32_t>(panning);
    channel.updateFlags |= updatePanning;
}

void slideVolumeDown(Channel& channel, int32_t amount) {
    channel.volume = volumeAfterSlideDown(channel.volume, amount);
    channel.updateFlags |= updateVolume;
}

void slideVolumeUp(Channel& channel, int32_t amount) {
    channel.volume = volumeAfterSlideUp(channel.volume, amount);
    channel.updateFlags |= updateVolume;
}

}  // namespace

void tonePortamento(Channel& channel) {
    // Periods wrap at 32 bits like every other period step; the target test sees the wrapped value.
    uint32_t step = 4u * channel.portaSpeed;
    if (channel.period < channel.portaTarget) {
        channel.period = static_cast<int32_t>(static_cast<uint32_t>(channel.period) + step);
        if (channel.period > channel.portaTarget) channel.period = channel.portaTarget;
    } else if (channel.period > channel.portaTarget) {
        channel.period = static_cast<int32_t>(static_cast<uint32_t>(channel.period) - step);
        if (channel.period < channel.portaTarget) channel.period = channel.portaTarget;
    }
    channel.updateFlags |= updateFrequency;
}

void vibrato(Channel& channel) {
    int32_t phase = channel.vibratoPosition;
    int32_t wave = waveValue(phase, channel.waveControl & 3);  // 3 is a second square
    int32_t depth = ((wave * channel.vibratoDepth) >> 5) & ~3;
    channel.periodDelta = phase >= 0 ? -depth : depth;
    channel.updateFlags |= updateFrequency;
}

void advanceVibratoPhase(Channel& channel) {
    channel.vibratoPosition = advancePhase(channel.vibratoPosition, channel.vibratoSpeed);
}

void autoVibrato(Channel& channel, const Instrument& instrument) {
    int32_t phase = channel.autoVibratoPosition;
    int32_t value = 0;  // types above 3 have no waveform: no vibrato
    switch (instrument.vibratoType) {
    case autoSine:
        value =
            static_cast<int32_t>(std::sin(phase * static_cast<double>(autoVibratoPhaseStep)) * 64);
        break;
    case autoSquare:
        value = phase < 128 ? 64 : -64;
        break;
    case autoRampDown:
        value = (128 - ((phase + 128) & 255)) >> 1;
        break;
    case autoRampUp:
        value = (128 - ((384 - phase) & 255)) >> 1;
        break;
    }
    value *= instrument.vibratoDepth;
    // The sweep factor is read before the counter moves: a reset's first tick adds nothing.
    if (instrument.vibratoSweep != 0)
        value = value * channel.autoVibratoSweepTicks / instrument.vibratoSweep;
    channel.periodDelta += value >> 6;  // arithmetic: rounds toward minus infinity

    if (++channel.autoVibratoSweepTicks > instrument.vibratoSweep)
        channel.autoVibratoSweepTicks = instrument.vibratoSweep;
    channel.autoVibratoPosition += instrument.vibratoRate;
    if (channel.autoVibratoPosition > 255) channel.autoVibratoPosition -= 256;
    channel.updateFlags |= updateFrequency;
}

void tremolo(Channel& channel) {
    int32_t phase = channel.tremoloPosition;
    int32_t waveform = (channel.waveControl >> 4) & 3;
    int32_t wave = waveValue(phase, waveform == 3 ? 0 : waveform);  // 3 is a second sine
    int32_t depth = (wave * channel.tremoloDepth) >> 6;
    // The offset never takes the volume outside 0..fullVolume.
    if (phase >= 0) {
        if (channel.volume + depth > fullVolume) depth = fullVolume - channel.volume;
        channel.volumeDelta = depth;
    } else {
        if (channel.volume - depth < 0) depth = channel.volume;
        channel.volumeDelta = -depth;
    }
    channel.tremoloPosition = advancePhase(channel.tremoloPosition, channel.tremoloSpeed);
    channel.updateFlags |= updateVolume;
}

void tremor(Channel& channel) {
    if (channel.tremorCounter >= channel.tremorOnTicks) channel.volumeDelta = -channel.volume;
    ++channel.tremorCounter;
    if (channel.tremorCounter >= channel.tremorOnTicks + channel.tremorOffTicks)
        channel.tremorCounter = 0;
    channel.updateFlags |= updateVolume;
}

void applyVolumeColumn(Channel& channel, uint8_t volumeByte) {
    int32_t amount = volumeByte & 0x0F;
    if (volumeByte >= 0x10 && volumeByte <= 0x50) {
        channel.volume = volumeByte - 0x10;
        channel.updateFlags |= updateVolume;
        return;
    }
    switch (volumeByte >> 4) {
    case 0x6:  // the slides act on tick 0 too; the fine ones only there
    case 0x8:
        slideVolumeDown(channel, amount);
        break;
    case 0x7:
    case 0x9:
        slideVolumeUp(channel, amount);
        break;
    case 0xA:
        channel.vibratoSpeed = static_cast<uint8_t>(amount);
        break;
    case 0xB:
        channel.vibratoDepth = static_cast<uint8_t>(amount);
        break;
    case 0xC:
        channel.panning = amount * 16;
        channel.updateFlags |= updatePanning;
        break;
    case 0xD:
        slidePanning(channel, -amount);
        break;
    case 0xE:
        slidePanning(channel, amount);
        break;
    case 0xF:
        if (amount != 0) channel.portaSpeed = static_cast<uint8_t>(amount * 16);
        channel.portaTarget = channel.notePeriod;
        // The row's note becomes the target instead of sounding.
        channel.updateFlags &= ~startNote;
        break;
    }
}

void applyVolumeColumnLaterTick(Channel& channel, uint8_t volumeByte) {
    int32_t amount = volumeByte & 0x0F;
    switch (volumeByte >> 4) {
    case 0x6:
        slideVolumeDown(channel, amount);
        break;
    case 0x7:
        slideVolumeUp(channel, amount);
        break;
    case 0xB:
        channel.vibratoDepth = static_cast<uint8_t>(amount);
        vibrato(channel);
        advanceVibratoPhase(channel);
        break;
    case 0xD:
        slidePanning(channel, -amount);
        break;
    case 0xE:
        slidePanning(channel, amount);
        break;
    case 0xF:
        tonePortamento(channel);
        break;
    }
}
