// Loading an XM module into a Song, and releasing it.
// Provides: createSong, loadXm, freeSong, lastLoadError. Depends on: module_stream (reads),
// song (the records), channel (the table's size), sequencer (playTick), audio_output
// (renderBusy, stopPlayback).
//
// The file is untrusted: every count is checked before it sizes an allocation, every read goes
// into a zeroed destination (a file that ends early loads as if padded with zeros), and the
// values the sequencer and mixer rely on are brought into range here, so that they check
// nothing while playing.
#include "player/xm_loader.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "player/audio_output.h"
#include "player/channel.h"
#include "player/sequencer.h"

// Header runs, envelope points and 16-bit frames are read straight into the records.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr char xmIdentification[] = "Extended Module: ";
constexpr int32_t sampleHeaderBytes = 40;
constexpr uint8_t fileKeyOffNote = 97;
// The sample header's type byte.
enum : uint8_t { fileForwardLoop = 0x01, filePingPongLoop = 0x02, fileSixteenBit = 0x10 };
constexpr int32_t guardFrames = 8;       // zero frames after every sample's data
constexpr int32_t bufferedBytes = 4096;  // pattern data read ahead

const char* loadError = "";  // why the last createSong failed; a static text

// One load in progress.
struct Load {
    Song* song;              // being filled
    ModuleStream* stream;    // the module file
    int64_t fileLength;      // bytes; reads never deliver beyond it
    int64_t allocatedBytes;  // heap taken for the song so far
};

bool fail(const char* reason) {
    loadError = reason;
    return false;
}

// Zeroed heap within the song's memory bound; null (with the reason set) when over it or out.
void* allocateZeroed(Load& load, int64_t bytes) {
    if (bytes > largestModuleBytes - load.allocatedBytes) {
        fail("module too large");
        return nullptr;
    }
    void* memory = std::calloc(1, size_t(bytes));
    if (!memory) {
        fail("out of memory");
        return nullptr;
    }
    load.allocatedBytes += bytes;
    return memory;
}

// Missing bytes at the end of the file leave the destination zeroed.
void readBytes(Load& load, void* destination, int32_t byteCount) {
    std::memset(destination, 0, size_t(byteCount));
    streamRead(destination, byteCount, load.stream);
}

uint32_t readU8(Load& load) {
    uint8_t value;
    readBytes(load, &value, 1);
    return value;
}

uint32_t readU16(Load& load) {
    uint8_t bytes[2];
    readBytes(load, bytes, 2);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8;
}

uint32_t readU32(Load& load) {
    uint8_t bytes[4];
    readBytes(load, bytes, 4);
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

int64_t position(Load& load) { return streamTell(load.stream); }

// Offsets come from 32-bit file fields and may point far past the end; there is nothing
// to read there, so the end of the file stands for them.
void seekTo(Load& load, int64_t offset) {
    if (offset > load.fileLength) offset = load.fileLength;
    if (offset < 0) offset = 0;
    streamSeek(load.stream, int32_t(offset), 0);
}

// Pattern data through a small buffer: unpacking reads a byte at a time.
struct CellReader {
    Load* load;        // whose stream is read
    int64_t start;     // file offset of the first cell byte
    int64_t consumed;  // bytes taken from the file so far
    int32_t filled;    // valid bytes in buffer
    int32_t next;      // next byte of buffer to hand out
    bool ended;        // the file has no more bytes: the rest reads as zeros
    uint8_t buffer[bufferedBytes];
};

uint8_t nextByte(CellReader& reader) {
    if (reader.next == reader.filled) {
        if (reader.ended) return 0;
        reader.filled = streamRead(reader.buffer, bufferedBytes, reader.load->stream);
        reader.next = 0;
        if (reader.filled <= 0) {
            reader.filled = 0;
            reader.ended = true;
            return 0;
        }
    }
    ++reader.consumed;
    return reader.buffer[reader.next++];
}

NoteCell readCell(CellReader& reader) {
    NoteCell cell{};
    const uint8_t first = nextByte(reader);
    if (first & 0x80) {
        if (first & 0x01) cell.note = nextByte(reader);
        if (first & 0x02) cell.instrument = nextByte(reader);
        if (first & 0x04) cell.volume = nextByte(reader);
        if (first & 0x08) cell.effect = nextByte(reader);
        if (first & 0x10) cell.param = nextByte(reader);
    } else {
        cell.note = first;
        cell.instrument = nextByte(reader);
        cell.volume = nextByte(reader);
        cell.effect = nextByte(reader);
        cell.param = nextByte(reader);
    }
    // The sequencer knows only notes 1..96 and key off.
    if (cell.note > fileKeyOffNote) cell.note = 0;
    else if (cell.note == fileKeyOffNote) cell.note = keyOffNote;
    if (cell.instrument > 128) cell.instrument = 0;
    return cell;
}

bool allocateCells(Load& load, Pattern& pattern) {
    const int64_t cellCount = int64_t(pattern.rowCount) * load.song->channelCount;
    // A pattern without cells is skipped by the sequencer; calloc(0) could give a pointer.
    if (cellCount == 0) return true;
    pattern.cells =
        static_cast<NoteCell*>(allocateZeroed(load, cellCount * int64_t(sizeof(NoteCell))));
    return pattern.cells != nullptr;
}

bool unpackStoredPatterns(Load& load, uint32_t storedPatternCount) {
    CellReader reader;
    for (uint32_t number = 0; number < storedPatternCount; ++number) {
        Pattern& pattern = load.song->patterns[number];
        readU32(load);  // header length: the cells follow the 9-byte header whatever it says
        readU8(load);   // packing type
        // Sanity: up to 65535 rows x 32 channels, held to the memory bound when allocated.
        pattern.rowCount = int32_t(readU16(load));
        const uint32_t packedBytes = readU16(load);
        if (!allocateCells(load, pattern)) return false;
        if (packedBytes == 0 || !pattern.cells) continue;
        reader.load = &load;
        reader.start = position(load);
        reader.consumed = 0;
        reader.filled = 0;
        reader.next = 0;
        reader.ended = false;
        const int64_t cellCount = int64_t(pattern.rowCount) * load.song->channelCount;
        // Cells after the end of the file stay zero, so unpacking may stop there.
        for (int64_t cell = 0; cell < cellCount && !reader.ended; ++cell)
            pattern.cells[cell] = readCell(reader);
        seekTo(load, reader.start + reader.consumed);
    }
    return true;
}

bool loadPatterns(Load& load, uint32_t storedPatternCount) {
    Song* song = load.song;
    song->usedPatternCount = 0;
    for (int32_t order = 0; order < song->songLength; ++order)
        if (song->orderTable[order] >= song->usedPatternCount)
            song->usedPatternCount = song->orderTable[order] + 1;
    song->patternCount = int32_t(storedPatternCount) > song->usedPatternCount
                             ? int32_t(storedPatternCount)
                             : song->usedPatternCount;
    song->patterns = static_cast<Pattern*>(
        allocateZeroed(load, int64_t(song->patternCount) * int64_t(sizeof(Pattern))));
    if (!song->patterns || !unpackStoredPatterns(load, storedPatternCount)) return false;
    for (int32_t number = int32_t(storedPatternCount); number < song->usedPatternCount; ++number) {
        song->patterns[number].rowCount = 64;
        if (!allocateCells(load, song->patterns[number])) return false;
    }
    return true;
}

// Off below two points; a loop that starts beyond the last point is dropped, since the
// envelope step would jump to that point.
bool normaliseEnvelope(uint8_t pointCount, uint8_t loopStart, uint8_t& flags) {
    // Sanity: the record holds 12 points.
    if (pointCount > envelopePointSlots) return fail("envelope with more than 12 points");
    if (pointCount < 2) flags = 0;
    if (loopStart >= pointCount) flags &= uint8_t(~envelopeLoop);
    return true;
}

// Reads one sample header into a new sample in slot `slot` and brings it into range.
// oddByte tells whether the data is 16-bit with an odd byte count.
bool loadSampleHeader(Load& load, Instrument& instrument, int32_t slot, bool& oddByte) {
    const int64_t headerStart = position(load);
    auto* sample = static_cast<Sample*>(allocateZeroed(load, sizeof(Sample)));
    if (!sample) return false;
    instrument.samples[slot] = sample;
    readBytes(load, &sample->length, 14);  // length, loop start, loop length, volume, finetune
    // Sanity: data larger than the whole file cannot be there; it would only size an allocation.
    if (int64_t(sample->length) > load.fileLength) return fail("sample data larger than the file");

    sample->bits = 8;
    sample->loopType = noLoop;
    const uint32_t type = readU8(load);
    if (type & fileForwardLoop) sample->loopType = forwardLoop;
    if (type & filePingPongLoop) sample->loopType = pingPongLoop;
    if (type & fileSixteenBit) sample->bits = 16;
    if (sample->loopType == noLoop) {
        sample->loopStart = 0;
        sample->loopLength = sample->length;
    }
    if (sample->bits == 16) {
        oddByte = sample->length % 2 == 1;
        sample->length /= 2;
        sample->loopStart /= 2;
        sample->loopLength /= 2;
    }
    if (sample->loopLength == 0) {
        sample->loopStart = 0;
        sample->loopLength = sample->length;
        sample->loopType = noLoop;
    }
    // The mixer wraps, turns or stops at loopStart + loopLength without looking at length.
    if (sample->loopType != noLoop) {
        if (sample->loopStart >= sample->length) {
            sample->loopType = noLoop;
            sample->loopStart = 0;
            sample->loopLength = sample->length;
        } else if (int64_t(sample->loopStart) + sample->loopLength > sample->length) {
            sample->loopLength = sample->length - sample->loopStart;
        }
    }
    sample->panning = int32_t(readU8(load));
    sample->relativeNote = int8_t(readU8(load));
    seekTo(load, headerStart + sampleHeaderBytes);

    if (sample->length > 0) {
        sample->data = static_cast<int16_t*>(
            allocateZeroed(load, (int64_t(sample->length) + guardFrames) * 2));
        if (!sample->data) return false;
    }
    return true;
}

void loadSampleData(Load& load, Sample& sample, int32_t instrumentIndex, int32_t sampleIndex) {
    // Fits: the byte count is at most the file length, itself a 32-bit count.
    const int32_t byteCount = int32_t(int64_t(sample.length) * sample.bits / 8);
    auto* bytes = reinterpret_cast<uint8_t*>(sample.data);
    if (load.song->sampleSource) {
        load.song->sampleSource(bytes, byteCount, sample.bits, instrumentIndex, sampleIndex);
        seekTo(load, position(load) + byteCount);
    } else {
        streamRead(bytes, byteCount, load.stream);
    }
    if (sample.bits == 8) {
        // Backwards, so that no byte is overwritten before it is widened.
        for (int64_t frame = int64_t(sample.length) - 1; frame >= 0; --frame)
            sample.data[frame] = int16_t(uint16_t(bytes[frame]) << 8);
        sample.bits = 16;
    }
    if (!load.song->sampleSource)
        for (uint32_t frame = 1; frame < sample.length; ++frame)
            sample.data[frame] = int16_t(uint16_t(sample.data[frame] + sample.data[frame - 1]));
    // The frame after the loop end, which the mixer's interpolation reads.
    const uint32_t loopEnd = sample.loopStart + sample.loopLength;
    if (sample.loopType == pingPongLoop) sample.data[loopEnd] = sample.data[loopEnd - 1];
    else if (sample.loopType == forwardLoop) sample.data[loopEnd] = sample.data[sample.loopStart];
}

bool loadInstrument(Load& load, int32_t index) {
    Instrument& instrument = load.song->instruments[index];
    const int64_t start = position(load);
    const int64_t end = start + readU32(load);
    seekTo(load, start + 4 + 23);  // name and type
    const uint32_t sampleCount = readU16(load);
    // Sanity: an instrument has 16 sample slots.
    if (sampleCount > uint32_t(sampleSlotCount))
        return fail("more than 16 samples in an instrument");
    instrument.sampleCount = int32_t(sampleCount);
    for (Sample*& slot : instrument.samples) slot = &emptySample;
    if (sampleCount == 0) {
        seekTo(load, end);
        return true;
    }
    for (int32_t slot = 0; slot < int32_t(sampleCount); ++slot) instrument.samples[slot] = nullptr;

    readU32(load);  // sample header size: always taken as 40
    readBytes(load, instrument.noteSampleMap, 96);
    readBytes(load, instrument.volumeEnvelopePoints, 48);
    readBytes(load, instrument.panningEnvelopePoints, 48);
    readBytes(load, &instrument.volumeEnvelopePointCount, 16);
    instrument.fadeout = uint16_t(instrument.fadeout * 2);
    if (!normaliseEnvelope(instrument.volumeEnvelopePointCount, instrument.volumeEnvelopeLoopStart,
                           instrument.volumeEnvelopeFlags) ||
        !normaliseEnvelope(instrument.panningEnvelopePointCount,
                           instrument.panningEnvelopeLoopStart, instrument.panningEnvelopeFlags))
        return false;
    seekTo(load, end);

    bool oddByte[sampleSlotCount] = {};
    for (int32_t slot = 0; slot < int32_t(sampleCount); ++slot)
        if (!loadSampleHeader(load, instrument, slot, oddByte[slot])) return false;
    for (int32_t slot = 0; slot < int32_t(sampleCount); ++slot) {
        Sample& sample = *instrument.samples[slot];
        if (sample.length > 0) loadSampleData(load, sample, index, slot);
        sample.bits = 16;  // also for an empty one: readers see only 16-bit samples
        // The last byte of odd 16-bit data belongs to no frame; left in the stream it would
        // shift every later sample by one byte.
        if (oddByte[slot]) seekTo(load, position(load) + 1);
    }
    return true;
}

// Releases what the song owns, and the song; it must not be playing.
void releaseSong(Song* song) {
    if (song->instruments) {
        for (int32_t index = 0; index < song->instrumentCount; ++index) {
            Instrument& instrument = song->instruments[index];
            for (int32_t slot = 0; slot < instrument.sampleCount; ++slot) {
                Sample* sample = instrument.samples[slot];
                if (!sample || sample == &emptySample) continue;
                std::free(sample->data);
                std::free(sample);
            }
        }
        std::free(song->instruments);
    }
    if (song->patterns) {
        for (int32_t number = 0; number < song->patternCount; ++number)
            std::free(song->patterns[number].cells);
        std::free(song->patterns);
    }
    std::free(song);
}

}  // namespace

bool loadXm(Song* song, ModuleStream* stream) {
    loadError = "";
    Load load{song, stream, 0, int64_t(sizeof(Song))};
    streamSeek(stream, 0, 2);
    load.fileLength = streamTell(stream);

    char identification[17];
    seekTo(load, 0);
    readBytes(load, identification, 17);
    if (std::memcmp(identification, xmIdentification, 17) != 0) return fail("not an XM module");
    song->tickHandler = playTick;
    song->initialGlobalVolume = fullVolume;

    seekTo(load, 60);
    const uint32_t headerBytes = readU32(load);
    // Sanity: song length, channel and instrument counts are checked below before use.
    readBytes(load, &song->songLength, 6);
    // Sanity: up to 65535 patterns, each held to the memory bound when its cells are allocated.
    const uint32_t storedPatternCount = readU16(load);
    // Sanity: the instrument count is signed; below 1 loads none, more are bounded by the file.
    readBytes(load, &song->instrumentCount, 264);
    seekTo(load, 60 + int64_t(headerBytes));

    // The sequencer indexes its channel table and the order table without checking.
    if (uint16_t(song->channelCount) > channelTableSize) return fail("more than 32 channels");
    if (song->songLength == 0) return fail("song length 0");
    if (uint16_t(song->songLength) > orderTableSize) return fail("song length above 256");
    if (song->defaultBpm == 0) return fail("BPM 0");
    // Above 32767 the tempo reads as negative: no usable tick length either.
    if (song->defaultBpm < 0) return fail("BPM above 32767");
    if (uint16_t(song->restartPosition) >= song->songLength) song->restartPosition = 0;

    if (!loadPatterns(load, storedPatternCount)) return false;

    if (song->instrumentCount < 1) return true;
    song->instruments = static_cast<Instrument*>(
        allocateZeroed(load, int64_t(song->instrumentCount) * int64_t(sizeof(Instrument))));
    if (!song->instruments) return false;
    for (int32_t index = 0; index < song->instrumentCount; ++index)
        if (!loadInstrument(load, index)) return false;
    return true;
}

Song* createSong(void* source, SampleSource sampleSource) {
    loadError = "";
    auto* song = static_cast<Song*>(std::calloc(1, sizeof(Song)));
    if (!song) {
        fail("out of memory");
        return nullptr;
    }
    ModuleStream* stream = openStream(source);
    if (!stream) {
        std::free(song);
        fail("cannot open the module");
        return nullptr;
    }
    song->sampleSource = sampleSource;
    const bool loaded = loadXm(song, stream);
    closeStream(stream);
    if (loaded) return song;
    // Never handed to playback, so the playing song (if any) is left alone.
    releaseSong(song);
    return nullptr;
}

bool freeSong(Song* song) {
    if (!song) return false;
    while (renderBusy.load()) {
    }
    stopPlayback(song);
    releaseSong(song);
    return true;
}

const char* lastLoadError() { return loadError; }
