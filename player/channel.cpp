// The channel table, the instrument and sample lookup and the instrument reset.
// Provides: channels, lookUpInstrumentAndSample, resetChannel. Depends on: song (empty records).
#include "player/channel.h"

Channel channels[channelTableSize];

InstrumentAndSample lookUpInstrumentAndSample(const Channel& channel, const Song& song) {
    if (song.instruments == nullptr || channel.instrumentIndex >= song.instrumentCount)
        return {&emptyInstrument, &emptySample};
    Instrument* instrument = &song.instruments[channel.instrumentIndex];
    constexpr int mappedNotes = sizeof instrument->noteSampleMap;
    // lastNote comes from pattern notes 1..96; anything else has no map entry.
    if (channel.lastNote >= mappedNotes) return {instrument, &emptySample};
    uint8_t slot = instrument->noteSampleMap[channel.lastNote];
    if (slot >= sampleSlotCount || instrument->samples[slot] == nullptr)
        return {instrument, &emptySample};
    return {instrument, instrument->samples[slot]};
}

// The accumulator stays: the first step reaches point 0 and sets it there.
static void restartEnvelope(EnvelopeState& state, int32_t value) {
    state.value = value;
    state.point = 0;
    state.tick = 0;
    state.slope = 0;
    state.finished = 0;
}

void resetChannel(Channel& channel, const Sample& sample) {
    channel.volume = sample.volume;
    channel.panning = sample.panning;

    restartEnvelope(channel.volumeEnvelopeState, 64);
    restartEnvelope(channel.panningEnvelopeState, 32);

    channel.keyOff = 0;
    channel.fadeoutVolume = 65536;
    channel.autoVibratoSweepTicks = 0;
    channel.autoVibratoPosition = 0;

    // Waveform-control values 4 and up keep the phases running across notes.
    if ((channel.waveControl & 0x0F) < 4) channel.vibratoPosition = 0;
    if ((channel.waveControl & 0xF0) < 64) channel.tremoloPosition = 0;

    channel.updateFlags |= updateVolume | updatePanning;
    channel.tremorCounter = 0;
}
