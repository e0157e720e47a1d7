// The effect column's commands: what each XM effect number does on tick 0 of a row and on the
// later ticks, dispatched through constant tables indexed by effect number.
// Provides: RowStartValues, effectTickZero, effectLaterTick. Depends on: song, channel,
// channel_effects, envelope, pitch, sequencer (setTempo).
#pragma once
#include <cstdint>
#include "player/channel.h"
#include "player/song.h"

// The channel as the row found it, before note, instrument or volume column changed it: the
// note delay hands the voice these until its tick comes.
struct RowStartValues {
    int32_t volume;   // channel volume before the row
    int32_t period;   // channel period before the row
    int32_t panning;  // channel panning before the row
};

// The tick-0 action of cell's effect. jumpMark is the row's: the position jump sets it and the
// pattern break of a later channel on the same row reads it.
void effectTickZero(Song& song, Channel& channel, const NoteCell& cell,
                    const Instrument& instrument, Sample& sample, const RowStartValues& rowStart,
                    bool& jumpMark);
// The action of cell's effect on a later tick of its row (song.tick 1 and up).
void effectLaterTick(Song& song, Channel& channel, const NoteCell& cell,
                     const Instrument& instrument, Sample& sample);
