// Audio output and the song clock: the looping device, the pre-fill, the mixing thread.
// Provides: openAudio, closeAudio, startPlayback, stopPlayback, songTime, the thread flags.
// Depends on: block_renderer, module_stream, platform/audio_device.
#pragma once
#include <atomic>
#include <cstdint>
#include "player/song.h"

extern std::atomic<uint8_t> stopRequested;  // main -> mixing thread
extern std::atomic<uint8_t> renderBusy;     // 1 while the mixing thread renders a block
extern std::atomic<uint8_t> threadDone;     // 1 once the mixing thread has ended, or before any ran

bool openAudio(uint32_t rate);
void closeAudio();
bool startPlayback(Song* song);
bool stopPlayback(Song* song);
uint32_t songTime(const Song* song);  // ms of the block being heard; 0 when nothing plays
