// The sequencer: plays the song tick by tick.
// Provides: playTick, setTempo, processRow, processTick. Depends on: song, channel,
// channel_effects, effect_commands, envelope, voice_update.
#pragma once
#include <cstdint>
#include "player/song.h"

void playTick(Song* song);               // the song's tickHandler
void setTempo(Song* song, int32_t bpm);  // stores bpm and recomputes samplesPerTick
void processRow(Song* song);             // tick 0 of a row
void processTick(Song* song);            // the later ticks
