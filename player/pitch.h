// Period arithmetic of the two frequency tables.
// Provides: linearPeriod, amigaPeriod. Depends on: nothing.
#pragma once
#include <cstdint>

// note is the 0-based sounding note, finetune in 1/128 semitone (-128..127).
int32_t linearPeriod(int32_t note, int32_t finetune);
int32_t amigaPeriod(int32_t note, int32_t finetune);
