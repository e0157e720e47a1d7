// The instrument and sample lookup and the instrument reset.
#include <gtest/gtest.h>

#include <cstring>

#include "player/channel.h"

namespace {

// Every sample slot of both instruments starts on emptySample, so only slots 0, 1 and 15 of
// instrument 0 differ, and instrument 1 never reaches a real sample.
TEST(LookUpInstrumentAndSample, FallsBackToTheEmptyRecords) {
    Sample first{}, last{};
    Instrument instruments[2]{};
    for (Instrument& instrument : instruments)
        for (Sample*& slot : instrument.samples) slot = &emptySample;
    instruments[0].samples[0] = &first;
    // A null slot must fall back to emptySample just as an unset one does; note 2 maps here
    // through entry 1.
    instruments[0].samples[1] = nullptr;
    instruments[0].samples[15] = &last;
    instruments[0].noteSampleMap[0] = 0;
    // Map entries 16 and 200 name no slot, so notes 1 and 95 must land on emptySample rather than
    // index past the slots.
    instruments[0].noteSampleMap[1] = 16;
    instruments[0].noteSampleMap[2] = 1;
    instruments[0].noteSampleMap[3] = 15;
    instruments[0].noteSampleMap[95] = 200;
    Song song{};
    song.instruments = instruments;
    // With two instruments, indexes 2 and 255 lie outside the song and must yield emptyInstrument.
    song.instrumentCount = 2;

    // clang-format off
    struct Case {
        int16_t instrumentCount;
        uint8_t instrumentIndex, lastNote;
        const Instrument* instrument;
        const Sample* sample;
    } cases[] = {
        {2, 0, 0, &instruments[0], &first},
        {2, 0, 3, &instruments[0], &last},
        {2, 0, 1, &instruments[0], &emptySample},  // map entry 16
        {2, 0, 95, &instruments[0], &emptySample}, // map entry far beyond the slots
        {2, 0, 2, &instruments[0], &emptySample},  // null slot
        {2, 1, 0, &instruments[1], &emptySample},  // slot past the instrument's samples
        {2, 2, 0, &emptyInstrument, &emptySample}, // instrument number beyond the song's
        {2, 255, 0, &emptyInstrument, &emptySample},
        {0, 0, 0, &emptyInstrument, &emptySample}, // a song without instruments
        {2, 0, 96, &instruments[0], &emptySample}, // no map entry for a note past 96
    };
    // clang-format on
    for (const Case& c : cases) {
        // Each case sets the count itself, so the case with 0 instruments gets emptyInstrument
        // even for index 0, and the last case is back at 2.
        song.instrumentCount = c.instrumentCount;
        // A fresh channel per case, so only the index and note set below reach the lookup.
        Channel channel{};
        channel.instrumentIndex = c.instrumentIndex;
        channel.lastNote = c.lastNote;
        // The lookup goes from the channel's instrument index to the song's instrument, then from
        // the note through noteSampleMap to a slot, and falls back to the shared empty records
        // wherever a step finds nothing.
        InstrumentAndSample found = lookUpInstrumentAndSample(channel, song);
        EXPECT_EQ(found.instrument, c.instrument)
            << "instrument " << int(c.instrumentIndex) << " note " << int(c.lastNote);
        EXPECT_EQ(found.sample, c.sample)
            << "instrument " << int(c.instrumentIndex) << " note " << int(c.lastNote);
    }
}

// A channel in the middle of a released, faded, vibrating note.
Channel playedChannel() {
    Channel channel;
    // The 0x5A pattern makes every field nonzero, so a field the reset leaves alone still differs
    // from any reset value and shows up against the copy taken before.
    std::memset(&channel, 0x5A, sizeof channel);
    // The pointer is cleared rather than left as the byte pattern.
    channel.voice = nullptr;
    // One flag already set lets the test see whether the reset adds its flags to it.
    channel.updateFlags = updateFrequency;
    channel.keyOff = 1;
    channel.fadeoutVolume = 1000;
    // Every envelope field is nonzero, including the finished flag, so each reset to 0 can be
    // seen.
    channel.volumeEnvelopeState = {40, 3, 0x123456, 17, -99, 1};
    channel.panningEnvelopeState = {40, 3, 0x654321, 50, 99, 1};
    channel.vibratoPosition = 12;
    channel.tremoloPosition = -7;
    channel.tremorCounter = 3;
    return channel;
}

// The reset takes volume 40 and panning 200 from the sample, restarts both envelopes and the
// fade-out, and must leave the rest of the channel as it was.
TEST(ResetChannel, RestartsVolumeEnvelopesAndFadeout) {
    Sample sample{};
    sample.volume = 40;
    sample.panning = 200;
    Channel channel = playedChannel();
    Channel before = channel;
    resetChannel(channel, sample);

    EXPECT_EQ(channel.volume, 40);
    EXPECT_EQ(channel.panning, 200);
    const EnvelopeState* states[] = {&channel.volumeEnvelopeState, &channel.panningEnvelopeState};
    const EnvelopeState* old[] = {&before.volumeEnvelopeState, &before.panningEnvelopeState};
    // The volume envelope restarts at 64 and the panning envelope at 32.
    const int32_t resetValue[] = {64, 32};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(states[i]->value, resetValue[i]);
        EXPECT_EQ(states[i]->point, 0);
        EXPECT_EQ(states[i]->tick, 0);
        EXPECT_EQ(states[i]->slope, 0);
        EXPECT_EQ(states[i]->finished, 0);
        EXPECT_EQ(states[i]->accumulator, old[i]->accumulator);  // set by the first step
    }
    EXPECT_EQ(channel.keyOff, 0);
    // 65536 is the fade-out's full level; the envelope tests fade down from it in steps of the
    // instrument's fadeout.
    EXPECT_EQ(channel.fadeoutVolume, 65536);
    EXPECT_EQ(channel.autoVibratoSweepTicks, 0);
    EXPECT_EQ(channel.autoVibratoPosition, 0);
    EXPECT_EQ(channel.tremorCounter, 0);
    EXPECT_EQ(channel.updateFlags,
              updateFrequency | updateVolume | updatePanning);  // added, not replaced
    // What the reset does not own stays.
    EXPECT_EQ(channel.period, before.period);
    EXPECT_EQ(channel.instrumentIndex, before.instrumentIndex);
    EXPECT_EQ(channel.portaSpeed, before.portaSpeed);
    EXPECT_EQ(channel.tremorOnTicks, before.tremorOnTicks);
}

// A nibble of 4 or more keeps that waveform's position: the low nibble guards vibrato, the high
// nibble tremolo. For 0x37, low 7 keeps vibrato at 12 while high 3 resets tremolo to 0; 0xF3 does
// the reverse.
TEST(ResetChannel, WaveControlFourAndUpKeepsThePhase) {
    // clang-format off
    struct Case { uint8_t waveControl; int8_t vibratoPosition, tremoloPosition; } cases[] = {
        {0x00, 0, 0},   {0x04, 12, 0},  {0x40, 0, -7},  {0x44, 12, -7},
        {0x37, 12, 0},  {0xF3, 0, -7},  {0x03, 0, 0},   {0x30, 0, 0},
    };
    // clang-format on
    Sample sample{};
    for (const Case& c : cases) {
        Channel channel = playedChannel();
        channel.waveControl = c.waveControl;
        resetChannel(channel, sample);
        EXPECT_EQ(channel.vibratoPosition, c.vibratoPosition)
            << "wave control " << int(c.waveControl);
        EXPECT_EQ(channel.tremoloPosition, c.tremoloPosition)
            << "wave control " << int(c.waveControl);
        // The reset reads waveControl but must not change it.
        EXPECT_EQ(channel.waveControl, c.waveControl);
    }
}

}  // namespace
