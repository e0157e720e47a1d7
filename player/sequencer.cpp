// Placeholder until the sequencer lands.
#include "player/sequencer.h"

void playTick(Song*) {}
void setTempo(Song* song, int32_t bpm) { song->bpm = bpm; }
void processRow(Song*) {}
void processTick(Song*) {}
