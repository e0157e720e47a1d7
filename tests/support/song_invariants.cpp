// What every loaded Song must satisfy for the sequencer and mixer.
#include "tests/support/song_invariants.h"

#include <cstdint>

#include "player/sequencer.h"

// The checks run in a fixed order and the first failure returns at once, so a song breaking
// several rules reports only the earliest one.
std::string firstBrokenInvariant(const Song& song) {
    if (song.channelCount < 0 || song.channelCount > 32) return "channel count";
    if (song.songLength < 1 || song.songLength > 256) return "song length";
    // The restart must index into the order table, so a song of length 1 passes only with restart
    // 0.
    if (song.restartPosition < 0 || song.restartPosition >= song.songLength) return "restart";
    if (song.defaultBpm < 1) return "bpm";
    if (song.tickHandler != playTick) return "tick handler";
    if (song.patternCount < song.usedPatternCount || !song.patterns) return "pattern table";
    for (int order = 0; order < song.songLength; ++order)
        if (song.orderTable[order] >= song.patternCount) return "order beyond the patterns";
    for (int p = 0; p < song.patternCount; ++p) {
        const Pattern& pattern = song.patterns[p];
        // Widened to 64 bits so a large row count times channelCount cannot overflow int before
        // the comparison.
        const int64_t cells = int64_t(pattern.rowCount) * song.channelCount;
        // Comparing the two bools checks both directions at once: a pattern with cells must have
        // storage, and one with no cells must have none.
        if (pattern.rowCount < 0 || (cells > 0) != (pattern.cells != nullptr))
            return "pattern cells";
        for (int64_t c = 0; c < cells; ++c) {
            const NoteCell& cell = pattern.cells[c];
            // Values above 96 fail, except 255.
            if (cell.note > 96 && cell.note != 255) return "note value";
            if (cell.instrument > 128) return "instrument number";
        }
    }
    // A count below 1 (also one read as negative) means no instruments: readers bound-check it.
    if (song.instrumentCount < 1 && song.instruments) return "instrument table";
    if (song.instrumentCount > 0 && !song.instruments) return "instrument table";
    for (int i = 0; i < song.instrumentCount; ++i) {
        const Instrument& instrument = song.instruments[i];
        if (instrument.sampleCount < 0 || instrument.sampleCount > 16) return "sample count";
        // Both envelopes get the same checks; flags on an envelope with fewer than two points
        // fail, and with flag bit 4 set the loop start must lie below the point count.
        for (const Envelope& envelope : {volumeEnvelope(instrument), panningEnvelope(instrument)}) {
            if (envelope.pointCount > 12) return "envelope points";
            if (envelope.pointCount < 2 && envelope.flags != 0) return "envelope flags";
            if ((envelope.flags & 4) && envelope.loopStart >= envelope.pointCount)
                return "envelope loop";
        }
        // All 16 slots are checked, not only the first sampleCount: each must be non-null, and
        // those past sampleCount must point at the shared emptySample.
        for (int slot = 0; slot < 16; ++slot) {
            const Sample* sample = instrument.samples[slot];
            if (!sample) return "null sample slot";
            if (slot >= instrument.sampleCount && sample != &emptySample) return "spare slot";
            if (sample == &emptySample) continue;
            if (sample->bits != 16) return "sample bits";
            if (sample->loopType != 1 && sample->loopType != 2 && sample->loopType != 4)
                return "loop type";
            if ((sample->length > 0) != (sample->data != nullptr)) return "sample data";
            if (sample->length > 0 && sample->loopLength == 0) return "loop length 0";
            // Summed in 64 bits so the loop end cannot wrap; for example, loop start 10 and loop
            // length 30 on a 32-frame sample fails, since 40 > 32.
            if (uint64_t(sample->loopStart) + sample->loopLength > sample->length)
                return "loop end";
        }
    }
    return "";
}
