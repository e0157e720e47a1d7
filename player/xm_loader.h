// Loading an XM module into a Song, and releasing it.
// Provides: createSong, loadXm, freeSong, lastLoadError, largestModuleBytes. Depends on:
// module_stream, song, channel, sequencer (playTick), audio_output (renderBusy, stopPlayback).
#pragma once
#include "player/module_stream.h"
#include "player/song.h"

// All the heap one loaded song may take, its records included: a module needing more is refused.
constexpr int64_t largestModuleBytes = int64_t(512) << 20;

// Opens a stream on source through the registered callbacks, loads it, closes it.
// Null on any failure, with everything released.
Song* createSong(void* source, SampleSource sampleSource);
// Fills a zero-initialised song from the stream; false on failure.
bool loadXm(Song* song, ModuleStream* stream);
// Waits for the mixing thread to leave its block, stops playback and releases everything.
bool freeSong(Song* song);

// Why the last createSong failed, for tools ("not an XM module", "more than 32 channels", ...);
// a static string, empty after a success.
const char* lastLoadError();
