// Small modules and a tick-by-tick player for the sequencer and effect tests.
// Provides: loopedInstrument, moduleWithRows, setUpPlayback, playTicks, playRows, markRows,
// rowVisits. Depends on: tests/support/xm_writer, player (block_renderer, sequencer).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "player/block_renderer.h"
#include "player/channel.h"
#include "player/sequencer.h"
#include "tests/support/xm_writer.h"

// One instrument, one 16-bit sample of frameCount frames looping over its whole length.
inline XmInstrument loopedInstrument(uint32_t frameCount = 2000, uint8_t volume = 64,
                                     int8_t relativeNote = 0) {
    XmSample sample;
    sample.pcm.assign(frameCount, 1000);
    sample.sixteenBit = true;
    sample.loopBits = 1;
    sample.loopStart = 0;
    sample.loopLength = frameCount;
    sample.volume = volume;
    sample.relativeNote = relativeNote;
    XmInstrument instrument;
    instrument.samples = {sample};
    return instrument;
}

// One pattern of rowCount rows holding rows (row-major, missing cells empty), instrument 1
// from loopedInstrument, speed and channel count as given.
inline XmModule moduleWithRows(std::vector<std::vector<XmCell>> rows, uint16_t speed = 6,
                               uint16_t channelCount = 4, uint16_t rowCount = 16) {
    XmModule module;
    module.channelCount = channelCount;
    module.speed = speed;
    XmPattern pattern;
    pattern.rowCount = rowCount;
    pattern.rows = std::move(rows);
    module.patterns = {pattern};
    module.instruments = {loopedInstrument()};
    return module;
}

// Loads the module and resets playback at rate, as playback start does before its first tick.
inline XmSongPtr setUpPlayback(const XmModule& module, int32_t rate = 44100) {
    setOutputRate(rate);
    XmSongPtr song = loadXmSong(writeXm(module));
    if (song) resetPlayback(song.get());
    return song;
}

inline void playTicks(Song* song, int tickCount) {
    for (int i = 0; i < tickCount; i++) playTick(song);
}

// Plays whole rows: tick 0 of the first and every tick up to the next row's tick 0.
inline void playRows(Song* song, int rowCount) {
    for (int r = 0; r < rowCount; r++) {
        do playTick(song);
        while (song->tick != 0);
    }
}

// Writes each row's number into the volume column of channel marker (0x10 + row: set volume),
// so that the channel's volume tells which row was read even when a pattern loop moves row.
inline void markRows(XmPattern& pattern, size_t marker) {
    pattern.rows.resize(pattern.rowCount);
    for (size_t r = 0; r < pattern.rows.size() && r <= 64; r++) {
        if (pattern.rows[r].size() <= marker) pattern.rows[r].resize(marker + 1);
        pattern.rows[r][marker].volume = uint8_t(0x10 + r);
    }
}

// "order:row" of each of rowCount rows read, separated by spaces; the row as markRows wrote it
// in channel marker.
inline std::string rowVisits(Song* song, int rowCount, size_t marker) {
    std::string visits;
    for (int r = 0; r < rowCount; r++) {
        playTick(song);
        if (!visits.empty()) visits += ' ';
        visits +=
            std::to_string(song->orderPosition) + ":" + std::to_string(channels[marker].volume);
        while (song->tick != 0) playTick(song);
    }
    return visits;
}
