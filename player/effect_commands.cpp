// The effect column's commands, tick 0 and later ticks, in two constant tables per family
// (main commands by effect number, extended commands Exy by x), like a tracker replayer.
// Depends on: song, channel, channel_effects, envelope, pitch, sequencer (setTempo).
#include "player/effect_commands.h"

#include <algorithm>

#include "player/channel_effects.h"
#include "player/envelope.h"
#include "player/pitch.h"
#include "player/sequencer.h"

namespace {

// Everything one action may read or change, gathered so that all actions share one signature.
struct EffectCall {
    Song& song;                    // playback fields: tick, speed, row, order, tempo, global volume
    Channel& channel;              // the channel the cell belongs to
    const NoteCell& cell;          // the row's cell (volume byte for the note delay)
    const Instrument& instrument;  // what the channel plays on this tick
    Sample& sample;                // writable: the set-finetune command changes the song's sample
    const RowStartValues* rowStart;  // tick 0 only: the channel before the row
    bool* jumpMark;                  // tick 0 only: the row's position-jump mark
    uint8_t param;                   // the cell's parameter xy
    uint8_t x;                       // its high nibble
    uint8_t y;                       // its low nibble
};

using Action = void (*)(const EffectCall&);

// Effects beyond the highest one with an action (33, extra fine portamento) do nothing.
constexpr int effectTableSize = 34;

// Period arithmetic wraps at 32 bits: a slide kept up for hours neither stops early nor
// overflows.
int32_t movedPeriod(int32_t period, int32_t change) {
    return int32_t(uint32_t(period) + uint32_t(change));
}

void nothing(const EffectCall&) {}

// The volume slide of effects 5, 6 and A on a later tick; the up nibble wins.
void slideVolume(Channel& channel) {
    uint8_t memory = channel.volumeSlideMemory;
    if (memory >> 4) channel.volume = volumeAfterSlideUp(channel.volume, memory >> 4);
    else if (memory & 15) channel.volume = volumeAfterSlideDown(channel.volume, memory & 15);
    channel.updateFlags |= updateVolume;
}

// ---- tick 0 of the main commands ----

void portaUpFirst(const EffectCall& e) {
    if (e.param) e.channel.portaUpMemory = e.param;
}

void portaDownFirst(const EffectCall& e) {
    if (e.param) e.channel.portaDownMemory = e.param;
}

// The target is taken whatever the parameter: 300 with a note still keeps the note from starting.
void tonePortaFirst(const EffectCall& e) {
    if (e.param) e.channel.portaSpeed = e.param;
    e.channel.portaTarget = e.channel.notePeriod;
    e.channel.updateFlags &= uint8_t(~(updateFrequency | startNote));
}

void vibratoFirst(const EffectCall& e) {
    if (e.x) e.channel.vibratoSpeed = e.x;
    if (e.y) e.channel.vibratoDepth = e.y;
    vibrato(e.channel);
}

void tonePortaVolumeSlideFirst(const EffectCall& e) {
    e.channel.portaTarget = e.channel.notePeriod;
    if (e.param) e.channel.volumeSlideMemory = e.param;
    e.channel.updateFlags &= uint8_t(~(updateFrequency | startNote));
}

void vibratoVolumeSlideFirst(const EffectCall& e) {
    if (e.param) e.channel.volumeSlideMemory = e.param;
    vibrato(e.channel);
}

void tremoloFirst(const EffectCall& e) {
    if (e.x) e.channel.tremoloSpeed = e.x;
    if (e.y) e.channel.tremoloDepth = e.y;
}

void setPanningFirst(const EffectCall& e) {
    e.channel.panning = e.param;
    e.channel.updateFlags |= updatePanning;
}

// The offset goes to the voice the channel plays now; a hand-over at the note start copies it.
// An offset past the loop end keeps the old note and plays it again from its start instead.
void sampleOffsetFirst(const EffectCall& e) {
    Channel& channel = e.channel;
    if (e.param) channel.sampleOffset = e.param;
    uint32_t offset = uint32_t(channel.sampleOffset) * 256;
    uint64_t loopEnd = uint64_t(e.sample.loopStart) + e.sample.loopLength;
    if (offset < loopEnd) {
        if (channel.voice) channel.voice->startOffset = offset;
    } else {
        channel.updateFlags = uint8_t((channel.updateFlags & ~startNote) | rewindVoice);
    }
}

void volumeSlideFirst(const EffectCall& e) {
    if (e.param) e.channel.volumeSlideMemory = e.param;
}

void positionJumpFirst(const EffectCall& e) {
    e.song.nextRow = 0;
    e.song.nextOrderPosition = e.param < e.song.songLength ? e.param : 0;
    *e.jumpMark = true;
}

// No upper limit: a parameter above 64 gives a louder channel.
void setVolumeFirst(const EffectCall& e) {
    e.channel.volume = e.param;
    e.channel.updateFlags |= updateVolume;
}

// The row is written in decimal digits. A position jump earlier on the row keeps its order.
void patternBreakFirst(const EffectCall& e) {
    Song& song = e.song;
    int32_t row = 10 * e.x + e.y;
    song.nextRow = row > 63 ? 0 : row;
    if (!*e.jumpMark) song.nextOrderPosition = song.orderPosition + 1;
    if (song.nextOrderPosition >= song.songLength) song.nextOrderPosition = 0;
}

void extendedFirst(const EffectCall& e);
void extendedLater(const EffectCall& e);

void speedOrTempoFirst(const EffectCall& e) {
    if (e.param < 32) e.song.speed = e.param;
    else setTempo(&e.song, e.param);
}

void setGlobalVolumeFirst(const EffectCall& e) {
    e.song.globalVolume = std::min<int32_t>(e.param, fullVolume);
    e.channel.updateFlags |= updateVolume;
}

void globalVolumeSlideFirst(const EffectCall& e) {
    if (e.param) e.song.globalVolumeSlide = e.param;
}

void envelopePositionFirst(const EffectCall& e) {
    if (e.instrument.volumeEnvelopeFlags & envelopeOn)
        setEnvelopePosition(e.channel, e.instrument, e.param);
}

void panningSlideFirst(const EffectCall& e) {
    if (e.param) e.channel.panningSlideMemory = e.param;
    e.channel.updateFlags |= updatePanning;
}

void multiRetrigFirst(const EffectCall& e) {
    if (!e.param) return;
    e.channel.retrigInterval = e.y;
    e.channel.retrigVolumeMode = e.x;
}

void tremorFirst(const EffectCall& e) {
    if (e.param) {
        e.channel.tremorOnTicks = uint8_t(e.x + 1);
        e.channel.tremorOffTicks = uint8_t(e.y + 1);
    }
    tremor(e.channel);
}

void extraFinePortaFirst(const EffectCall& e) {
    Channel& channel = e.channel;
    if (e.x == 1) {
        if (e.y) channel.extraFineUpMemory = e.y;
        channel.period = movedPeriod(channel.period, -channel.extraFineUpMemory);
    } else if (e.x == 2) {
        if (e.y) channel.extraFineDownMemory = e.y;
        channel.period = movedPeriod(channel.period, channel.extraFineDownMemory);
    }
}

// ---- later ticks of the main commands ----

void arpeggioLater(const EffectCall& e) {
    if (!e.param) return;
    int32_t remainder = e.song.tick % 3;
    int32_t semitones = remainder == 0 ? 0 : remainder == 1 ? e.x : e.y;
    Channel& channel = e.channel;
    if (e.song.flags & linearFrequencyTable) {
        channel.periodDelta = 64 * semitones;
    } else {
        // realNote + k as an int: an arpeggio on a high note reaches past note 255.
        int32_t note = channel.realNote;
        channel.periodDelta =
            amigaPeriod(note + semitones, e.sample.finetune) - amigaPeriod(note, e.sample.finetune);
    }
    channel.updateFlags |= updateFrequency;
}

void portaUpLater(const EffectCall& e) {
    Channel& channel = e.channel;
    channel.period = std::max(movedPeriod(channel.period, -4 * channel.portaUpMemory), 56);
    channel.periodDelta = 0;
    channel.updateFlags |= updateFrequency;
}

void portaDownLater(const EffectCall& e) {
    Channel& channel = e.channel;
    channel.period = movedPeriod(channel.period, 4 * channel.portaDownMemory);
    channel.periodDelta = 0;
    channel.updateFlags |= updateFrequency;
}

void tonePortaLater(const EffectCall& e) {
    e.channel.periodDelta = 0;
    tonePortamento(e.channel);
}

void vibratoLater(const EffectCall& e) {
    vibrato(e.channel);
    advanceVibratoPhase(e.channel);
}

void tonePortaVolumeSlideLater(const EffectCall& e) {
    e.channel.periodDelta = 0;
    tonePortamento(e.channel);
    slideVolume(e.channel);
}

void vibratoVolumeSlideLater(const EffectCall& e) {
    vibrato(e.channel);
    advanceVibratoPhase(e.channel);
    slideVolume(e.channel);
}

void tremoloLater(const EffectCall& e) { tremolo(e.channel); }

void volumeSlideLater(const EffectCall& e) { slideVolume(e.channel); }

// Once per channel whose cell carries H: two such channels slide twice per tick.
void globalVolumeSlideLater(const EffectCall& e) {
    Song& song = e.song;
    uint8_t memory = song.globalVolumeSlide;
    if (memory >> 4) song.globalVolume = volumeAfterSlideUp(song.globalVolume, memory >> 4);
    else if (memory & 15) song.globalVolume = volumeAfterSlideDown(song.globalVolume, memory & 15);
}

void panningSlideLater(const EffectCall& e) {
    Channel& channel = e.channel;
    uint8_t memory = channel.panningSlideMemory;
    // Wide: the volume column's unlimited slides may have left panning near the int32 ends.
    int64_t panning = channel.panning;
    if (memory >> 4) channel.panning = int32_t(std::min<int64_t>(panning + (memory >> 4), 255));
    else if (memory & 15) channel.panning = int32_t(std::max<int64_t>(panning - (memory & 15), 0));
    channel.updateFlags |= updatePanning;
}

// New volume for each multi-retrigger mode (mode 0 never gets here).
int32_t retrigVolume(int32_t volume, uint8_t mode) {
    static constexpr int8_t step[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
    switch (mode) {
    case 6:
        return volume * 2 / 3;
    case 7:
        return volume >> 1;
    case 14:
        return volume * 3 / 2;
    case 15:
        return volume * 2;
    default:
        return volume + step[mode & 15];
    }
}

void multiRetrigLater(const EffectCall& e) {
    Channel& channel = e.channel;
    if (!channel.retrigInterval || e.song.tick % channel.retrigInterval) return;
    if (channel.retrigVolumeMode == 0) {
        channel.updateFlags |= startNote;
        return;
    }
    // Both ends, unlike a slide: a volume above fullVolume comes down to it whatever the mode.
    channel.volume =
        std::clamp(retrigVolume(channel.volume, channel.retrigVolumeMode), 0, fullVolume);
    channel.updateFlags |= updateVolume | startNote;
}

void tremorLater(const EffectCall& e) { tremor(e.channel); }

// ---- extended commands Exy, by x ----

void finePortaUpFirst(const EffectCall& e) {
    Channel& channel = e.channel;
    if (e.y) channel.finePortaUpMemory = e.y;
    channel.period = movedPeriod(channel.period, -4 * channel.finePortaUpMemory);
}

void finePortaDownFirst(const EffectCall& e) {
    Channel& channel = e.channel;
    if (e.y) channel.finePortaDownMemory = e.y;
    channel.period = movedPeriod(channel.period, 4 * channel.finePortaDownMemory);
}

void vibratoWaveformFirst(const EffectCall& e) {
    e.channel.waveControl = uint8_t((e.channel.waveControl & 0xF0) + e.y);
}

// The finetune stays with the sample for the rest of playback. The shared empty record is
// never written: it must stay all zero for every other channel and song.
void setFinetuneFirst(const EffectCall& e) {
    if (&e.sample != &emptySample) e.sample.finetune = int8_t(e.y);
}

void patternLoopFirst(const EffectCall& e) {
    Channel& channel = e.channel;
    if (e.y == 0) {
        channel.loopRow = e.song.row;
        return;
    }
    if (channel.loopCount == 0) channel.loopCount = e.y;
    else channel.loopCount -= 1;
    // One row before the loop start: the row step that follows adds one.
    if (channel.loopCount != 0) e.song.row = channel.loopRow - 1;
}

void tremoloWaveformFirst(const EffectCall& e) {
    e.channel.waveControl = uint8_t(e.y * 16 + (e.channel.waveControl & 0x0F));
}

void setPanningCoarseFirst(const EffectCall& e) {
    e.channel.panning = e.y * 16;
    e.channel.updateFlags |= updatePanning;
}

void fineVolumeUpFirst(const EffectCall& e) {
    Channel& channel = e.channel;
    if (e.y) channel.fineVolumeSlideMemory = e.y;
    channel.volume = volumeAfterSlideUp(channel.volume, channel.fineVolumeSlideMemory);
    channel.updateFlags |= updateVolume;
}

void fineVolumeDownFirst(const EffectCall& e) {
    Channel& channel = e.channel;
    if (e.y) channel.fineVolumeSlideMemory = e.y;
    channel.volume = volumeAfterSlideDown(channel.volume, channel.fineVolumeSlideMemory);
    channel.updateFlags |= updateVolume;
}

constexpr uint8_t heldFlags = updateFrequency | updateVolume | updatePanning | startNote;

// Until its tick the delayed note leaves the voice as the previous row left it.
void noteDelayFirst(const EffectCall& e) {
    Channel& channel = e.channel;
    channel.volume = e.rowStart->volume;
    channel.period = e.rowStart->period;
    channel.panning = e.rowStart->panning;
    channel.updateFlags &= uint8_t(~heldFlags);
}

void patternDelayFirst(const EffectCall& e) { e.song.patternDelayTicks = e.y * e.song.speed; }

void retriggerLater(const EffectCall& e) {
    if (e.y && e.song.tick % e.y == 0)
        e.channel.updateFlags |= updateFrequency | updateVolume | startNote;
}

void noteCutLater(const EffectCall& e) {
    if (e.song.tick != e.y) return;
    e.channel.volume = 0;
    e.channel.updateFlags |= updateVolume;
}

void noteDelayLater(const EffectCall& e) {
    Channel& channel = e.channel;
    if (e.song.tick != e.y) {
        channel.updateFlags &= uint8_t(~heldFlags);
        return;
    }
    resetChannel(channel, e.sample);
    channel.updateFlags |= updateFrequency;
    channel.period = channel.notePeriod;
    if (e.cell.volume) applyVolumeColumn(channel, e.cell.volume);
    channel.updateFlags |= startNote;
}

// clang-format off
constexpr Action extendedTickZero[16] = {
    nothing,              // E0
    finePortaUpFirst,     // E1
    finePortaDownFirst,   // E2
    nothing,              // E3
    vibratoWaveformFirst, // E4
    setFinetuneFirst,     // E5
    patternLoopFirst,     // E6
    tremoloWaveformFirst, // E7
    setPanningCoarseFirst,// E8
    nothing,              // E9 acts on later ticks only
    fineVolumeUpFirst,    // EA
    fineVolumeDownFirst,  // EB
    nothing,              // EC acts on later ticks only
    noteDelayFirst,       // ED
    patternDelayFirst,    // EE
    nothing,              // EF
};
// clang-format on

// clang-format off
constexpr Action extendedLaterTick[16] = {
    nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing,
    retriggerLater,  // E9
    nothing, nothing,
    noteCutLater,    // EC
    noteDelayLater,  // ED
    nothing, nothing,
};
// clang-format on

void extendedFirst(const EffectCall& e) { extendedTickZero[e.x](e); }
void extendedLater(const EffectCall& e) { extendedLaterTick[e.x](e); }

// clang-format off
constexpr Action mainTickZero[effectTableSize] = {
    nothing,                    // 0 arpeggio
    portaUpFirst,               // 1
    portaDownFirst,             // 2
    tonePortaFirst,             // 3
    vibratoFirst,               // 4
    tonePortaVolumeSlideFirst,  // 5
    vibratoVolumeSlideFirst,    // 6
    tremoloFirst,               // 7
    setPanningFirst,            // 8
    sampleOffsetFirst,          // 9
    volumeSlideFirst,           // A
    positionJumpFirst,          // B
    setVolumeFirst,             // C
    patternBreakFirst,          // D
    extendedFirst,              // E
    speedOrTempoFirst,          // F
    setGlobalVolumeFirst,       // G
    globalVolumeSlideFirst,     // H
    nothing, nothing,           // 18, 19
    nothing,                    // K: the row processing releases the key before the envelopes
    envelopePositionFirst,      // L
    nothing, nothing, nothing,  // 22 to 24
    panningSlideFirst,          // P
    nothing,                    // 26
    multiRetrigFirst,           // R
    nothing,                    // 28
    tremorFirst,                // T
    nothing, nothing, nothing,  // 30 to 32
    extraFinePortaFirst,        // X
};
// clang-format on

// clang-format off
constexpr Action mainLaterTick[effectTableSize] = {
    arpeggioLater,              // 0
    portaUpLater,               // 1
    portaDownLater,             // 2
    tonePortaLater,             // 3
    vibratoLater,               // 4
    tonePortaVolumeSlideLater,  // 5
    vibratoVolumeSlideLater,    // 6
    tremoloLater,               // 7
    nothing, nothing,           // 8, 9
    volumeSlideLater,           // A
    nothing, nothing, nothing,  // B, C, D
    extendedLater,              // E
    nothing, nothing,           // F, G
    globalVolumeSlideLater,     // H
    nothing, nothing, nothing, nothing, nothing, nothing, nothing,  // 18 to 24
    panningSlideLater,          // P
    nothing,                    // 26
    multiRetrigLater,           // R
    nothing,                    // 28
    tremorLater,                // T
    nothing, nothing, nothing, nothing,  // 30 to 33
};
// clang-format on

}  // namespace

void effectTickZero(Song& song, Channel& channel, const NoteCell& cell,
                    const Instrument& instrument, Sample& sample, const RowStartValues& rowStart,
                    bool& jumpMark) {
    if (cell.effect >= effectTableSize) return;
    EffectCall call{song,
                    channel,
                    cell,
                    instrument,
                    sample,
                    &rowStart,
                    &jumpMark,
                    cell.param,
                    uint8_t(cell.param >> 4),
                    uint8_t(cell.param & 15)};
    mainTickZero[cell.effect](call);
}

void effectLaterTick(Song& song, Channel& channel, const NoteCell& cell,
                     const Instrument& instrument, Sample& sample) {
    if (cell.effect >= effectTableSize) return;
    EffectCall call{song,
                    channel,
                    cell,
                    instrument,
                    sample,
                    nullptr,
                    nullptr,
                    cell.param,
                    uint8_t(cell.param >> 4),
                    uint8_t(cell.param & 15)};
    mainLaterTick[cell.effect](call);
}
