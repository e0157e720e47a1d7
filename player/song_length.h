// Where a song ends, found by running the sequencer ahead without mixing, and playback that
// stops there: the song's own ticks up to the end, then ticks that only release the notes.
// Provides: SongEnd, findSongEnd, armSongEnd, playTickUntilEnd, releaseTick.
// Depends on: song, sequencer, block_renderer (resetPlayback, currentSong), channel,
// channel_effects (auto-vibrato), envelope, voice_update, voice.
#pragma once
#include <cstdint>
#include "player/song.h"

// The song's end as a count of ticks and of output frames from playback start.
struct SongEnd {
    uint64_t ticks;       // ticks played before the end of the last pass asked for
    uint64_t frames;      // output frames of those ticks at the rate set when searching
    uint64_t passFrames;  // frames of the first pass: the song's length
    int32_t passes;       // passes that ended before the limits (fewer than asked: capped)
    bool capped;          // no end within the limits; ticks and frames stop at them
    int32_t repeatOrder;  // where the first pass ended: the order position and row that
    int32_t repeatRow;    // play next (the song's start again, or a later loop point)
};

// The frames and ticks a search looks ahead at most before it reports no end.
struct SongEndLimits {
    uint64_t frames;  // output frames of song time
    uint64_t ticks;   // sequencer ticks: the search's work
};

// Plays the song from its start tick by tick, without mixing, until it has ended passCount
// times: a pass ends where playback comes back to an order position and row it already played
// in that pass with the same pattern-loop counters, or steps past the last order entry.
// Uses the output rate set with setOutputRate. The song, the channels, the voices and
// currentSong are as before when it returns; it must not run while the song plays.
SongEnd findSongEnd(Song* song, int32_t passCount, SongEndLimits limits);

// Playback that ends: playTickUntilEnd plays endTick ticks of the song and from then on only
// releaseTick. Set before playback starts; the renderer's thread calls the handler.
void armSongEnd(uint64_t endTick);
void playTickUntilEnd(Song* song);  // a tickHandler
// Every channel keyed off, its envelopes, fade-out and auto-vibrato stepped and its voice
// updated; no row is read and no effect runs.
void releaseTick(Song* song);
