// make_fuzz_seeds DIRECTORY: writes the fuzzers' seed modules with the test XM writer. Small on
// purpose (a fuzzer mutates small inputs fast) and fast to play: speed 2 at 250 BPM gives two
// ticks per rendered block, so the harness's 64 blocks reach the pattern's last row. Between
// them they use every effect command and extended command, the volume column, both frequency
// tables, envelopes with sustain and loops, both loop kinds, 8- and 16-bit data, odd lengths,
// empty and missing patterns and instruments, and jumps across the order table. Every seed
// must load, or the generator fails.
// Depends on: tests/support/xm_writer, player (xm_loader).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "player/xm_loader.h"
#include "tests/support/xm_writer.h"

namespace {

constexpr int channelCount = 4;
constexpr int seedRows = 32;
constexpr uint8_t keyOff = 97;

// Parameters that reach both nibbles, zero (the effect's memory), and the extremes.
constexpr uint8_t parameters[] = {0x37, 0xF2, 0x00, 0x9A, 0x1F, 0xE3, 0x0F, 0x41, 0xFF, 0x80, 0x05};
// Volume-column bytes of every kind: set volume, slides, fine slides, vibrato, panning, porta.
constexpr uint8_t volumeBytes[] = {0x10, 0x30, 0x50, 0x63, 0x72, 0x84, 0x95,
                                   0xA3, 0xB7, 0xC8, 0xD2, 0xE5, 0xF4, 0x00};

std::vector<int32_t> sawWave(int frames, int32_t amplitude) {
    std::vector<int32_t> pcm;
    for (int i = 0; i < frames; ++i) pcm.push_back(-amplitude + 2 * amplitude * i / frames);
    return pcm;
}

// Three instruments: a looping 8-bit one with both envelopes, auto-vibrato and a fade-out and two
// samples split across the keyboard; a 16-bit ping-pong one; a one-shot 8-bit one, odd length.
std::vector<XmInstrument> seedInstruments() {
    XmInstrument looping;
    for (int note = 48; note < 96; ++note) looping.noteSampleMap[size_t(note)] = 1;
    looping.volumeEnvelope = {.points = {{0, 0}, {4, 64}, {10, 40}, {20, 48}, {40, 0}},
                              .sustainPoint = 2,
                              .loopStart = 2,
                              .loopEnd = 3,
                              .flags = 7};
    looping.panningEnvelope = {.points = {{0, 0}, {8, 64}, {16, 32}},
                               .sustainPoint = 1,
                               .loopStart = 0,
                               .loopEnd = 2,
                               .flags = 5};
    looping.vibratoType = 2;
    looping.vibratoSweep = 8;
    looping.vibratoDepth = 6;
    looping.vibratoRate = 20;
    looping.fadeout = 0x0800;
    looping.samples = {
        {.pcm = sawWave(48, 100),
         .loopBits = 1,
         .loopStart = 16,
         .loopLength = 32,
         .finetune = -16},
        {.pcm = sawWave(20, 60),
         .loopBits = 1,
         .loopStart = 0,
         .loopLength = 20,
         .volume = 40,
         .panning = 200,
         .relativeNote = 12},
    };
    XmInstrument pingPong;
    pingPong.volumeEnvelope = {.points = {{0, 64}, {30, 20}}, .flags = 1};
    pingPong.fadeout = 0x0FFF;
    pingPong.samples = {{.pcm = sawWave(40, 20000),
                         .sixteenBit = true,
                         .loopBits = 2,
                         .loopStart = 10,
                         .loopLength = 30,
                         .finetune = 37,
                         .panning = 40,
                         .relativeNote = -5}};
    XmInstrument oneShot;
    oneShot.vibratoType = 1;
    oneShot.vibratoDepth = 15;
    oneShot.vibratoRate = 63;
    oneShot.samples = {{.pcm = sawWave(33, 127), .volume = 50, .relativeNote = 7}};
    return {looping, pingPong, oneShot};
}

XmModule seedModule() {
    XmModule module;
    module.channelCount = channelCount;
    module.speed = 2;
    module.bpm = 250;
    module.instruments = seedInstruments();
    return module;
}

// A pattern whose cells all carry `effect`, with notes, instruments, key-offs and parameters
// spread so that each channel meets the effect with and without a note and with a zero parameter.
XmPattern effectPattern(uint8_t effect, bool extended, uint8_t extendedCommand) {
    XmPattern pattern{.rowCount = seedRows};
    for (int row = 0; row < seedRows; ++row) {
        std::vector<XmCell> cells;
        for (int channel = 0; channel < channelCount; ++channel) {
            XmCell cell;
            if ((row + channel) % 3 == 0) {
                cell.note = uint8_t(13 + (row * 7 + channel * 11) % 84);
                cell.instrument = uint8_t(1 + (row + channel) % 3);
            } else if ((row * channel) % 7 == 6) {
                cell.note = keyOff;
            }
            const uint8_t parameter =
                parameters[size_t(row * channelCount + channel) % std::size(parameters)];
            cell.effect = effect;
            cell.param = extended ? uint8_t(extendedCommand << 4 | (parameter & 0x0F)) : parameter;
            if (row % 4 == 3)
                cell.volume = volumeBytes[size_t(row + channel) % std::size(volumeBytes)];
            cells.push_back(cell);
        }
        pattern.rows.push_back(cells);
    }
    return pattern;
}

struct Seed {
    std::string name;  // file name without extension
    XmModule module;
};

// The seed module playing one pattern of `effect` (with the extended command, for 0x0E).
Seed effectSeed(const char* nameFormat, unsigned number, uint8_t effect, bool extended,
                uint8_t extendedCommand, uint16_t flags) {
    XmModule module = seedModule();
    module.flags = flags;
    module.patterns = {effectPattern(effect, extended, extendedCommand)};
    char name[32];
    std::snprintf(name, sizeof name, nameFormat, number);
    return {name, module};
}

std::vector<Seed> makeSeeds() {
    constexpr uint16_t linearTable = 1, amigaTable = 0;
    std::vector<Seed> seeds;
    // Every main command; position jump and pattern break get a song of several orders to move in.
    for (uint8_t effect = 0; effect <= 0x21; ++effect) {
        seeds.push_back(effectSeed("effect-%02x", effect, effect, false, 0, linearTable));
        if (effect == 0x0B || effect == 0x0D) {
            seeds.back().module.patterns.push_back(effectPattern(0, false, 0));
            seeds.back().module.orders = {0, 1, 0, 1};
        }
    }
    for (uint8_t command = 0; command < 16; ++command)
        seeds.push_back(effectSeed("extended-e%x", command, 0x0E, true, command, linearTable));
    // The Amiga frequency table with the commands that move the period.
    for (uint8_t effect : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x21})
        seeds.push_back(effectSeed("amiga-%02x", effect, effect, false, 0, amigaTable));

    // Unpacked cells; all 32 channels; orders naming patterns the file lacks, an empty pattern,
    // an instrument without samples and a restart position.
    XmModule unpacked = seedModule();
    unpacked.patterns = {effectPattern(0x04, false, 0)};
    unpacked.patterns[0].packing = XmPacking::unpacked;
    seeds.push_back({"unpacked", unpacked});

    XmModule wide = seedModule();
    wide.channelCount = 32;
    wide.patterns = {{.rowCount = 8}};
    for (int row = 0; row < 8; ++row) {
        std::vector<XmCell> cells;
        for (int channel = 0; channel < 32; ++channel)
            cells.push_back({uint8_t(1 + (row * 32 + channel) % 96), uint8_t(1 + channel % 3), 0,
                             uint8_t(channel % 16),
                             parameters[size_t(channel) % std::size(parameters)]});
        wide.patterns[0].rows.push_back(cells);
    }
    seeds.push_back({"channels-32", wide});

    XmModule sparse = seedModule();
    sparse.patterns = {{.rowCount = 16, .packing = XmPacking::noData},
                       effectPattern(0x0A, false, 0)};
    sparse.orders = {1, 0, 3, 1};
    sparse.restartPosition = 2;
    sparse.instruments.insert(sparse.instruments.begin() + 1, XmInstrument{.headerSize = 40});
    seeds.push_back({"sparse", sparse});

    // All 16 sample slots of an instrument, and notes mapped past them.
    XmModule slots = seedModule();
    XmInstrument& full = slots.instruments[2];
    full.samples.assign(16, full.samples[0]);
    for (size_t note = 0; note < 96; ++note) full.noteSampleMap[note] = uint8_t(note % 18);
    slots.patterns = {effectPattern(0x09, false, 0)};
    seeds.push_back({"sample-slots", slots});
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
        return 2;
    }
    for (const Seed& seed : makeSeeds()) {
        const std::vector<uint8_t> image = writeXm(seed.module);
        if (!loadXmSong(image)) {
            std::fprintf(stderr, "make_fuzz_seeds: %s does not load: %s\n", seed.name.c_str(),
                         lastLoadError());
            return 1;
        }
        const std::string path = std::string(argv[1]) + "/" + seed.name + ".xm";
        FILE* file = std::fopen(path.c_str(), "wb");
        bool written = file && std::fwrite(image.data(), 1, image.size(), file) == image.size();
        if (file) written = std::fclose(file) == 0 && written;
        if (!written) {
            std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
