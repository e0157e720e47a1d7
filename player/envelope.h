// The instrument envelopes on one channel: a step of one envelope, both envelopes with the
// fade-out after key-off for one tick, and the jump of the volume envelope to a given tick.
// Provides: stepEnvelope, stepEnvelopesAndFadeout, setEnvelopePosition. Depends on: channel, song.
#pragma once
#include <cstdint>
#include "player/channel.h"

// One step of envelope on state; sets flagBit (the update the envelope feeds) in updateFlags.
void stepEnvelope(Channel& channel, EnvelopeState& state, const Envelope& envelope,
                  uint8_t flagBit);
// Both envelopes and the fade-out for one tick; isFirstTick for tick 0 of a row.
void stepEnvelopesAndFadeout(Channel& channel, const Instrument& instrument, bool isFirstTick);
void setEnvelopePosition(Channel& channel, const Instrument& instrument, int32_t tick);
