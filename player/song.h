// The in-memory module and its playback position.
// Provides: Song, Pattern, NoteCell, Instrument, Envelope, EnvelopePoint, Sample, emptySample,
// emptyInstrument, and the flag values and limits of these records. Depends on: nothing.
// Invariants after a load: channelCount <= 32, 1 <= songLength <= 256, every order entry names
// a pattern, every instrument has 16 valid sample pointers, notes are 0, 1..96 or 255,
// envelope point counts <= 12, loopStart + loopLength <= length, loopLength > 0 unless length is 0.
#pragma once
#include <cstddef>
#include <cstdint>

struct Song;
using TickHandler = void (*)(Song* song);
// Supplies a sample's plain PCM instead of the stream: (buffer, byteCount, bits, instrument,
// sample).
using SampleSource = void (*)(void* destination, int32_t byteCount, int32_t bits,
                              int32_t instrumentIndex, int32_t sampleIndex);

struct NoteCell {
    uint8_t note;        // 0 none, 1..96 semitones from the lowest, 255 key off
    uint8_t instrument;  // 0 none, 1..128
    uint8_t volume;      // volume-column byte as in the file
    uint8_t effect;      // effect number as in the file
    uint8_t param;       // effect parameter as in the file
};
static_assert(sizeof(NoteCell) == 5);
constexpr uint8_t keyOffNote = 255;  // NoteCell::note that releases the key

struct Pattern {
    int32_t rowCount;  // rows; 64 for a pattern the order table names but the file lacks
    NoteCell* cells;   // rowCount x channelCount cells, row-major; owned
};

struct EnvelopePoint {
    uint16_t x;  // tick from the note's start
    uint16_t y;  // value 0..64 (panning: 32 centre)
};

// Sample::loopType. The mixer tests the loop kinds as bits: any other value plays once.
enum : uint8_t { noLoop = 1, forwardLoop = 2, pingPongLoop = 4 };

struct Sample {
    int16_t* data;        // length + 8 frames, zero past the sample; null when length is 0; owned
    uint32_t length;      // frames
    uint32_t loopStart;   // first frame of the loop
    uint32_t loopLength;  // frames; the loop end loopStart + loopLength is where the mixer wraps
    uint8_t volume;       // default volume 0..64
    int8_t finetune;      // 1/128 semitone; the set-finetune effect overwrites it while playing
    int32_t panning;      // default panning 0..255, 128 centre
    uint8_t bits;         // 8 or 16 while loading, 16 once loaded
    uint8_t loopType;     // noLoop, forwardLoop or pingPongLoop
    int8_t relativeNote;  // semitones added to the pattern note
};
// The loader reads length..finetune (14 bytes) straight from the sample header.
static_assert(offsetof(Sample, loopStart) == offsetof(Sample, length) + 4);
static_assert(offsetof(Sample, loopLength) == offsetof(Sample, length) + 8);
static_assert(offsetof(Sample, volume) == offsetof(Sample, length) + 12);
static_assert(offsetof(Sample, finetune) == offsetof(Sample, length) + 13);

constexpr int32_t sampleSlotCount = 16;     // samples an instrument can hold
constexpr int32_t envelopePointSlots = 12;  // points an envelope can hold
// The envelope flags (Instrument::volumeEnvelopeFlags, panningEnvelopeFlags, Envelope::flags).
enum : uint8_t { envelopeOn = 1, envelopeSustain = 2, envelopeLoop = 4 };

struct Instrument {
    int32_t sampleCount;               // owned samples, 0..sampleSlotCount
    Sample* samples[sampleSlotCount];  // slots past sampleCount point at emptySample
    uint8_t noteSampleMap[96];         // sample slot per note; beyond the slots: emptySample
    EnvelopePoint volumeEnvelopePoints[envelopePointSlots];
    EnvelopePoint panningEnvelopePoints[envelopePointSlots];
    // The next sixteen bytes lie in the order of the file's instrument header.
    uint8_t volumeEnvelopePointCount;
    uint8_t panningEnvelopePointCount;
    uint8_t volumeEnvelopeSustainPoint;
    uint8_t volumeEnvelopeLoopStart;
    uint8_t volumeEnvelopeLoopEnd;
    uint8_t panningEnvelopeSustainPoint;
    uint8_t panningEnvelopeLoopStart;
    uint8_t panningEnvelopeLoopEnd;
    uint8_t volumeEnvelopeFlags;  // envelopeOn, envelopeSustain, envelopeLoop
    uint8_t panningEnvelopeFlags;
    uint8_t vibratoType;  // auto-vibrato waveform
    uint8_t vibratoSweep;
    uint8_t vibratoDepth;
    uint8_t vibratoRate;
    uint16_t fadeout;  // volume fade-out per tick after key off: twice the file's
};
static_assert(offsetof(Instrument, panningEnvelopePoints) ==
              offsetof(Instrument, volumeEnvelopePoints) + 48);
static_assert(offsetof(Instrument, volumeEnvelopePointCount) ==
              offsetof(Instrument, panningEnvelopePoints) + 48);
static_assert(offsetof(Instrument, fadeout) == offsetof(Instrument, volumeEnvelopePointCount) + 14);
static_assert(offsetof(Instrument, noteSampleMap) + 96 ==
              offsetof(Instrument, volumeEnvelopePoints));

// One of an instrument's two envelopes, as the envelope units see it.
struct Envelope {
    const EnvelopePoint* points;  // envelopePointSlots points
    uint8_t pointCount;
    uint8_t sustainPoint;
    uint8_t loopStart;
    uint8_t loopEnd;
    uint8_t flags;  // envelopeOn, envelopeSustain, envelopeLoop
};

inline Envelope volumeEnvelope(const Instrument& instrument) {
    return {.points = instrument.volumeEnvelopePoints,
            .pointCount = instrument.volumeEnvelopePointCount,
            .sustainPoint = instrument.volumeEnvelopeSustainPoint,
            .loopStart = instrument.volumeEnvelopeLoopStart,
            .loopEnd = instrument.volumeEnvelopeLoopEnd,
            .flags = instrument.volumeEnvelopeFlags};
}

inline Envelope panningEnvelope(const Instrument& instrument) {
    return {.points = instrument.panningEnvelopePoints,
            .pointCount = instrument.panningEnvelopePointCount,
            .sustainPoint = instrument.panningEnvelopeSustainPoint,
            .loopStart = instrument.panningEnvelopeLoopStart,
            .loopEnd = instrument.panningEnvelopeLoopEnd,
            .flags = instrument.panningEnvelopeFlags};
}

constexpr int16_t linearFrequencyTable = 1;  // Song::flags bit: linear periods, else Amiga periods
constexpr int32_t orderTableSize = 256;      // order positions a song can have
constexpr int32_t fullVolume = 64;           // top of the channel and global volume ranges

struct Song {
    Pattern* patterns;          // patternCount patterns, by pattern number; owned
    Instrument* instruments;    // instrumentCount instruments; number n is entry n-1; owned
    int32_t samplesToNextTick;  // output frames still due before the next tick
    int32_t samplesPerTick;     // output frames per tick at the current BPM and rate
    // Read as one 6-byte run from the file header.
    int16_t songLength;        // order entries in use, 1..256
    int16_t restartPosition;   // order position after the last entry
    int16_t channelCount;      // tracks in every pattern, 1..32
    int32_t usedPatternCount;  // 1 + highest pattern number among the first songLength orders
    int32_t patternCount;      // patterns allocated: max(stored, usedPatternCount)
    // Read as one 264-byte run from the file header.
    int16_t instrumentCount;
    int16_t flags;                       // linearFrequencyTable or not; other bits mean nothing
    int16_t defaultSpeed;                // ticks per row at start
    int16_t defaultBpm;                  // beats per minute at start
    uint8_t orderTable[orderTableSize];  // pattern number per order position
    uint8_t initialGlobalVolume;         // always fullVolume
    // Playback position, owned by the mixing thread while playing.
    int32_t globalVolume;       // 0..fullVolume
    uint8_t globalVolumeSlide;  // last non-zero global volume slide parameter
    int32_t tick;               // tick within the row, from 0
    int32_t speed;              // ticks per row
    int32_t bpm;
    int32_t row;
    int32_t orderPosition;
    int32_t patternDelayTicks;  // extra ticks of the current row (pattern delay)
    int32_t nextRow;            // where the next row step goes; -1 just advances
    int32_t nextOrderPosition;  // -1 none
    int32_t songTimeMs;         // song time rendered since playback start
    TickHandler tickHandler;    // the sequencer's tick, called once per tick
    SampleSource sampleSource;  // may be null: samples then come from the stream
};
static_assert(offsetof(Song, restartPosition) == offsetof(Song, songLength) + 2);
static_assert(offsetof(Song, channelCount) == offsetof(Song, songLength) + 4);
static_assert(offsetof(Song, flags) == offsetof(Song, instrumentCount) + 2);
static_assert(offsetof(Song, defaultSpeed) == offsetof(Song, instrumentCount) + 4);
static_assert(offsetof(Song, defaultBpm) == offsetof(Song, instrumentCount) + 6);
static_assert(offsetof(Song, orderTable) == offsetof(Song, instrumentCount) + 8);

// Shared all-zero records for missing samples and instruments; never freed, never written.
extern Sample emptySample;
extern Instrument emptyInstrument;
