// The song of the run. Depends on: player/song.
#include "shell/demo_song.h"

Song* demoSong = nullptr;
