// What every loaded Song must satisfy for the sequencer and mixer, which check nothing while
// playing. Provides: firstBrokenInvariant. Depends on: player (song, sequencer).
#pragma once
#include <string>

#include "player/song.h"

// The first invariant the song breaks, named briefly ("loop end", "note value", ...); "" when
// all hold.
std::string firstBrokenInvariant(const Song& song);
