// Builds XM module images in memory from plain structs, for tests, and loads them as a Song.
// Provides: XmCell, XmPattern, XmEnvelope, XmSample, XmInstrument, XmModule, XmLayout, writeXm,
// patchU8/U16/U32, loadXmImage, loadXmSong, XmSongPtr. Depends on: player (memory_file,
// module_stream, xm_loader).
//
// Every field has a sound default, so a case states only what it is about:
//
//     XmModule module;                                // 4 channels, one order (pattern 0)
//     module.patterns = {{.rows = {{{49, 1, 0, 0x0C, 40}}}}};   // C-4, instrument 1, volume 40
//     module.instruments = {{.samples = {{.pcm = {0, 64, 127, -128}}}}};
//     XmSongPtr song = loadXmSong(writeXm(module));
//
// Counts and sizes are taken from the vectors unless an override is set; overrides write the
// stated value into the field and leave the data as given, which is how malformed files are made.
// writeXm never allocates more than the data it is given (oversized header sizes are written
// into the field only). Truncate an image with image.resize(n); patch fields with patchU8/16/32
// at the offsets XmLayout reports (file header fields at their XM offsets: 60 header size,
// 64 song length, 68 channels, 70 patterns, 72 instruments, 78 BPM).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "player/song.h"

// The structs are meant for designated initializers that name only the fields a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

// One pattern cell as the file holds it.
struct XmCell {
    uint8_t note = 0;        // 0 none, 1..96, 97 key off (any byte may be written)
    uint8_t instrument = 0;  // 0 none, 1..128
    uint8_t volume = 0;      // volume-column byte
    uint8_t effect = 0;      // effect number
    uint8_t param = 0;       // effect parameter
};

// How a pattern's cells are written.
enum class XmPacking {
    packed,  // each cell a mask byte (bit 7 set, bits 0..4 for the fields present), then the fields
    unpacked,  // each cell five plain bytes (a note byte with bit 7 set is then read as a mask)
    noData,    // packed size 0 and no cell data at all (an empty pattern)
};

struct XmPattern {
    uint16_t rowCount = 64;                 // rows field
    std::vector<std::vector<XmCell>> rows;  // rows[r][c]; missing rows and channels are empty cells
    XmPacking packing = XmPacking::packed;
    std::optional<std::vector<uint8_t>> rawData;  // cell data written verbatim instead of rows
    std::optional<uint16_t> packedSize;           // packed-size field; default the bytes written
    uint32_t headerLength = 9;  // pattern header length field (not used by the loader)
};

struct XmEnvelope {
    std::vector<std::array<uint16_t, 2>> points;  // (x tick, y value), at most 12 written
    std::optional<uint8_t> pointCount;            // point-count field; default points.size()
    uint8_t sustainPoint = 0;
    uint8_t loopStart = 0;
    uint8_t loopEnd = 0;
    uint8_t flags = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
};

struct XmSample {
    std::vector<int32_t> pcm;  // plain frame values (8-bit: -128..127, 16-bit: -32768..32767);
                               // the writer delta-codes them, keeping the low 8 or 16 bits
    bool sixteenBit = false;   // type bit 4
    uint8_t loopBits = 0;      // type bits 0 (forward) and 1 (ping-pong)
    uint32_t loopStart = 0;    // frames; written as bytes (x2 for 16-bit)
    uint32_t loopLength = 0;   // frames; written as bytes (x2 for 16-bit)
    uint8_t volume = 64;
    int8_t finetune = 0;
    uint8_t panning = 128;
    int8_t relativeNote = 0;
    std::optional<uint8_t> typeByte;          // whole type byte, replacing sixteenBit and loopBits
    std::optional<uint32_t> lengthBytes;      // length field; default the coded pcm's byte size
    std::optional<uint32_t> loopStartBytes;   // loop-start field, replacing loopStart
    std::optional<uint32_t> loopLengthBytes;  // loop-length field, replacing loopLength
    std::vector<uint8_t> extraData;           // bytes written right after the coded pcm
};

struct XmInstrument {
    std::optional<uint32_t> headerSize;  // S; default 263. The written header is padded
                                         // (with headerPadByte) or cut to S bytes
    uint8_t headerPadByte = 0;
    std::optional<uint16_t> sampleCount;      // sample-count field; default samples.size()
    std::array<uint8_t, 96> noteSampleMap{};  // sample slot per note
    XmEnvelope volumeEnvelope;
    XmEnvelope panningEnvelope;
    uint8_t vibratoType = 0;
    uint8_t vibratoSweep = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoRate = 0;
    uint16_t fadeout = 0;           // as in the file (the loader doubles it)
    std::vector<XmSample> samples;  // headers then data, in this order
};

struct XmModule {
    std::string id = "Extended Module: ";  // first 17 bytes (cut or zero-padded to 17)
    uint32_t headerSize = 276;             // H: patterns start at 60 + H (image padded or cut
                                           // there; above 65536 the field alone is written)
    std::optional<uint16_t> songLength;    // default orders.size()
    uint16_t restartPosition = 0;
    uint16_t channelCount = 4;
    std::optional<uint16_t> patternCount;     // default patterns.size()
    std::optional<uint16_t> instrumentCount;  // default instruments.size()
    uint16_t flags = 1;                       // bit 0 linear frequency table
    uint16_t speed = 6;                       // ticks per row
    uint16_t bpm = 125;
    std::vector<uint8_t> orders = {0};      // order table, at most 256 written
    std::vector<XmPattern> patterns;        // all written, whatever patternCount says
    std::vector<XmInstrument> instruments;  // all written, whatever instrumentCount says
};

// Where writeXm put each section, for truncating and patching.
struct XmLayout {
    size_t patternsStart = 0;              // 60 + H, or the header's end if H is oversized
    std::vector<size_t> patternStarts;     // each pattern header
    std::vector<size_t> instrumentStarts;  // each instrument header
    std::vector<std::vector<size_t>> sampleHeaderStarts;  // [instrument][sample]
    std::vector<std::vector<size_t>> sampleDataStarts;    // [instrument][sample]
    size_t end = 0;                                       // image size
};

std::vector<uint8_t> writeXm(const XmModule& module, XmLayout* layout = nullptr);

// Overwrite little-endian values in an image, growing it with zeros if needed.
void patchU8(std::vector<uint8_t>& image, size_t offset, uint8_t value);
void patchU16(std::vector<uint8_t>& image, size_t offset, uint16_t value);
void patchU32(std::vector<uint8_t>& image, size_t offset, uint32_t value);

// Registers the memory-file callbacks over image and runs createSong. The image only has to
// live during the call. Null when the load fails (lastLoadError says why).
Song* loadXmImage(const std::vector<uint8_t>& image, SampleSource sampleSource = nullptr);

struct XmSongDeleter {
    void operator()(Song* song) const;  // freeSong
};
using XmSongPtr = std::unique_ptr<Song, XmSongDeleter>;

// loadXmImage with the song released when the pointer goes.
XmSongPtr loadXmSong(const std::vector<uint8_t>& image, SampleSource sampleSource = nullptr);
