// Audio output and the song clock: the looping device, the pre-fill, the mixing thread.
// Provides: openAudio, closeAudio, startPlayback, stopPlayback, songTime, the thread flags,
// and the playback figures (late blocks, the mixing thread's CPU time and scheduling).
// Depends on: block_renderer, module_stream, audio_device, thread_priority.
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

// Blocks that the device began to play before the mixing thread had refilled them since their
// previous pass, counted since the last startPlayback: 0 means glitch-free output.
uint32_t lateBlockCount();
// CPU time the running mixing thread has used; false when no mixing thread runs.
bool mixingThreadCpuSeconds(double* seconds);
// Whether the running mixing thread obtained real-time scheduling.
bool mixingThreadRealtime();
