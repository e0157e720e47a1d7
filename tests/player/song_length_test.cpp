// Song-end search on small modules (ends, jumps, breaks, loops, tempo, limits), that the search
// leaves playback untouched, and playback that ends with the notes released.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "player/block_renderer.h"
#include "player/song_length.h"
#include "tests/player/playback_helpers.h"
#include "tests/support/xm_writer.h"

namespace {

constexpr uint8_t C4 = 49;
constexpr uint64_t framesPerTick = 882;  // 125 BPM at 44100 Hz
// Frame cap first, tick cap second, as LimitsEndTheSearch passes them; both are at the maximum so
// no case is cut short and capped must stay false.
constexpr SongEndLimits noLimits{UINT64_MAX, UINT64_MAX};

// One effect and its parameter, to be written into the cell at pattern, row and channel by
// flowModule.
struct EffectAt {
    int pattern, row, channel;
    uint8_t effect, param;
};

// Builds a module with one empty pattern per entry of rowCounts, so pattern n has rowCounts[n]
// rows, then writes each effect into its cell. Orders name those pattern indices, and restart is
// the order the next pass starts from.
XmModule flowModule(std::vector<uint8_t> orders, uint16_t restart, std::vector<uint16_t> rowCounts,
                    const std::vector<EffectAt>& effects) {
    XmModule module;
    module.speed = 1;  // a tick per row: ticks count rows
    module.orders = std::move(orders);
    module.restartPosition = restart;
    for (uint16_t rowCount : rowCounts) {
        XmPattern pattern;
        pattern.rowCount = rowCount;
        pattern.rows.resize(rowCount);
        module.patterns.push_back(pattern);
    }
    for (const EffectAt& e : effects) {
        auto& row = module.patterns[e.pattern].rows[e.row];
        // Rows start with no cells, so a row grows just far enough to reach the channel. It never
        // shrinks, so a later effect on a lower channel of the same row keeps the earlier one.
        if (row.size() <= size_t(e.channel)) row.resize(e.channel + 1);
        row[e.channel].effect = e.effect;
        row[e.channel].param = e.param;
    }
    return module;
}

// Each case traces the rows the search visits. With restart 1 and patterns of 2, 3 and 4 rows, the
// first pass plays 9 ticks and the second begins at order 1, adding 3 + 4. With B01 on pattern 2
// row 1, pass one plays 4 + 4 + 2 rows and pass two restarts at order 1 for 4 + 2. With F03, then
// tempo 250 on row 2, rows 0-1 take 6 ticks of 882 frames and rows 2-3 take 6 ticks of 441.
TEST(SongLength, WhereTheSongEnds) {
    struct Case {
        const char* name;
        XmModule module;
        int32_t passes;
        uint64_t ticks;
        uint64_t frames;  // 0: ticks x 882
        // The order and row the song returns to when it repeats, which is where the next pass
        // begins.
        int32_t repeatOrder, repeatRow;
    } cases[] = {
        {"a plain end after the last entry", flowModule({0}, 0, {16}, {}), 1, 16, 0, 0, 0},
        {"three passes of it", flowModule({0}, 0, {16}, {}), 3, 48, 0, 0, 0},
        {"the next pass begins at the restart position", flowModule({0, 1, 2}, 1, {2, 3, 4}, {}), 2,
         9 + 7, 0, 1, 0},
        {"a jump backwards ends the pass where it lands",
         flowModule({0, 1, 2}, 0, {4, 4, 4}, {{2, 1, 0, 0xB, 1}}), 2, 10 + 6, 0, 1, 0},
        {"a pattern loop replays rows within the pass",
         flowModule({0}, 0, {8}, {{0, 2, 0, 0xE, 0x60}, {0, 5, 0, 0xE, 0x62}}), 1, 6 + 4 + 4 + 2, 0,
         0, 0},
        {"a loop in another channel on the same rows",
         flowModule({0}, 0, {8},
                    {{0, 2, 3, 0xE, 0x60},
                     {0, 5, 3, 0xE, 0x62},
                     {0, 3, 1, 0xE, 0x60},
                     {0, 4, 1, 0xE, 0x61}}),
         // Rows 0-5 with 3-4 twice; then 2-5 with 3-4 twice, two more times; then 6 and 7.
         1, 8 + 6 + 6 + 2, 0, 0, 0},
        {"a break to a later order skips rows",
         flowModule({0, 1, 2}, 0, {8, 8, 8}, {{0, 3, 0, 0xD, 0x04}}), 1, 4 + 4 + 8, 0, 0, 0},
        // Rows 0-4, 2-4 (the loop), 5, 6, then D03 lands on row 3 inside the loop.
        {"a break into a loop",
         flowModule({0}, 0, {8},
                    {{0, 2, 0, 0xE, 0x60}, {0, 4, 0, 0xE, 0x61}, {0, 6, 0, 0xD, 0x03}}),
         2, 10 + 7, 0, 0, 3},
        {"a break beyond the last pattern's rows steps past the end",
         flowModule({0, 1}, 1, {4, 8}, {{0, 1, 0, 0xD, 0x20}}), 1, 2, 0, 1, 0},
        {"the step past the last entry ends the pass on a row not yet played",
         flowModule({0, 1}, 1, {2, 4}, {{0, 1, 0, 0xD, 0x02}}), 1, 4, 0, 1, 0},
        {"speed and tempo changes count",
         flowModule({0}, 0, {4}, {{0, 0, 0, 0xF, 3}, {0, 2, 0, 0xF, 250}}), 1, 12,
         6 * 882 + 6 * 441, 0, 0},
        {"a pattern delay counts", flowModule({0}, 0, {4}, {{0, 1, 0, 0xE, 0xE3}}), 1, 4 + 3, 0, 0,
         0},
    };
    for (Case& c : cases) {
        XmSongPtr song = setUpPlayback(c.module);
        ASSERT_TRUE(song) << c.name;
        SongEnd end = findSongEnd(song.get(), c.passes, noLimits);
        EXPECT_FALSE(end.capped) << c.name;
        EXPECT_EQ(end.passes, c.passes) << c.name;
        EXPECT_EQ(end.ticks, c.ticks) << c.name;
        // A zero frames entry means every tick lasted framesPerTick; only the tempo case gives its
        // frames explicitly.
        EXPECT_EQ(end.frames, c.frames ? c.frames : c.ticks * framesPerTick) << c.name;
        EXPECT_EQ(end.repeatOrder, c.repeatOrder) << c.name;
        EXPECT_EQ(end.repeatRow, c.repeatRow) << c.name;
        // With a single pass, the pass length and the total must be the same.
        if (c.passes == 1) {
            EXPECT_EQ(end.passFrames, end.frames) << c.name;
        }
    }
}

// A 16-tick song against each cap. The frame cap of 10 ticks stops the first pass, so no pass
// completes and the frames stop exactly at the cap. Asking for 3 passes under a 20-tick cap
// completes one pass of 16 ticks and stops 4 ticks into the second, with passFrames asserted as
// the 16 ticks' frames.
TEST(SongLength, LimitsEndTheSearch) {
    XmSongPtr song = setUpPlayback(flowModule({0}, 0, {16}, {}));
    ASSERT_TRUE(song);
    SongEnd byFrames = findSongEnd(song.get(), 1, {10 * framesPerTick, UINT64_MAX});
    EXPECT_TRUE(byFrames.capped);
    EXPECT_EQ(byFrames.passes, 0);
    EXPECT_EQ(byFrames.frames, 10 * framesPerTick);
    EXPECT_EQ(byFrames.passFrames, byFrames.frames);
    SongEnd byTicks = findSongEnd(song.get(), 3, {UINT64_MAX, 20});
    EXPECT_TRUE(byTicks.capped);
    EXPECT_EQ(byTicks.passes, 1);
    EXPECT_EQ(byTicks.ticks, 20u);
    EXPECT_EQ(byTicks.passFrames, 16 * framesPerTick);
}

// Blocks 0..count-1 of the song as 16-bit PCM, from playback start.
std::vector<int16_t> renderFromStart(Song* song, int count) {
    // Resets playback first, so each call renders from the song's start whatever ran before.
    resetPlayback(song);
    allocateRing();
    std::vector<int16_t> pcm;
    for (int b = 0; b < count; b++) {
        // The ring slot is read before renderBlock, so the copy below takes the block that call
        // writes.
        int32_t block = writeIndex;
        renderBlock();
        // Each block holds blockFrames frames of two int16 values, so block b spans values b x
        // blockFrames x 2 up to the start of the next block.
        pcm.insert(pcm.end(), pcmRing + block * blockFrames * 2,
                   pcmRing + (block + 1) * blockFrames * 2);
    }
    releaseRing(true);
    return pcm;
}

// The search plays the song and then puts back what playing changed: the set-finetune effect's
// sample, the global volume slide memory, the channels and the voices (a voice left holding a
// sample would move the next note on its channel to the partner voice).
TEST(SongLength, TheSearchLeavesPlaybackUntouched) {
    XmModule module = moduleWithRows(
        {{{C4, 1, 0, 0xE, 0x57}, {C4 + 7, 1, 0, 0x11, 0x03}, {C4 + 3, 1}, {C4 + 10, 1}},
         {{C4 + 5, 1, 0, 0x4, 0x48}},
         {{C4, 0, 0, 0, 0}, {0, 0, 0, 0x11, 0x00}}},
        6, 4, 6);
    // Uneven frames: the order the voices are summed in shows in the low bits.
    XmSample& sample = module.instruments[0].samples[0];
    // Each value is (i x 7919) mod 20011 minus 10000, so values range from -10000 to 10010 and
    // neighbours differ irregularly.
    for (size_t i = 0; i < sample.pcm.size(); i++)
        sample.pcm[i] = int32_t((i * 7919) % 20011) - 10000;
    setOutputRate(44100);
    // Two separate loads of the same bytes: one is rendered untouched as the reference, the other
    // is searched first.
    XmSongPtr fresh = loadXmSong(writeXm(module));
    XmSongPtr searched = loadXmSong(writeXm(module));
    ASSERT_TRUE(fresh && searched);
    const std::vector<int16_t> expected = renderFromStart(fresh.get(), 60);
    setOutputRate(44100);
    // Finetune, the channel table and the voice table are captured after loading and before the
    // search, so the comparisons below show only what the search itself left behind.
    const int32_t sampleFinetune = searched->instruments[0].samples[0]->finetune;
    const std::vector<Channel> channelsBefore(channels, channels + channelTableSize);
    const std::vector<Voice> voicesBefore(voices, voices + voiceCount);
    SongEnd end = findSongEnd(searched.get(), 2, noLimits);
    EXPECT_EQ(end.passes, 2);
    // Compares the whole channels array, by its own size, against the copy of channelTableSize
    // entries, byte for byte.
    EXPECT_EQ(std::memcmp(channelsBefore.data(), channels, sizeof channels), 0);
    EXPECT_EQ(std::memcmp(voicesBefore.data(), voices, sizeof voices), 0);
    EXPECT_EQ(searched->instruments[0].samples[0]->finetune, sampleFinetune);
    EXPECT_EQ(searched->globalVolumeSlide, 0);
    // Sixty blocks rendered after the search must equal the reference exactly, down to the low
    // bits.
    EXPECT_TRUE(renderFromStart(searched.get(), 60) == expected)
        << "the render after a search differs";
}

// Ending playback: the song's own frames up to the end, then the notes released.
TEST(SongLength, PlaybackEndsWithTheNotesReleased) {
    XmInstrument enveloped = loopedInstrument();
    // Sustained at full volume on point 1, then 20 ticks down to 0 once released.
    enveloped.volumeEnvelope = {
        .points = {{0, 64}, {10, 64}, {30, 0}}, .sustainPoint = 1, .flags = 3};
    struct Case {
        const char* name;
        XmInstrument instrument;
        int64_t soundingFrames;  // from the end on, at least
        // Upper bound on how many frames may still sound after the end; soundingFrames is the
        // lower bound. The envelope case expects between 19 and 21 ticks, around its 20-tick
        // release from x 10 to x 30.
        int64_t silentAfterFrames;
    } cases[] = {
        {"a note without an envelope stops at once (ramped)", loopedInstrument(), 1, 128},
        {"a note on an envelope follows its release", enveloped, 19 * framesPerTick,
         21 * framesPerTick},
    };
    for (const Case& c : cases) {
        // A single note; the search must place the end at 48 ticks before the ending render is
        // compared.
        XmModule module = moduleWithRows({{{C4, 1}}}, 6, 1, 8);
        module.instruments = {c.instrument};
        setOutputRate(44100);
        XmSongPtr song = loadXmSong(writeXm(module));
        ASSERT_TRUE(song) << c.name;
        const std::vector<int16_t> plain = renderFromStart(song.get(), 80);
        SongEnd end = findSongEnd(song.get(), 1, noLimits);
        ASSERT_EQ(end.frames, 48 * framesPerTick) << c.name;
        // Arms the end at the searched tick count, then swaps the tick handler so the next render
        // stops the song there and releases the notes.
        armSongEnd(end.ticks);
        song->tickHandler = playTickUntilEnd;
        const std::vector<int16_t> ending = renderFromStart(song.get(), 80);
        // Index in int16 values, two per frame.
        const size_t endSample = end.frames * 2;
        // The render must reach past the end plus the silence bound, or the trailing-zero scan
        // below could not tell late silence from running out of samples.
        ASSERT_LT(endSample + c.silentAfterFrames * 2, ending.size()) << c.name;
        // Up to the end both renders must be identical: arming the end changes nothing before it.
        EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + endSample, ending.begin())) << c.name;
        size_t firstSilent = ending.size();
        while (firstSilent > 0 && ending[firstSilent - 1] == 0) firstSilent--;
        // Frames that still sound after the end; the value is negative if the output fell silent
        // before it, which fails the lower bound.
        const int64_t soundingAfterEnd = (int64_t(firstSilent) - int64_t(endSample)) / 2;
        EXPECT_GE(soundingAfterEnd, c.soundingFrames) << c.name;
        EXPECT_LE(soundingAfterEnd, c.silentAfterFrames) << c.name;
    }
}

}  // namespace
