// The player end to end: checksums of the PCM and the block stamps that the offline renderer
// (the path xmrender takes) makes of the embedded song and of writer-made modules which between
// them use every effect command, every volume-column command, every loop kind, the envelope
// modes, the auto-vibrato waveforms, both frequency tables and two output rates.
// The figures were recorded from the player whose output matches the independent implementation
// bit for bit: a refactor that changes any of them changed what the player plays.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "data/embedded_module.h"
#include "player/block_renderer.h"
#include "tests/support/xm_writer.h"

namespace {

// FNV-1a, 64 bits, fed byte by byte so that the figures do not depend on the host's byte order.
struct Checksum {
    uint64_t value = 0xcbf29ce484222325u;
    void addByte(uint8_t byte) { value = (value ^ byte) * 0x100000001b3u; }
    void add16(uint16_t word) {
        addByte(uint8_t(word));
        addByte(uint8_t(word >> 8));
    }
    void add32(uint32_t word) {
        add16(uint16_t(word));
        add16(uint16_t(word >> 16));
    }
};

// Deterministic numbers for the fixtures, the same on every machine.
struct Lcg {
    uint32_t state;
    uint32_t next(uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }
};

// ---- instruments: integer waveforms only, so the fixture bytes never depend on a libm ----

XmSample triangleLoop() {  // 16-bit, forward loop
    XmSample sample;
    for (int32_t i = 0; i < 2048; i++) {
        int32_t phase = i % 64;
        sample.pcm.push_back((phase < 32 ? phase : 64 - phase) * 1400 - 22400);
    }
    sample.sixteenBit = true;
    sample.loopBits = 1;
    sample.loopStart = 256;
    sample.loopLength = 1792;
    sample.finetune = 16;
    return sample;
}

XmSample sawPingPong() {  // 8-bit, ping-pong loop
    XmSample sample;
    for (int32_t i = 0; i < 1200; i++) sample.pcm.push_back((i * 5) % 200 - 100);
    sample.loopBits = 2;
    sample.loopStart = 100;
    sample.loopLength = 1000;
    sample.volume = 48;
    sample.panning = 64;
    sample.finetune = -40;
    sample.relativeNote = 12;
    return sample;
}

XmSample decayingNoise() {  // 16-bit, no loop: the voice ends by itself
    XmSample sample;
    Lcg noise{7};
    for (int32_t i = 0; i < 3000; i++)
        sample.pcm.push_back((int32_t(noise.next(40001)) - 20000) * (3000 - i) / 3000);
    sample.sixteenBit = true;
    sample.volume = 56;
    sample.relativeNote = -5;
    return sample;
}

XmSample squareShot() {  // 8-bit, no loop
    XmSample sample;
    for (int32_t i = 0; i < 700; i++) sample.pcm.push_back((i / 10) % 2 ? 90 : -90);
    sample.panning = 200;
    return sample;
}

XmSample squareFromZero() {  // 16-bit ping-pong loop over the whole sample, from frame 0
    XmSample sample;
    for (int32_t i = 0; i < 64; i++) sample.pcm.push_back(i < 32 ? 15000 : -15000);
    sample.sixteenBit = true;
    sample.loopBits = 2;
    sample.loopStart = 0;
    sample.loopLength = 64;
    sample.volume = 40;
    sample.finetune = 127;
    return sample;
}

// Loops of one frame: a high note steps over several loop periods per output frame.
XmSample tinyLoop(uint8_t loopBits) {
    XmSample sample;
    sample.pcm = {0, 8000, -8000, 12000, -12000, 4000, 0, 0};
    sample.sixteenBit = true;
    sample.loopBits = loopBits;
    sample.loopStart = 2;
    sample.loopLength = 1;
    sample.volume = 30;
    sample.relativeNote = 24;
    return sample;
}

XmEnvelope envelope(std::vector<std::array<uint16_t, 2>> points, uint8_t sustainPoint,
                    uint8_t loopStart, uint8_t loopEnd, uint8_t flags) {
    return {std::move(points), {}, sustainPoint, loopStart, loopEnd, flags};
}

std::vector<XmInstrument> effectInstruments() {
    XmInstrument lead;  // both envelopes with sustain and loop, fade-out, sine auto-vibrato
    lead.samples = {triangleLoop()};
    lead.volumeEnvelope = envelope({{0, 64}, {8, 40}, {20, 52}, {40, 20}, {60, 0}}, 2, 1, 3,
                                   envelopeOn | envelopeSustain | envelopeLoop);
    lead.panningEnvelope =
        envelope({{0, 32}, {10, 60}, {30, 4}, {50, 32}}, 0, 1, 2, envelopeOn | envelopeLoop);
    lead.fadeout = 0x200;
    lead.vibratoType = 0;
    lead.vibratoSweep = 20;
    lead.vibratoDepth = 8;
    lead.vibratoRate = 30;

    XmInstrument pad;  // no envelope: a key-off silences it; square auto-vibrato
    pad.samples = {sawPingPong()};
    pad.vibratoType = 1;
    pad.vibratoDepth = 4;
    pad.vibratoRate = 60;

    XmInstrument drums;  // two samples by note, a map entry with no sample, a finishing envelope
    drums.samples = {decayingNoise(), squareShot()};
    for (int note = 48; note < 96; note++) drums.noteSampleMap[size_t(note)] = 1;
    for (int note = 88; note < 96; note++) drums.noteSampleMap[size_t(note)] = 20;
    drums.volumeEnvelope = envelope({{0, 64}, {4, 32}, {30, 0}}, 0, 0, 0, envelopeOn);
    drums.fadeout = 0x1000;
    drums.vibratoType = 2;
    drums.vibratoSweep = 5;
    drums.vibratoDepth = 6;
    drums.vibratoRate = 20;

    XmInstrument bell;  // sustain point on the loop end, a vertical panning step, ramp-up vibrato
    bell.samples = {squareFromZero()};
    bell.volumeEnvelope = envelope({{0, 0}, {3, 64}, {12, 30}, {24, 50}}, 3, 1, 3,
                                   envelopeOn | envelopeSustain | envelopeLoop);
    bell.panningEnvelope =
        envelope({{0, 0}, {6, 0}, {6, 64}, {30, 32}}, 1, 0, 0, envelopeOn | envelopeSustain);
    bell.fadeout = 0x80;
    bell.vibratoType = 3;
    bell.vibratoDepth = 15;
    bell.vibratoRate = 255;

    XmInstrument empty;  // no samples at all
    empty.vibratoType = 7;

    XmInstrument buzz;  // forward below note 48, ping-pong from there
    buzz.samples = {tinyLoop(1), tinyLoop(2)};
    for (int note = 48; note < 96; note++) buzz.noteSampleMap[size_t(note)] = 1;
    return {lead, pad, drums, bell, empty, buzz};
}

// ---- patterns ----

struct Command {
    uint8_t effect;
    uint8_t param;
};

// Every main command with a parameter and with 0 (the memory), including the numbers without
// an action; the flow commands (B, D, F, E6x, EEx) are placed by hand instead.
const Command mainCommands[] = {
    {0x00, 0x37}, {0x00, 0x00}, {0x01, 0x08}, {0x01, 0x00}, {0x02, 0x0C}, {0x02, 0x00},
    {0x03, 0x10}, {0x03, 0x00}, {0x04, 0x48}, {0x04, 0x00}, {0x04, 0xF0}, {0x05, 0x04},
    {0x05, 0x40}, {0x06, 0x20}, {0x06, 0x03}, {0x07, 0x5A}, {0x07, 0x00}, {0x08, 0x30},
    {0x08, 0xD0}, {0x09, 0x04}, {0x09, 0x00}, {0x09, 0x40}, {0x0A, 0x0F}, {0x0A, 0x30},
    {0x0A, 0x00}, {0x0C, 0x20}, {0x0C, 0x50}, {0x10, 0x30}, {0x10, 0x50}, {0x11, 0x02},
    {0x11, 0x20}, {0x11, 0x00}, {0x14, 0x00}, {0x15, 0x10}, {0x15, 0x50}, {0x19, 0x0F},
    {0x19, 0x40}, {0x19, 0x00}, {0x1B, 0x13}, {0x1B, 0x32}, {0x1B, 0x52}, {0x1B, 0x63},
    {0x1B, 0x72}, {0x1B, 0x93}, {0x1B, 0xB2}, {0x1B, 0xD3}, {0x1B, 0xE2}, {0x1B, 0xF3},
    {0x1B, 0x02}, {0x1B, 0x00}, {0x1D, 0x21}, {0x1D, 0x00}, {0x1D, 0x10}, {0x21, 0x13},
    {0x21, 0x24}, {0x21, 0x10}, {0x21, 0x20}, {0x21, 0x30}, {0x12, 0x44}, {0x16, 0x11},
    {0x1A, 0x22}, {0x22, 0x33}, {0x2A, 0x11},
};

const Command extendedCommands[] = {
    {0x0E, 0x13}, {0x0E, 0x10}, {0x0E, 0x25}, {0x0E, 0x20}, {0x0E, 0x31}, {0x0E, 0x41},
    {0x0E, 0x42}, {0x0E, 0x43}, {0x0E, 0x44}, {0x0E, 0x55}, {0x0E, 0x5C}, {0x0E, 0x71},
    {0x0E, 0x72}, {0x0E, 0x73}, {0x0E, 0x76}, {0x0E, 0x8C}, {0x0E, 0x92}, {0x0E, 0x90},
    {0x0E, 0xA3}, {0x0E, 0xA0}, {0x0E, 0xB4}, {0x0E, 0xB0}, {0x0E, 0xC2}, {0x0E, 0xC0},
    {0x0E, 0xD3}, {0x0E, 0xD0}, {0x0E, 0xD9}, {0x0E, 0xF1}, {0x0E, 0x00},
};

// Every kind of volume-column byte, with values at the edges of the set-volume range.
const uint8_t volumeBytes[] = {0x00, 0x10, 0x30, 0x50, 0x51, 0x63, 0x72, 0x84, 0x92, 0xA4,
                               0xB6, 0xB0, 0xC3, 0xCF, 0xD2, 0xE3, 0xF4, 0xF0, 0x0F, 0x00};

// Mostly empty cells with notes (the extremes of the range now and then), key-offs, instrument
// numbers including 0 and one past the last, and the commands and volume bytes taken in turn.
XmPattern generatedPattern(uint16_t rowCount, uint16_t channelCount, Lcg& random,
                           const std::vector<Command>& commands, size_t& nextCommand) {
    static const uint8_t instrumentChoices[] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 6, 0, 0, 9};
    XmPattern pattern;
    pattern.rowCount = rowCount;
    pattern.rows.resize(rowCount);
    for (uint16_t row = 0; row < rowCount; row++) {
        for (uint16_t channel = 0; channel < channelCount; channel++) {
            XmCell cell;
            uint32_t roll = random.next(16);
            if (roll < 4) {
                cell.note = uint8_t(25 + random.next(60));
                if (random.next(20) == 0) cell.note = random.next(2) ? 1 : 96;
                cell.instrument = instrumentChoices[random.next(sizeof instrumentChoices)];
            } else if (roll == 4) {
                cell.note = 97;
            }
            if (random.next(3) == 0) cell.volume = volumeBytes[random.next(sizeof volumeBytes)];
            if (random.next(4) != 0) {
                const Command& command = commands[nextCommand++ % commands.size()];
                cell.effect = command.effect;
                cell.param = command.param;
            }
            pattern.rows[row].push_back(cell);
        }
    }
    return pattern;
}

void place(XmPattern& pattern, uint16_t row, uint16_t channel, uint8_t effect, uint8_t param) {
    pattern.rows[row][channel].effect = effect;
    pattern.rows[row][channel].param = param;
}

// Four patterns in the order 0 1 2 1 3, looped from position 1, with speed and tempo changes, a
// pattern loop, a pattern delay, breaks (to a row the next pattern lacks, and past row 63) and
// position jumps (one together with a break on the same row).
XmModule everyEffectModule(bool linearPeriods) {
    constexpr uint16_t channelCount = 8;
    XmModule module;
    module.channelCount = channelCount;
    module.flags = linearPeriods ? 1 : 0;
    module.speed = 6;
    module.bpm = 125;
    module.orders = {0, 1, 2, 1, 3};
    module.restartPosition = 1;
    module.instruments = effectInstruments();

    std::vector<Command> main(std::begin(mainCommands), std::end(mainCommands));
    std::vector<Command> mixed = main;
    mixed.insert(mixed.end(), std::begin(extendedCommands), std::end(extendedCommands));
    Lcg random{2024};
    size_t nextMain = 0, nextMixed = 0;
    XmPattern first = generatedPattern(64, channelCount, random, main, nextMain);
    XmPattern second = generatedPattern(32, channelCount, random, mixed, nextMixed);
    XmPattern third = generatedPattern(48, channelCount, random, main, nextMain);
    XmPattern fourth = generatedPattern(64, channelCount, random, mixed, nextMixed);

    place(first, 16, 7, 0x0F, 0x03);  // speed 3
    place(first, 32, 7, 0x0F, 0x9A);  // tempo 154
    place(first, 48, 7, 0x0F, 0x06);
    place(first, 50, 7, 0x0F, 0x20);  // the slowest tempo
    place(first, 52, 7, 0x0F, 0x7D);
    place(first, 63, 7, 0x0D, 0x45);   // row 45 of a 32-row pattern: the entry after it
    place(second, 4, 6, 0x0E, 0x60);   // loop start
    place(second, 7, 6, 0x0E, 0x62);   // twice more
    place(second, 10, 7, 0x0E, 0xE2);  // row lasts three times
    place(second, 31, 7, 0x0D, 0x05);  // next pattern from row 5
    place(third, 40, 7, 0x0B, 0x04);   // on to the last order entry
    place(fourth, 20, 7, 0x0F, 0x00);  // speed 0 for one row: a row every tick
    place(fourth, 21, 7, 0x0F, 0x05);
    place(fourth, 30, 7, 0x0D, 0x99);  // a row past the pattern: row 0
    place(fourth, 63, 6, 0x0B, 0x02);  // jump and break on one row: order 2, row 10
    place(fourth, 63, 7, 0x0D, 0x10);
    module.patterns = {first, second, third, fourth};
    return module;
}

std::vector<uint8_t> embeddedSongImage() {
    return std::vector<uint8_t>(embeddedModule, embeddedModule + embeddedModuleLength);
}

struct Rendered {
    uint64_t pcm;     // checksum of every block's 16-bit frames, left then right
    uint64_t stamps;  // checksum of every block's time stamp: time, row, order position
    int32_t peak;     // largest magnitude of any value: the render is not silence
};

// As xmrender renders: the rate set, the song loaded and reset, then blocks one after another.
Rendered render(const std::vector<uint8_t>& image, int32_t rate, int32_t blockTotal) {
    Rendered rendered{};
    setOutputRate(rate);
    XmSongPtr song = loadXmSong(image);
    if (!song) return rendered;
    resetPlayback(song.get());
    allocateRing();
    Checksum pcm, stamps;
    for (int32_t n = 0; n < blockTotal; n++) {
        int32_t block = writeIndex;
        renderBlock();
        const int16_t* frames = pcmRing + int64_t(block) * blockFrames * 2;
        for (int32_t i = 0; i < blockFrames * 2; i++) {
            pcm.add16(uint16_t(frames[i]));
            int32_t magnitude = frames[i] < 0 ? -int32_t(frames[i]) : frames[i];
            if (magnitude > rendered.peak) rendered.peak = magnitude;
        }
        const TimeStamp& stamp = timeStamps[block];
        stamps.add32(uint32_t(stamp.timeMs.load()));
        stamps.addByte(stamp.row);
        stamps.addByte(stamp.orderPosition);
    }
    releaseRing(true);
    currentSong = nullptr;
    rendered.pcm = pcm.value;
    rendered.stamps = stamps.value;
    return rendered;
}

TEST(GoldenRender, WholeSongsRenderAsRecorded) {
    // clang-format off
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        int32_t rate;
        int32_t blocks;  // about 20 ms each
        uint64_t pcm;
        uint64_t stamps;
    } cases[] = {
        {"embedded song", embeddedSongImage(), 44100, 3000, 0x54bc96ef689d1828u, 0xadd060b94cb15514u},
        {"every effect, linear periods", writeXm(everyEffectModule(true)), 44100, 2000,
         0xc8fb6837ae81a43du, 0xfd844fabdf9388fcu},
        {"every effect, Amiga periods", writeXm(everyEffectModule(false)), 48000, 2000,
         0x9914f73260d5c97au, 0x2688ecd858678f54u},
    };
    // clang-format on
    for (const Case& c : cases) {
        Rendered rendered = render(c.image, c.rate, c.blocks);
        ASSERT_GT(rendered.peak, 1000) << c.name << ": the fixture must sound (or failed to load)";
        char actual[80];
        std::snprintf(actual, sizeof actual, "pcm 0x%016llx, stamps 0x%016llx",
                      (unsigned long long)rendered.pcm, (unsigned long long)rendered.stamps);
        EXPECT_EQ(rendered.pcm, c.pcm) << c.name << ": " << actual;
        EXPECT_EQ(rendered.stamps, c.stamps) << c.name << ": " << actual;
    }
}

}  // namespace
