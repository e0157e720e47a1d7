// Song-end search and ending playback. The search runs the real sequencer (so every jump,
// break, loop, delay and tempo change counts as it plays) on the song itself, and puts back
// everything a tick writes: the song's playback fields, the finetunes the set-finetune effect
// changes, the channels and the voices. Depends on: song, sequencer, block_renderer, channel,
// channel_effects (auto-vibrato), envelope, voice_update, voice.
#include "player/song_length.h"

#include <algorithm>
#include <set>
#include <vector>

#include "player/block_renderer.h"
#include "player/channel.h"
#include "player/channel_effects.h"
#include "player/envelope.h"
#include "player/sequencer.h"
#include "player/voice.h"
#include "player/voice_update.h"

namespace {

constexpr uint8_t positionJumpEffect = 11;
constexpr uint8_t patternBreakEffect = 13;
// Rows remembered with a pattern loop running; each holds up to 32 loop counters, so this
// bounds the search's memory (about 40 MB at worst) on a module built to defeat it.
constexpr size_t largestLoopingVisitCount = 100000;

struct RowPosition {
    int32_t order;       // order position
    int32_t row;         // row of that order's pattern
    bool pastLastOrder;  // reached by stepping beyond the last order entry
};

int32_t playedChannelCount(const Song& song) {
    return song.channelCount < channelTableSize ? song.channelCount : channelTableSize;
}

const Pattern* patternAt(const Song& song, int32_t order) {
    if (!song.patterns || order < 0 || order >= song.songLength) return nullptr;
    int32_t number = song.orderTable[order];
    return number < song.patternCount ? &song.patterns[number] : nullptr;
}

// The row the sequencer's next tick 0 plays: the pending step, jump or break, and a row beyond
// the pattern moved on to the next order entry, as playTick does.
RowPosition upcomingRow(const Song& song) {
    RowPosition next{song.nextOrderPosition >= 0 ? song.nextOrderPosition : song.orderPosition,
                     song.nextRow >= 0 ? song.nextRow : song.row, false};
    const Pattern* pattern = patternAt(song, next.order);
    if (pattern && pattern->rowCount > 0 && next.row >= pattern->rowCount) {
        next.pastLastOrder = next.order + 1 >= song.songLength;
        bool restartValid = song.restartPosition >= 0 && song.restartPosition < song.songLength;
        next.order = !next.pastLastOrder ? next.order + 1 : restartValid ? song.restartPosition : 0;
        next.row = 0;
    }
    return next;
}

// Whether the row carries a position jump or a pattern break: then the row's order step is
// not the plain one past the end of the order table.
bool rowJumps(const Song& song, RowPosition position) {
    const Pattern* pattern = patternAt(song, position.order);
    if (!pattern || !pattern->cells || position.row < 0 || position.row >= pattern->rowCount)
        return false;
    const NoteCell* cells = pattern->cells + int64_t(position.row) * song.channelCount;
    for (int32_t c = 0; c < playedChannelCount(song); c++)
        if (cells[c].effect == positionJumpEffect || cells[c].effect == patternBreakEffect)
            return true;
    return false;
}

// The rows of one pass, each with the pattern-loop counters it was entered with. A loop's
// start row matters only while the loop runs: a stale one is set again before any use.
struct PassVisits {
    std::vector<std::vector<bool>> plain;  // [order][row]: entered with no loop running
    std::set<std::vector<int32_t>>
        looping;  // order, row, then channel, loopRow, loopCount per running loop

    // Records the row; false when this pass has entered it so before.
    bool enter(const Song& song, RowPosition position) {
        std::vector<int32_t> key{position.order, position.row};
        for (int32_t c = 0; c < playedChannelCount(song); c++)
            if (channels[c].loopCount != 0)
                key.insert(key.end(), {c, channels[c].loopRow, channels[c].loopCount});
        const Pattern* pattern = patternAt(song, position.order);
        bool plainRow =
            key.size() == 2 && pattern && position.row >= 0 && position.row < pattern->rowCount;
        if (!plainRow) return looping.insert(std::move(key)).second;
        std::vector<bool>& rows = plain[size_t(position.order)];
        if (rows.empty()) rows.resize(size_t(pattern->rowCount));
        if (rows[size_t(position.row)]) return false;
        rows[size_t(position.row)] = true;
        return true;
    }

    void clear(const Song& song) {
        plain.assign(size_t(song.songLength > 0 ? song.songLength : 0), {});
        looping.clear();
    }
};

// What a tick may change, put back after the search.
struct SavedPlayback {
    Song song;      // its playback fields and memories (pointers unchanged)
    Song* current;  // currentSong
    std::vector<Channel> channelTable;
    std::vector<Voice> voiceTable;
    std::vector<int8_t> finetunes;  // of every owned sample, instrument by instrument
};

template <typename Visit>
void forEachOwnedSample(Song& song, Visit visit) {
    if (!song.instruments) return;
    for (int32_t i = 0; i < song.instrumentCount; i++) {
        Instrument& instrument = song.instruments[i];
        for (int32_t s = 0; s < instrument.sampleCount && s < sampleSlotCount; s++)
            if (instrument.samples[s] && instrument.samples[s] != &emptySample)
                visit(*instrument.samples[s]);
    }
}

SavedPlayback savePlayback(Song& song) {
    SavedPlayback saved{song,
                        currentSong,
                        {channels, channels + channelTableSize},
                        {voices, voices + voiceCount},
                        {}};
    forEachOwnedSample(song, [&](Sample& sample) { saved.finetunes.push_back(sample.finetune); });
    return saved;
}

void restorePlayback(Song& song, const SavedPlayback& saved) {
    song = saved.song;
    currentSong = saved.current;
    std::copy(saved.channelTable.begin(), saved.channelTable.end(), channels);
    std::copy(saved.voiceTable.begin(), saved.voiceTable.end(), voices);
    size_t next = 0;
    forEachOwnedSample(song, [&](Sample& sample) { sample.finetune = saved.finetunes[next++]; });
}

uint64_t endTick = UINT64_MAX;  // ticks playTickUntilEnd plays before it only releases
uint64_t ticksPlayed;           // by playTickUntilEnd since armSongEnd

}  // namespace

SongEnd findSongEnd(Song* song, int32_t passCount, SongEndLimits limits) {
    SongEnd end{};
    if (!song) return end;
    if (passCount < 1) passCount = 1;
    SavedPlayback saved = savePlayback(*song);
    resetPlayback(song);
    PassVisits visits;
    visits.clear(*song);
    bool steppedPastEnd = false;
    for (;;) {
        bool rowStart = song->tick == 0;
        RowPosition next{};
        if (rowStart) {
            next = upcomingRow(*song);
            bool repeated = !visits.enter(*song, next);
            if (steppedPastEnd || next.pastLastOrder || repeated) {
                if (++end.passes == 1) {
                    end.passFrames = end.frames;
                    end.repeatOrder = next.order;
                    end.repeatRow = next.row;
                }
                if (end.passes >= passCount) break;
                visits.clear(*song);
                visits.enter(*song, next);
            }
            if (visits.looping.size() > largestLoopingVisitCount) end.capped = true;
        }
        if (end.capped || end.frames >= limits.frames || end.ticks >= limits.ticks) {
            end.capped = true;
            if (end.passes == 0) end.passFrames = end.frames;
            break;
        }
        playTick(song);
        // The plain step past the last entry: the sequencer set the next order, not an effect.
        if (rowStart)
            steppedPastEnd = song->nextOrderPosition >= 0 && next.order == song->songLength - 1 &&
                             !rowJumps(*song, next);
        end.ticks++;
        end.frames += uint64_t(song->samplesPerTick > 0 ? song->samplesPerTick : 1);
    }
    restorePlayback(*song, saved);
    return end;
}

void armSongEnd(uint64_t tick) {
    endTick = tick;
    ticksPlayed = 0;
}

void playTickUntilEnd(Song* song) {
    if (ticksPlayed < endTick) {
        ticksPlayed++;
        playTick(song);
    } else {
        releaseTick(song);
    }
}

void releaseTick(Song* song) {
    for (int32_t c = 0; c < playedChannelCount(*song); c++) {
        Channel& channel = channels[c];
        InstrumentAndSample played = lookUpInstrumentAndSample(channel, *song);
        // As on a key-off row: a note without a volume envelope falls silent on its first tick.
        bool firstRelease = channel.keyOff != 1;
        channel.keyOff = 1;
        channel.volumeDelta = 0;
        channel.periodDelta = 0;
        // Drops what tremolo, tremor, vibrato or arpeggio added on the last tick.
        channel.updateFlags = updateVolume | updateFrequency;
        stepEnvelopesAndFadeout(channel, *played.instrument, firstRelease);
        autoVibrato(channel, *played.instrument);
        updateVoice(channel, *played.sample, *song);
    }
}
