// The shared empty records.
#include "player/song.h"

Sample emptySample{};
Instrument emptyInstrument{};
