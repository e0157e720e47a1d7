// The one song of the run: created at start-up from the embedded module, read by the timeline
// every frame for the song time.
// Provides: demoSong. Depends on: player/song.
#pragma once
#include "player/song.h"

extern Song* demoSong;  // null when the module could not be loaded
