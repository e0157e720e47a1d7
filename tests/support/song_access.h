// Reading a loaded song's cells and sample frames in tests.
#pragma once
#include <cstdint>
#include <vector>

#include "player/song.h"
#include "tests/support/xm_writer.h"

// Cells are stored row-major with channelCount cells per row, so row 2, channel 1 of a 4-channel
// song is cells[9]; neither index is bound-checked.
inline const NoteCell& cellAt(const Song& song, int pattern, int row, int channel) {
    return song.patterns[pattern].cells[row * song.channelCount + channel];
}

inline bool sameCell(const NoteCell& cell, XmCell expected) {
    return cell.note == expected.note && cell.instrument == expected.instrument &&
           cell.volume == expected.volume && cell.effect == expected.effect &&
           cell.param == expected.param;
}

// Copies the first count frames from data, so count must not exceed the frames the sample holds.
inline std::vector<int16_t> framesOf(const Sample& sample, uint32_t count) {
    return std::vector<int16_t>(sample.data, sample.data + count);
}
