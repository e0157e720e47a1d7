// A module file as the tools take it: read whole, checked for what it lacks, loaded, and
// described in a user's words (name, counts, length). Header-only: every tools/*.cpp is a
// program. Provides: readModuleFile, ModuleFacts, moduleFacts, Shortfall, findShortfall,
// loadModule, openModule, searchSongEnd, describeModule, describeLength. Depends on: player
// (memory_file, module_stream, xm_loader, song_length), tools/command_line.h (formatDuration).
#pragma once
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "player/memory_file.h"
#include "player/module_stream.h"
#include "player/song_length.h"
#include "player/xm_loader.h"
#include "tools/command_line.h"

// How far the song-end search looks: songs that never come back to a row would run for ever.
constexpr uint64_t songSearchSeconds = 2 * 3600;
// Bounds the search's work where a header tempo far above 255 BPM makes ticks tiny.
constexpr uint64_t songSearchTicks = 1000000;

// The whole file, or false with errno's reason (or a size complaint) in reason.
inline bool readModuleFile(const char* path, std::vector<uint8_t>& bytes, std::string& reason) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return reason = std::strerror(errno), false;
    bytes.clear();
    uint8_t chunk[65536];
    for (;;) {
        size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got == 0) break;
        // The loader's bound on a song's memory: no larger file can load.
        if (bytes.size() + got > size_t(largestModuleBytes)) {
            std::fclose(file);
            return reason = "larger than 512 MiB, not a module this player takes", false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    bool failed = std::ferror(file);
    int error = errno;
    std::fclose(file);
    if (failed) return reason = std::strerror(error), false;
    return true;
}

// Little-endian fields of an image; bytes past its end read as 0, as the loader reads them.
struct ImageReader {
    const std::vector<uint8_t>& image;  // the whole file
    bool pastEnd = false;               // a field read reached beyond the image

    uint32_t byteAt(uint64_t offset) {
        if (offset < image.size()) return image[offset];
        pastEnd = true;
        return 0;
    }
    uint32_t u16(uint64_t offset) { return byteAt(offset) | byteAt(offset + 1) << 8; }
    uint32_t u32(uint64_t offset) { return u16(offset) | u16(offset + 2) << 16; }
};

// What the file header says, for the description.
struct ModuleFacts {
    std::string name;          // printable, trailing blanks dropped
    uint32_t channelCount;     // tracks per pattern
    uint32_t patternCount;     // stored patterns
    uint32_t instrumentCount;  // 0 when the signed field is below 1
};

inline ModuleFacts moduleFacts(const std::vector<uint8_t>& image) {
    ImageReader read{image};
    ModuleFacts facts{};
    for (uint64_t offset = 17; offset < 37; offset++) {
        uint32_t c = read.byteAt(offset);
        facts.name += c >= 32 && c < 127 ? char(c) : c == 0 ? ' ' : '?';
    }
    while (!facts.name.empty() && facts.name.back() == ' ') facts.name.pop_back();
    // Sanity: the counts are only shown; the loader has checked what it plays.
    facts.channelCount = read.u16(68);
    facts.patternCount = read.u16(70);
    int16_t instruments = int16_t(read.u16(72));  // signed, as the loader takes it
    facts.instrumentCount = instruments > 0 ? uint32_t(instruments) : 0;
    return facts;
}

// How much of what the headers announce the file lacks, and what plays differently for it.
struct Shortfall {
    uint64_t missingBytes;    // 0: complete
    bool atLeast;             // headers were missing too, so more may be lacking
    std::string consequence;  // "the missing sample data plays as silence"
};

// Walks the sections as the loader reads them: the header, each pattern (9-byte header and
// packed data), each instrument (header, sample headers of 40 bytes, sample data).
inline Shortfall findShortfall(const std::vector<uint8_t>& image) {
    ImageReader read{image};
    const uint64_t size = image.size();
    std::string consequence;
    auto note = [&](uint64_t end, const std::string& what) {
        if (consequence.empty() && end > size) consequence = what;
    };
    auto instrumentsFrom = [](uint32_t first, uint32_t last) {
        return first == last ? "instrument " + std::to_string(first) + " is"
                             : "instruments " + std::to_string(first) + " to " +
                                   std::to_string(last) + " are";
    };
    uint64_t position = 60 + uint64_t(read.u32(60));
    note(position, "its header is incomplete");
    // Sanity: at most 65535 patterns and 32767 instruments, each only adding to 64-bit sums.
    const uint32_t patternCount = read.u16(70);
    const int16_t instrumentField = int16_t(read.u16(72));
    const uint32_t instrumentCount = instrumentField > 0 ? uint32_t(instrumentField) : 0;
    const std::string noInstruments =
        instrumentCount ? ", and " + instrumentsFrom(1, instrumentCount) + " missing (silent)" : "";
    for (uint32_t p = 0; p < patternCount; p++) {
        position += 9 + uint64_t(read.u16(position + 7));
        note(position, "the missing rows (from pattern " + std::to_string(p) + " on) play empty" +
                           noInstruments);
    }
    for (uint32_t i = 1; i <= instrumentCount; i++) {
        const uint64_t start = position;
        // Sanity: the loader has refused more than 16 samples before this walk runs.
        const uint32_t sampleCount = read.u16(start + 27);
        position = start + read.u32(start);
        // The loader reads the fields up to the envelopes' flags whatever the header size says.
        const uint64_t fieldsEnd = start + (sampleCount ? 241 : 29);
        const std::string missing = instrumentsFrom(i, instrumentCount) + " missing (silent)";
        note(position > fieldsEnd ? position : fieldsEnd, missing);
        uint64_t dataBytes = 0;
        for (uint32_t s = 0; s < sampleCount && s < uint32_t(sampleSlotCount); s++)
            dataBytes += read.u32(position + 40 * uint64_t(s));
        position += 40 * uint64_t(sampleCount);
        note(position, missing);
        position += dataBytes;
        note(position, i == instrumentCount
                           ? "the missing sample data plays as silence"
                           : "the missing sample data plays as silence, and " +
                                 instrumentsFrom(i + 1, instrumentCount) + " missing (silent)");
    }
    if (position <= size) return {0, false, ""};
    return {position - size, read.pastEnd, consequence};
}

// The song from an image, or null with the loader's reason.
inline Song* loadModule(const std::vector<uint8_t>& image, std::string& reason) {
    registerFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek,
                          memoryFileTell);
    setMemoryFileImage(image.data(), int32_t(image.size()));
    Song* song = createSong(nullptr, nullptr);
    if (!song) {
        const char* loadError = lastLoadError();
        reason = loadError && *loadError ? loadError : "cannot be loaded";
    }
    return song;
}

// Reads and loads the module at path. A file that ends early is refused when strict, else
// played with a one-line warning on standard error (unless quiet). Null with the reason when
// it cannot be played.
inline Song* openModule(const char* tool, const std::string& path, bool strict, bool quiet,
                        std::vector<uint8_t>& image, std::string& reason) {
    if (!readModuleFile(path.c_str(), image, reason)) return nullptr;
    Song* song = loadModule(image, reason);
    if (!song) return nullptr;
    Shortfall shortfall = findShortfall(image);
    if (!shortfall.missingBytes) return song;
    std::string lack = std::string("ends ") + (shortfall.atLeast ? "at least " : "") +
                       std::to_string(shortfall.missingBytes) + " bytes early";
    if (strict) {
        freeSong(song);
        reason = lack + " (damaged or truncated; --strict refuses it)";
        return nullptr;
    }
    if (!quiet)
        std::fprintf(stderr, "%s: warning: %s %s: %s\n", tool, path.c_str(), lack.c_str(),
                     shortfall.consequence.c_str());
    return song;
}

// The end of passCount passes at the output rate set, looking no further than maxFrames.
inline SongEnd searchSongEnd(Song* song, int32_t passCount, int32_t rate, uint64_t maxFrames) {
    uint64_t frames = songSearchSeconds * uint64_t(rate);
    return findSongEnd(song, passCount, {frames < maxFrames ? frames : maxFrames, songSearchTicks});
}

inline std::string plural(uint32_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// "song.xm: "Name", 8 channels, 12 patterns, 5 instruments"
inline std::string describeModule(const char* path, const ModuleFacts& facts) {
    std::string name = facts.name.empty() ? "(no name)" : "\"" + facts.name + "\"";
    return std::string(path) + ": " + name + ", " + plural(facts.channelCount, "channel") + ", " +
           plural(facts.patternCount, "pattern") + ", " +
           plural(facts.instrumentCount, "instrument");
}

// "length 2:31.4", with where it repeats from when that is not the start, or why it is unknown.
inline std::string describeLength(const SongEnd& end, int32_t rate) {
    if (end.capped && end.passes == 0)
        return "length unknown: the song does not come back to a row it played within " +
               formatDuration(end.frames, rate);
    std::string text = "length " + formatDuration(end.passFrames, rate);
    if (end.repeatOrder != 0 || end.repeatRow != 0)
        text += ", then it repeats from order " + std::to_string(end.repeatOrder) + ", row " +
                std::to_string(end.repeatRow);
    return text;
}
