// Builds XM module images in memory for tests, and loads them through the memory file.
#include "tests/support/xm_writer.h"

#include <algorithm>

#include "player/memory_file.h"
#include "player/module_stream.h"
#include "player/xm_loader.h"

namespace {

// Header sizes beyond this go into the field only, so a test of an absurd size stays small.
constexpr uint32_t largestPaddedHeader = 65536;

// Values are cut to their low bytes. putU16 and putU32 write little-endian, so putU32 of
// 0x01020304 appends 04 03 02 01.
void putU8(std::vector<uint8_t>& out, uint32_t value) { out.push_back(uint8_t(value)); }

void putU16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

// Always writes exactly size bytes: longer text is cut and shorter text is zero-padded.
void putText(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? uint8_t(text[i]) : 0);
}

// The cell as the loader should see it, in the pattern's packing.
void putCell(std::vector<uint8_t>& out, const XmCell& cell, XmPacking packing) {
    const uint8_t fields[5] = {cell.note, cell.instrument, cell.volume, cell.effect, cell.param};
    if (packing == XmPacking::unpacked) {
        out.insert(out.end(), fields, fields + 5);
        return;
    }
    // Bit i is set for each nonzero field, in note, instrument, volume, effect, param order; note
    // 49 with effect 0x0C and param 40 gives 0x80|0x01|0x08|0x10 = 0x99, followed by 49, 0x0C, 40.
    // An all-zero cell is the single byte 0x80.
    uint8_t mask = 0x80;
    for (int i = 0; i < 5; ++i)
        if (fields[i]) mask |= uint8_t(1 << i);
    out.push_back(mask);
    for (int i = 0; i < 5; ++i)
        if (fields[i]) out.push_back(fields[i]);
}

void putPattern(std::vector<uint8_t>& out, const XmPattern& pattern, uint16_t channelCount) {
    std::vector<uint8_t> data;
    // rawData takes precedence over rows and packing; noData writes no cell bytes, so the
    // packed-size field defaults to 0.
    if (pattern.rawData) {
        data = *pattern.rawData;
    } else if (pattern.packing != XmPacking::noData) {
        const XmCell empty;
        // Cells are written over rowCount and channelCount, not over the vectors' sizes: missing
        // entries become empty cells, and surplus rows or channels are dropped.
        for (uint32_t row = 0; row < pattern.rowCount; ++row)
            for (uint32_t channel = 0; channel < channelCount; ++channel) {
                const bool present =
                    row < pattern.rows.size() && channel < pattern.rows[row].size();
                putCell(data, present ? pattern.rows[row][channel] : empty, pattern.packing);
            }
    }
    putU32(out, pattern.headerLength);
    putU8(out, 0);  // packing type
    putU16(out, pattern.rowCount);
    // The packed size defaults to the bytes actually written, so an override can disagree with the
    // data that follows.
    putU16(out, pattern.packedSize ? *pattern.packedSize : uint16_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

void putEnvelopePoints(std::vector<uint8_t>& out, const XmEnvelope& envelope) {
    // Always 12 points of 4 bytes, 48 bytes per envelope; missing points are zero and points past
    // 12 are dropped.
    for (size_t i = 0; i < 12; ++i) {
        const bool present = i < envelope.points.size();
        putU16(out, present ? envelope.points[i][0] : 0);
        putU16(out, present ? envelope.points[i][1] : 0);
    }
}

// The default is capped at 12 to match the points written; an override may claim more.
uint8_t pointCountOf(const XmEnvelope& envelope) {
    return envelope.pointCount ? *envelope.pointCount
                               : uint8_t(std::min<size_t>(envelope.points.size(), 12));
}

// Delta-coded little-endian PCM of the sample's width.
std::vector<uint8_t> codedPcm(const XmSample& sample) {
    std::vector<uint8_t> coded;
    int32_t previous = 0;
    for (int32_t value : sample.pcm) {
        // Unsigned subtraction wraps, so the kept low bits are exact; 8-bit values 0, 64, 127,
        // -128 code as 0x00, 0x40, 0x3F, 0x01.
        const uint32_t delta = uint32_t(value) - uint32_t(previous);
        if (sample.sixteenBit) putU16(coded, delta);
        else putU8(coded, delta);
        previous = value;
    }
    return coded;
}

void putSampleHeader(std::vector<uint8_t>& out, const XmSample& sample, size_t codedBytes) {
    // Loop fields are converted from frames to bytes, so a 16-bit loop start of 100 frames is
    // written as 200; the length already comes in bytes from the coded pcm.
    const uint32_t bytesPerFrame = sample.sixteenBit ? 2 : 1;
    putU32(out, sample.lengthBytes ? *sample.lengthBytes : uint32_t(codedBytes));
    putU32(out, sample.loopStartBytes ? *sample.loopStartBytes : sample.loopStart * bytesPerFrame);
    putU32(out,
           sample.loopLengthBytes ? *sample.loopLengthBytes : sample.loopLength * bytesPerFrame);
    putU8(out, sample.volume);
    putU8(out, uint8_t(sample.finetune));
    // The default keeps only loopBits' low two bits and adds 0x10 for 16-bit, so forward looping
    // on 16-bit data gives 0x11.
    putU8(out, sample.typeByte ? *sample.typeByte
                               : uint8_t((sample.loopBits & 3) | (sample.sixteenBit ? 0x10 : 0)));
    putU8(out, sample.panning);
    putU8(out, uint8_t(sample.relativeNote));
    putU8(out, 0);  // reserved
    // The 22 name bytes complete the 40-byte header that putInstrument states in the
    // sample-header-size field.
    putText(out, "", 22);
}

void putInstrument(std::vector<uint8_t>& out, const XmInstrument& instrument, XmLayout* layout) {
    // The header is built apart so it can be padded or cut to headerSize; its fields through
    // fadeout take 241 bytes, so the default 263 adds 22 bytes of headerPadByte.
    const uint32_t headerSize = instrument.headerSize ? *instrument.headerSize : 263;
    std::vector<uint8_t> header;
    putU32(header, headerSize);
    putText(header, "", 22);  // name
    putU8(header, 0);         // type
    putU16(header,
           instrument.sampleCount ? *instrument.sampleCount : uint16_t(instrument.samples.size()));
    putU32(header, 40);  // sample header size
    header.insert(header.end(), instrument.noteSampleMap.begin(), instrument.noteSampleMap.end());
    putEnvelopePoints(header, instrument.volumeEnvelope);
    putEnvelopePoints(header, instrument.panningEnvelope);
    const XmEnvelope& volume = instrument.volumeEnvelope;
    const XmEnvelope& panning = instrument.panningEnvelope;
    for (uint8_t byte : {pointCountOf(volume), pointCountOf(panning), volume.sustainPoint,
                         volume.loopStart, volume.loopEnd, panning.sustainPoint, panning.loopStart,
                         panning.loopEnd, volume.flags, panning.flags, instrument.vibratoType,
                         instrument.vibratoSweep, instrument.vibratoDepth, instrument.vibratoRate})
        putU8(header, byte);
    putU16(header, instrument.fadeout);
    // A size below 241 cuts fields off the end; one above largestPaddedHeader appears only in the
    // size field, leaving the 241 bytes unpadded.
    if (headerSize <= largestPaddedHeader) header.resize(headerSize, instrument.headerPadByte);
    out.insert(out.end(), header.begin(), header.end());

    // All sample headers come first, then all data, with each sample's extraData right after its
    // coded pcm; the pcm is coded up front because each header's length defaults to its size.
    std::vector<std::vector<uint8_t>> coded;
    std::vector<size_t> headerStarts, dataStarts;
    for (const XmSample& sample : instrument.samples) {
        coded.push_back(codedPcm(sample));
        headerStarts.push_back(out.size());
        putSampleHeader(out, sample, coded.back().size());
    }
    for (size_t j = 0; j < instrument.samples.size(); ++j) {
        dataStarts.push_back(out.size());
        out.insert(out.end(), coded[j].begin(), coded[j].end());
        out.insert(out.end(), instrument.samples[j].extraData.begin(),
                   instrument.samples[j].extraData.end());
    }
    // One entry is added per instrument even with no samples, so the indices line up with
    // instrumentStarts.
    if (layout) {
        layout->sampleHeaderStarts.push_back(headerStarts);
        layout->sampleDataStarts.push_back(dataStarts);
    }
}

}  // namespace

std::vector<uint8_t> writeXm(const XmModule& module, XmLayout* layout) {
    XmLayout local;
    // An existing layout is cleared first so offsets from an earlier call do not remain; without
    // one, a local layout absorbs the offsets.
    XmLayout& where = layout ? *layout : local;
    where = {};
    std::vector<uint8_t> out;
    // Id, name, the 0x1A byte, tracker name and version fill 17+20+1+20+2 = 60 bytes, placing the
    // header-size field at 60.
    putText(out, module.id, 17);
    putText(out, "lantern test", 20);
    putU8(out, 0x1A);
    putText(out, "xm_writer", 20);
    putU16(out, 0x0104);
    putU32(out, module.headerSize);
    putU16(out, module.songLength ? *module.songLength
                                  : uint16_t(std::min<size_t>(module.orders.size(), 256)));
    putU16(out, module.restartPosition);
    putU16(out, module.channelCount);
    putU16(out, module.patternCount ? *module.patternCount : uint16_t(module.patterns.size()));
    putU16(out,
           module.instrumentCount ? *module.instrumentCount : uint16_t(module.instruments.size()));
    putU16(out, module.flags);
    putU16(out, module.speed);
    putU16(out, module.bpm);
    // Always 256 bytes, zero past orders.size(); the fields from header size through this table
    // take 20 + 256 = 276 bytes, which is why the default H adds no padding.
    for (size_t i = 0; i < 256; ++i) putU8(out, i < module.orders.size() ? module.orders[i] : 0);
    // Pads or cuts at 60 + H, so an H of 20 cuts the whole order table away.
    if (module.headerSize <= largestPaddedHeader) out.resize(60 + size_t(module.headerSize), 0);

    where.patternsStart = out.size();
    for (const XmPattern& pattern : module.patterns) {
        where.patternStarts.push_back(out.size());
        putPattern(out, pattern, module.channelCount);
    }
    for (const XmInstrument& instrument : module.instruments) {
        where.instrumentStarts.push_back(out.size());
        putInstrument(out, instrument, &where);
    }
    where.end = out.size();
    return out;
}

void patchU8(std::vector<uint8_t>& image, size_t offset, uint8_t value) {
    // A patch past the end grows the image with zeros, so patching can also extend a truncated
    // image.
    if (image.size() < offset + 1) image.resize(offset + 1, 0);
    image[offset] = value;
}

void patchU16(std::vector<uint8_t>& image, size_t offset, uint16_t value) {
    patchU8(image, offset, uint8_t(value));
    patchU8(image, offset + 1, uint8_t(value >> 8));
}

// Two 16-bit patches in little-endian order, so 0x00010002 at offset 60 writes 02 00 01 00.
void patchU32(std::vector<uint8_t>& image, size_t offset, uint32_t value) {
    patchU16(image, offset, uint16_t(value));
    patchU16(image, offset + 2, uint16_t(value >> 16));
}

Song* loadXmImage(const std::vector<uint8_t>& image, SampleSource sampleSource) {
    registerFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek,
                          memoryFileTell);
    setMemoryFileImage(image.data(), int32_t(image.size()));
    // createSong gets no path; the module it loads is whatever image was set just before.
    Song* song = createSong(nullptr, sampleSource);
    // Cleared whether or not the load succeeded.
    setMemoryFileImage(nullptr, 0);  // the image may go now
    return song;
}

void XmSongDeleter::operator()(Song* song) const { freeSong(song); }

XmSongPtr loadXmSong(const std::vector<uint8_t>& image, SampleSource sampleSource) {
    return XmSongPtr(loadXmImage(image, sampleSource));
}
