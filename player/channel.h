// Per-track playing state.
// Provides: Channel, EnvelopeState, channels, the updateFlags bits, the volume slides' limits,
// lookUpInstrumentAndSample, resetChannel. Depends on: song, voice.
#pragma once
#include <cstdint>
#include "player/song.h"
#include "player/voice.h"

// Requests from the sequencer and the effects to the voice update, per tick.
enum : uint8_t {
    updateFrequency = 1,
    updateVolume = 2,
    updatePanning = 4,
    startNote = 8,
    rewindVoice = 32,
};

struct EnvelopeState {
    int32_t tick;         // envelope time: the x the next step reaches
    int32_t point;        // point reached next; while holding or finished, that point
    int32_t accumulator;  // 16.16 value
    int32_t value;        // integer value: volume 0..64, panning 0..64 (32 centre)
    int32_t slope;        // 16.16 change per tick on the current segment
    uint8_t finished;     // 1 once the last point is reached: no more steps
};

struct Channel {
    uint8_t lastNote;     // last note outside tone portamento, minus 1: noteSampleMap index
    uint8_t updateFlags;  // requests to the voice update for this tick
    Voice* voice;         // the voice playing the channel (c or c + 32)
    int32_t period;       // current period; smaller is higher
    int32_t volume;       // 0..64 (set-volume may exceed it)
    int32_t panning;      // 0..255, 128 centre; column slides may leave the range
    int32_t volumeDelta;  // this tick only (tremolo, tremor)
    int32_t periodDelta;  // this tick only (vibrato, arpeggio, auto-vibrato)
    EnvelopeState volumeEnvelopeState;
    EnvelopeState panningEnvelopeState;
    int32_t fadeoutVolume;          // 65536 full, falls by the instrument's fadeout after key off
    int32_t autoVibratoPosition;    // 0..255
    int32_t autoVibratoSweepTicks;  // ticks since the reset, held at vibratoSweep
    uint8_t keyOff;                 // 1 once released
    uint8_t instrumentIndex;        // last instrument number outside tone portamento, minus 1
    uint8_t realNote;               // note + relativeNote - 1, wrapping at 8 bits
    int32_t notePeriod;             // period of the last note row's note
    uint8_t lastEffect;             // effect of the previous row
    int32_t sampleOffset;           // last non-zero sample-offset parameter (x 256 frames)
    uint8_t portaDownMemory;
    uint8_t portaUpMemory;
    uint8_t extraFineDownMemory;
    uint8_t extraFineUpMemory;
    uint8_t volumeSlideMemory;  // shared by effects 5, 6 and A
    uint8_t panningSlideMemory;
    uint8_t retrigVolumeMode;  // high nibble of the last non-zero multi-retrigger parameter
    uint8_t retrigInterval;    // its low nibble
    int32_t portaTarget;       // period tone portamento slides toward
    uint8_t portaSpeed;        // the period moves by 4 x portaSpeed per tick
    int8_t vibratoPosition;    // -32..31
    uint8_t vibratoSpeed;
    uint8_t vibratoDepth;
    int8_t tremoloPosition;  // -32..31
    uint8_t tremoloSpeed;
    uint8_t tremoloDepth;
    uint8_t tremorCounter;
    uint8_t tremorOnTicks;
    uint8_t tremorOffTicks;
    int32_t loopRow;                // pattern loop start row
    int32_t loopCount;              // pattern loop repetitions to go; 0 none
    uint8_t waveControl;            // low nibble vibrato, high nibble tremolo waveform control
    uint8_t fineVolumeSlideMemory;  // shared by fine volume slide up and down
    uint8_t finePortaUpMemory;
    uint8_t finePortaDownMemory;
};

constexpr int channelTableSize = 32;
extern Channel channels[channelTableSize];

// A channel or global volume after a slide by amount (0 or more). Each direction stops only at
// its own end, 0 or fullVolume, so a set-volume above fullVolume stays above it on a slide down.
inline int32_t volumeAfterSlideUp(int32_t volume, int32_t amount) {
    return volume + amount < fullVolume ? volume + amount : fullVolume;
}
inline int32_t volumeAfterSlideDown(int32_t volume, int32_t amount) {
    return volume - amount > 0 ? volume - amount : 0;
}

struct InstrumentAndSample {
    Instrument* instrument;
    Sample* sample;
};

// The instrument and sample the channel plays on this tick; never null (empty records instead).
InstrumentAndSample lookUpInstrumentAndSample(const Channel& channel, const Song& song);
// The reset a row's instrument number (or a delayed note) causes.
void resetChannel(Channel& channel, const Sample& sample);
