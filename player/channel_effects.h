// Effect units acting on one channel within a tick: portamento, vibrato, auto-vibrato, tremolo,
// tremor and the volume column.
// Provides the functions below. Depends on: channel, song.
#pragma once
#include <cstdint>
#include "player/channel.h"

void tonePortamento(Channel& channel);
void vibrato(Channel& channel);              // sets periodDelta; does not move the phase
void advanceVibratoPhase(Channel& channel);  // the phase step that follows vibrato on later ticks
void autoVibrato(Channel& channel, const Instrument& instrument);
void tremolo(Channel& channel);  // later ticks only; moves its own phase
void tremor(Channel& channel);
void applyVolumeColumn(Channel& channel, uint8_t volumeByte);           // tick 0, byte not 0
void applyVolumeColumnLaterTick(Channel& channel, uint8_t volumeByte);  // every later tick
