// The sequencer: the song tick by tick. Tick 0 of a row reads the row's cells and runs note,
// instrument, volume column, envelopes and the effect's first tick per channel; later ticks run
// envelopes and the effects; every tick ends each channel with auto-vibrato and the voice update.
// Between rows it steps through the pattern and the order table. Keeps no state of its own.
// Depends on: song, channel, channel_effects, effect_commands, envelope, pitch, voice_update,
// voice (mixRate).
#include "player/sequencer.h"

#include "player/channel.h"
#include "player/channel_effects.h"
#include "player/effect_commands.h"
#include "player/envelope.h"
#include "player/pitch.h"
#include "player/voice.h"
#include "player/voice_update.h"

namespace {

constexpr uint8_t tonePortamentoEffect = 3;
constexpr uint8_t tonePortamentoVolumeSlideEffect = 5;
constexpr uint8_t tremoloEffect = 7;
constexpr uint8_t keyOffEffect = 20;

// The pattern at an order position, or null when the position or its number lies outside the song.
const Pattern* patternAt(const Song& song, int32_t orderPosition) {
    if (!song.patterns || orderPosition < 0 || orderPosition >= song.songLength ||
        orderPosition >= orderTableSize)
        return nullptr;
    int32_t number = song.orderTable[orderPosition];
    return number < song.patternCount ? &song.patterns[number] : nullptr;
}

int32_t rowCountAt(const Song& song, int32_t orderPosition) {
    const Pattern* pattern = patternAt(song, orderPosition);
    return pattern ? pattern->rowCount : 0;
}

// The current row's cells, or null when there are none to read: no channels, a pattern without
// cells, or a row outside the pattern (a pattern loop may point one row before it).
const NoteCell* currentRowCells(const Song& song) {
    const Pattern* pattern = patternAt(song, song.orderPosition);
    if (!pattern || !pattern->cells || song.channelCount <= 0) return nullptr;
    if (song.row < 0 || song.row >= pattern->rowCount) return nullptr;
    return pattern->cells + int64_t(song.row) * song.channelCount;
}

// The channel table holds 32; a song with more tracks plays its first 32.
int32_t playedChannelCount(const Song& song) {
    return song.channelCount < channelTableSize ? song.channelCount : channelTableSize;
}

// A restart position past the song would read order entries that name no pattern.
int32_t orderAfter(const Song& song, int32_t orderPosition) {
    int32_t next = orderPosition + 1;
    if (next < song.songLength) return next;
    bool restartValid = song.restartPosition >= 0 && song.restartPosition < song.songLength;
    return restartValid ? song.restartPosition : 0;
}

bool isNote(uint8_t note) { return note != 0 && note != keyOffNote; }

}  // namespace

void setTempo(Song* song, int32_t bpm) {
    // A tempo of 0 or below gives no tick length; the slowest tempo plays instead.
    if (bpm < 1) bpm = 1;
    song->bpm = bpm;
    double frames =
        double(1000.0f) / (double(bpm) * double(0.4f)) * double(mixRate) * double(0.001f);
    // The renderer needs at least one frame per tick.
    song->samplesPerTick = frames >= 1.0 ? int32_t(frames) : 1;
}

void processRow(Song* song) {
    song->nextOrderPosition = -1;
    song->nextRow = -1;
    bool jumpMark = false;
    const NoteCell* cells = currentRowCells(*song);
    if (!cells) return;
    bool linearTable = song->flags & linearFrequencyTable;
    int32_t count = playedChannelCount(*song);
    for (int32_t c = 0; c < count; c++) {
        const NoteCell& cell = cells[c];
        Channel& channel = channels[c];
        bool tonePortamentoRow =
            cell.effect == tonePortamentoEffect || cell.effect == tonePortamentoVolumeSlideEffect;
        if (cell.instrument && !tonePortamentoRow)
            channel.instrumentIndex = uint8_t(cell.instrument - 1);
        if (isNote(cell.note) && !tonePortamentoRow) channel.lastNote = uint8_t(cell.note - 1);
        InstrumentAndSample played = lookUpInstrumentAndSample(channel, *song);
        const Instrument& instrument = *played.instrument;
        Sample& sample = *played.sample;
        RowStartValues rowStart{channel.volume, channel.period, channel.panning};

        // The tremolo's last offset stays in the volume once the tremolo ends.
        if (channel.lastEffect == tremoloEffect && cell.effect != tremoloEffect)
            channel.volume += channel.volumeDelta;
        channel.lastEffect = cell.effect;
        channel.volumeDelta = 0;
        channel.updateFlags = 0;

        if (isNote(cell.note)) {
            // On a tone-portamento row this is the target, taken with the previous note's sample.
            channel.realNote = uint8_t(sample.relativeNote + cell.note - 1);
            channel.notePeriod = linearTable ? linearPeriod(channel.realNote, sample.finetune)
                                             : amigaPeriod(channel.realNote, sample.finetune);
            if (!tonePortamentoRow) channel.period = channel.notePeriod;
            channel.updateFlags = startNote;
        }
        channel.periodDelta = 0;
        channel.updateFlags |= updateFrequency | updateVolume;
        if (cell.instrument) resetChannel(channel, sample);
        if (cell.volume) applyVolumeColumn(channel, cell.volume);
        if (cell.note == keyOffNote || cell.effect == keyOffEffect) channel.keyOff = 1;
        stepEnvelopesAndFadeout(channel, instrument, true);
        effectTickZero(*song, channel, cell, instrument, sample, rowStart, jumpMark);
        autoVibrato(channel, instrument);
        updateVoice(channel, sample, *song);
    }
}

void processTick(Song* song) {
    const NoteCell* cells = currentRowCells(*song);
    if (!cells) return;
    int32_t count = playedChannelCount(*song);
    for (int32_t c = 0; c < count; c++) {
        const NoteCell& cell = cells[c];
        Channel& channel = channels[c];
        InstrumentAndSample played = lookUpInstrumentAndSample(channel, *song);
        const Instrument& instrument = *played.instrument;
        Sample& sample = *played.sample;
        channel.volumeDelta = 0;
        channel.periodDelta = 0;
        channel.updateFlags = 0;
        stepEnvelopesAndFadeout(channel, instrument, false);
        applyVolumeColumnLaterTick(channel, cell.volume);
        effectLaterTick(*song, channel, cell, instrument, sample);
        autoVibrato(channel, instrument);
        updateVoice(channel, sample, *song);
    }
}

void playTick(Song* song) {
    if (song->tick != 0) {
        processTick(song);
    } else {
        if (song->nextOrderPosition >= 0) song->orderPosition = song->nextOrderPosition;
        if (song->nextRow >= 0) song->row = song->nextRow;
        // A break may name a row the next pattern does not have: go on with the entry after it.
        int32_t rowCount = rowCountAt(*song, song->orderPosition);
        if (rowCount > 0 && song->row >= rowCount) {
            song->orderPosition = orderAfter(*song, song->orderPosition);
            song->row = 0;
        }
        processRow(song);
        if (song->nextRow == -1) {
            // row as the row left it: a pattern loop moves it back.
            song->nextRow = song->row + 1;
            if (song->nextRow >= rowCountAt(*song, song->orderPosition)) {
                song->nextOrderPosition = orderAfter(*song, song->orderPosition);
                song->nextRow = 0;
            }
        }
    }
    song->tick += 1;
    if (song->tick >= song->speed + song->patternDelayTicks) {
        song->patternDelayTicks = 0;
        song->tick = 0;
    }
}
