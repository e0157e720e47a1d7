// Placeholder until the device and the mixing thread land: nothing plays, nothing renders.
#include "player/audio_output.h"

std::atomic<uint8_t> stopRequested{0};
std::atomic<uint8_t> renderBusy{0};
std::atomic<uint8_t> threadDone{1};

bool openAudio(uint32_t) { return false; }
void closeAudio() {}
bool startPlayback(Song*) { return false; }
bool stopPlayback(Song* song) { return song != nullptr; }
uint32_t songTime(const Song*) { return 0; }
