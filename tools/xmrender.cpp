// xmrender: renders an XM module offline into a 16-bit stereo WAV file, block by block exactly
// as the presentation fills its audio ring. By default the song plays once, to where it ends or
// starts to repeat, followed by up to a second in which its last notes are released.
// Depends on: player (block_renderer, song_length), tools/command_line.h, tools/module_file.h,
// tools/output_file.h, tools/stop_signals.h, tools/wav_writer.h.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "player/block_renderer.h"
#include "player/song_length.h"
#include "tools/command_line.h"
#include "tools/module_file.h"
#include "tools/output_file.h"
#include "tools/stop_signals.h"
#include "tools/wav_writer.h"

namespace {

// Printed unchanged by --help. The exit statuses it lists are the values that usageError, fail and
// main return.
const char helpText[] =
    "usage: xmrender [options] INPUT.xm\n"
    "Renders an XM module to a 16-bit stereo WAV file, sample for sample as quietLanterns plays "
    "it.\n"
    "By default the song plays once, up to where it ends or starts to repeat, and then up to one\n"
    "more second lets its last notes fade out (released as by a key-off).\n"
    "\n"
    "  -o, --output FILE  write FILE; - writes to standard output. An existing FILE is replaced,\n"
    "                     but only once the render has succeeded. Without -o: INPUT with .wav\n"
    "                     in place of its extension, which is never replaced without --force\n"
    "  -f, --force        replace that default output file if it exists\n"
    "      --loops N      play the song N times (default 1)\n"
    "      --seconds S    render exactly S seconds (such as 90 or 2.5) instead, no fade-out\n"
    "      --blocks N     render exactly N blocks of about 20 ms (the presentation's unit)\n"
    "      --rate HZ      sample rate, 8000 to 384000 (default 44100)\n"
    "      --stamps FILE  also write a CSV line per block: block,timeMs,row,orderPosition.\n"
    "                     timeMs is the presentation's song clock at the block's end, which\n"
    "                     drops the fraction of a millisecond of every piece it adds and so runs\n"
    "                     a few per cent slower than the audio: it places scenes, not sound\n"
    "      --strict       refuse a damaged or truncated module instead of warning\n"
    "  -q, --quiet        print errors only\n"
    "  -h, --help         show this text\n"
    "      --version      show the version\n"
    "\n"
    "Ctrl-C stops early and leaves a valid WAV file of what was rendered so far.\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 bad usage,\n"
    "128 + the signal's number when interrupted.\n";

// Indexes into optionRules, so the order of these names must match the table's entries;
// option.rule is cast back to this enum in parseOptions. optionCount sizes the table.
enum OptionId {
    outputOption,
    forceOption,
    loopsOption,
    secondsOption,
    blocksOption,
    rateOption,
    stampsOption,
    strictOption,
    quietOption,
    helpOption,
    versionOption,
    optionCount
};
// Each rule gives the long name, the short letter (0 for none) and a flag that is true exactly for
// the options whose value parseOptions reads.
const OptionRule optionRules[optionCount] = {
    {"output", 'o', true}, {"force", 'f', false}, {"loops", 0, true},   {"seconds", 0, true},
    {"blocks", 0, true},   {"rate", 0, true},     {"stamps", 0, true},  {"strict", 0, false},
    {"quiet", 'q', false}, {"help", 'h', false},  {"version", 0, false}};

constexpr int32_t defaultRate = 44100;
// Upper bound handed to parseCount for --loops; the error message's "1 to 1000" repeats it.
constexpr uint64_t largestLoopCount = 1000;
// Release time after the song, turned into releaseBlocks in main by rounding up to whole blocks.
constexpr uint64_t releaseSeconds = 1;

// Filled by parseOptions and read by main.
struct Options {
    std::string inputPath;   // the module
    std::string outputPath;  // empty: INPUT with .wav
    std::string stampsPath;  // empty: none
    bool force;              // replace the default output file
    bool strict;             // refuse a module that ends early
    bool quiet;              // errors only
    bool help, version;      // print that and stop
    bool blocksGiven;        // --blocks seen
    uint64_t blockTotal;     // its value
    bool secondsGiven;       // --seconds seen, its value as an exact fraction
    // Seconds kept as a fraction, so blocksCovering multiplies by the rate before any division or
    // rounding.
    uint64_t secondsNumerator, secondsDenominator;
    bool loopsGiven;             // --loops seen
    // Stays 1 unless --loops is given; it is passed to searchSongEnd only when no exact length was
    // asked for.
    uint64_t loops = 1;          // passes of the song
    int32_t rate = defaultRate;  // output frames per second
};

// False with a one-line problem.
bool parseOptions(int argc, char** argv, Options& options, std::string& problem) {
    // The options come back in command-line order, and each case assigns its field, so a repeated
    // option keeps its last value.
    std::vector<FoundOption> found;
    std::vector<const char*> operands;
    if (!parseCommandLine(argc, argv, optionRules, optionCount, found, operands, problem))
        return false;
    for (const FoundOption& option : found) {
        const char* value = option.value;
        const std::string named = "'" + option.written + "'";
        switch (OptionId(option.rule)) {
        case outputOption:
        case stampsOption:
            // An empty name is refused because an empty outputPath means the default file and an
            // empty stampsPath means no stamps.
            if (!*value) return problem = "option " + named + " needs a file name", false;
            (option.rule == outputOption ? options.outputPath : options.stampsPath) = value;
            break;
        case loopsOption:
            // parseCount already caps the value at 1000. Zero is refused here so that the song
            // plays at least once.
            if (!parseCount(value, largestLoopCount, options.loops) || options.loops == 0)
                return problem = "option " + named + " needs a whole number from 1 to 1000, not '" +
                                 value + "'",
                       false;
            options.loopsGiven = true;
            break;
        case secondsOption:
            if (!parseSeconds(value, options.secondsNumerator, options.secondsDenominator))
                return problem = "option " + named +
                                 " needs a number of seconds such as 90 or 2.5, not '" + value +
                                 "'",
                       false;
            options.secondsGiven = true;
            break;
        case blocksOption:
            // The value is capped at UINT32_MAX, and 0 is not refused. The real limit is checked
            // in main against what a WAV file holds.
            if (!parseCount(value, UINT32_MAX, options.blockTotal))
                return problem = "option " + named + " needs a whole number of blocks, not '" +
                                 value + "'",
                       false;
            options.blocksGiven = true;
            break;
        case rateOption:
            // parseRate writes its own message into problem.
            if (!parseRate(value, named, options.rate, problem)) return false;
            break;
        case forceOption:
            options.force = true;
            break;
        case strictOption:
            options.strict = true;
            break;
        case quietOption:
            options.quiet = true;
            break;
        case helpOption:
            options.help = true;
            break;
        case versionOption:
            options.version = true;
            break;
        // Never produced by the parser; listing it covers every enumerator of the switch.
        case optionCount:
            break;
        }
    }
    // Help and version skip the input check, so they work without an INPUT.
    if (options.help || options.version) return true;
    if (!takeOneInput(operands, options.inputPath, problem)) return false;
    // The flags are summed as 0 or 1. For example, --loops 2 --seconds 5 gives 2 and is refused.
    int lengths = options.blocksGiven + options.secondsGiven + options.loopsGiven;
    if (lengths > 1) return problem = "choose one of --loops, --seconds and --blocks", false;
    return true;
}

// INPUT with .wav in place of its extension, in INPUT's directory.
std::string defaultOutputPath(const std::string& input) {
    // Only '/' separates directories.
    size_t nameStart = input.rfind('/');
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    size_t dot = input.rfind('.');
    // The dot must lie inside the file name itself. "a.d/song" becomes "a.d/song.wav", and ".xm"
    // (dot at 0, nameStart 0) becomes ".xm.wav".
    bool hasExtension = dot != std::string::npos && dot > nameStart;
    return (hasExtension ? input.substr(0, dot) : input) + ".wav";
}

// The smallest number of blocks whose frames cover numerator / denominator seconds.
uint64_t blocksCovering(uint64_t numerator, uint64_t denominator, int32_t rate,
                        int32_t framesPerBlock) {
    // The 128-bit products cannot overflow. For 2.5 s held as 5/2 at 44100 Hz with, say, 882
    // frames per block: frames 220500, perBlock 1764, and the rounded-up quotient is 125.
    unsigned __int128 frames = (unsigned __int128)numerator * uint32_t(rate);
    unsigned __int128 perBlock = (unsigned __int128)denominator * uint32_t(framesPerBlock);
    unsigned __int128 blocks = (frames + perBlock - 1) / perBlock;
    // Clamped, so that main's capacity check rejects it rather than letting it wrap.
    return blocks > UINT64_MAX ? UINT64_MAX : uint64_t(blocks);
}

// Whether path names the same existing file as input: writing it would destroy the module.
bool isSameFile(const std::string& path, const std::string& input) {
    // Equal device and inode numbers mean the same file, even when it is spelled differently or
    // reached through another link.
    struct stat pathStatus, inputStatus;
    // "-" is standard output and empty means no file; neither can be the module.
    if (path.empty() || path == "-") return false;
    // If either stat fails, for example because the output does not exist yet, the two cannot be
    // the same file.
    if (stat(path.c_str(), &pathStatus) != 0 || stat(input.c_str(), &inputStatus) != 0)
        return false;
    return pathStatus.st_dev == inputStatus.st_dev && pathStatus.st_ino == inputStatus.st_ino;
}

// Exit status 2: bad usage.
int usageError(const std::string& problem) {
    std::fprintf(stderr, "xmrender: %s (try --help)\n", problem.c_str());
    return 2;
}

// Exit status 1: a file could not be read or written.
int fail(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "xmrender: %s: %s\n", path.c_str(), reason.c_str());
    return 1;
}

// A progress line on a terminal, once the render has taken more than a second.
struct Progress {
    bool enabled;                                     // standard error is a terminal
    bool shown;                                       // a line is on screen
    std::chrono::steady_clock::time_point start;      // when rendering began
    std::chrono::steady_clock::time_point lastShown;  // when the line was last redrawn
};

void showProgress(Progress& progress, uint64_t framesDone, uint64_t framesTotal, int32_t rate) {
    if (!progress.enabled) return;
    auto now = std::chrono::steady_clock::now();
    // Renders shorter than a second print no progress at all.
    if (now - progress.start < std::chrono::seconds(1)) return;
    // The line is redrawn at most every 200 ms.
    if (progress.shown && now - progress.lastShown < std::chrono::milliseconds(200)) return;
    // Carriage return plus the erase-line escape redraws the line in place.
    std::fprintf(stderr, "\r\033[Kxmrender: %s of %s rendered (%d%%)",
                 formatDuration(framesDone, rate).c_str(),
                 formatDuration(framesTotal, rate).c_str(),
                 int(framesDone * 100 / (framesTotal ? framesTotal : 1)));
    progress.shown = true;
    progress.lastShown = now;
}

void clearProgress(Progress& progress) {
    // Erases the line so that later messages start at the first column.
    if (progress.shown) std::fputs("\r\033[K", stderr);
    progress.shown = false;
}

// Checks both channels of the whole block; a single nonzero sample counts as sound.
bool isSilent(const int16_t* samples, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (samples[i] != 0) return false;
    return true;
}

// A linear fade to silence over the frames, so that a release cut at its time limit ends
// without a click.
void fadeOut(int16_t* samples, int32_t frames) {
    for (int32_t frame = 0; frame < frames; frame++)
        for (int side = 0; side < 2; side++) {
            int16_t& sample = samples[2 * frame + side];
            // The gain runs from (frames-1)/frames down to 0. With 4 frames the factors are 3/4,
            // 2/4, 1/4 and 0, so the last frame is silent. Integer division truncates toward zero
            // for both signs.
            sample = int16_t(int32_t(sample) * (frames - 1 - frame) / frames);
        }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string problem;
    if (!parseOptions(argc, argv, options, problem)) return usageError(problem);
    if (options.help) {
        std::fputs(helpText, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("xmrender %s (quietLanterns)\n", toolVersion);
        return 0;
    }
    const std::string& input = options.inputPath;
    const bool defaultOutput = options.outputPath.empty();
    const std::string outputPath = defaultOutput ? defaultOutputPath(input) : options.outputPath;
    // A plain string comparison, which also catches "-" given for both.
    if (options.stampsPath == outputPath)
        return usageError("--stamps and the WAV file are the same file");
    // The stamps file is checked against the input as well as the WAV file.
    if (isSameFile(outputPath, input) || isSameFile(options.stampsPath, input))
        return usageError("that would overwrite the input " + input);
    struct stat existing;
    // Only the default output file is protected; a file named with -o may be replaced.
    if (defaultOutput && !options.force && stat(outputPath.c_str(), &existing) == 0)
        return fail(outputPath, "already exists (--force replaces it, -o names another file)");

    std::vector<uint8_t> image;
    std::string reason;
    // Returns null with reason set. image keeps the module's bytes for moduleFacts below.
    Song* song = openModule("xmrender", input, options.strict, options.quiet, image, reason);
    if (!song) return fail(input, reason);

    // Set before anything that measures or renders at this rate.
    setOutputRate(options.rate);
    // Four bytes per frame: two 16-bit channels.
    const uint64_t blockBytes = uint64_t(blockFrames) * 4;
    // The largest whole number of blocks whose data still fits in a WAV file.
    const uint64_t capacityBlocks = wavMaxDataBytes / blockBytes;
    // Rounds up to whole blocks. For example, a 882-frame block at 44100 Hz gives 50.
    const uint64_t releaseBlocks =
        (releaseSeconds * uint64_t(options.rate) + uint64_t(blockFrames) - 1) /
        uint64_t(blockFrames);
    // With --blocks or --seconds there is no release and no song-end tick handler.
    const bool exactLength = options.blocksGiven || options.secondsGiven;
    uint64_t songBlocks = options.blocksGiven ? options.blockTotal
                          : options.secondsGiven
                              ? blocksCovering(options.secondsNumerator, options.secondsDenominator,
                                               options.rate, blockFrames)
                              : 0;
    uint64_t tailBlocks = 0;
    // Refused before any output file is opened.
    if (exactLength && songBlocks > capacityBlocks) {
        freeSong(song);
        return usageError(
            std::string(options.blocksGiven ? "--blocks " : "--seconds ") +
            "asks for more than a WAV file holds at " + std::to_string(options.rate) + " Hz (" +
            formatDuration(capacityBlocks * uint64_t(blockFrames), options.rate) + " at most)");
    }
    SongEnd end{};
    // With an exact length the search runs only to describe the song in the summary, so --quiet
    // skips it.
    const bool searched = !exactLength || !options.quiet;
    if (searched) {
        // The search stops where the file would be full, the release included.
        uint64_t roomFrames = (capacityBlocks - releaseBlocks - 1) * uint64_t(blockFrames);
        end =
            searchSongEnd(song, exactLength ? 1 : int32_t(options.loops), options.rate, roomFrames);
    }
    if (!exactLength) {
        // Rounds up the frames the search found to whole blocks.
        songBlocks = (end.frames + uint64_t(blockFrames) - 1) / uint64_t(blockFrames);
        tailBlocks = releaseBlocks;
        // Arms the end at the tick count the search found and hands ticks to playTickUntilEnd, so
        // playback stops where the search measured.
        armSongEnd(end.ticks);
        song->tickHandler = playTickUntilEnd;
    }
    const uint64_t plannedBlocks = songBlocks + tailBlocks;
    // A last tick may run past the search's limit by up to a tick (2.5 s at 1 BPM).
    if (plannedBlocks > capacityBlocks) {
        freeSong(song);
        return fail(input, "the song is longer than a WAV file holds at " +
                               std::to_string(options.rate) +
                               " Hz; --seconds renders a part of it");
    }

    // Before any file is opened, so that a stop never leaves a temporary file behind; a write in
    // progress completes and the render stops between blocks.
    catchStopSignals(true);
    // Stamps are opened first, so a failure to open the WAV file abandons the stamps too and
    // leaves neither behind.
    OutputFile stamps, output;
    if (!options.stampsPath.empty() && !openOutput(stamps, options.stampsPath, reason)) {
        freeSong(song);
        return fail(options.stampsPath, reason);
    }
    if (!openOutput(output, outputPath, reason)) {
        abandonOutput(stamps);
        freeSong(song);
        return fail(outputPath, reason);
    }
    // The summary goes to standard error, so standard output can carry the WAV data with -o -.
    if (!options.quiet) {
        std::fprintf(stderr, "%s\n", describeModule(input.c_str(), moduleFacts(image)).c_str());
        std::fprintf(stderr, "  %s\n", describeLength(end, options.rate).c_str());
        std::string what;
        const std::string songTime = formatDuration(end.frames, options.rate);
        if (exactLength)
            what = formatDuration(songBlocks * uint64_t(blockFrames), options.rate) + " (" +
                   std::to_string(songBlocks) + " blocks)";
        else if (end.capped)
            what = "the first " + songTime + " and up to 1 s of fade-out (" +
                   (end.passes == 0 ? std::string("no end found")
                                    : std::to_string(options.loops) + " passes last longer") +
                   ")";
        else
            what = (options.loops == 1 ? std::string("the song once")
                                       : std::to_string(options.loops) + " passes") +
                   " (" + songTime + ") and up to 1 s of fade-out";
        std::fprintf(stderr, "  writing %s: %s, %d Hz\n", outputPath.c_str(), what.c_str(),
                     options.rate);
    }

    resetPlayback(song);
    allocateRing();
    // All three ring buffers are needed.
    if (!pcmRing || !mixBuffer || !timeStamps) {
        abandonOutput(output);
        abandonOutput(stamps);
        releaseRing(true);
        freeSong(song);
        return fail(input, "out of memory for the output ring");
    }
    uint8_t header[wavHeaderBytes];
    // The header announces the planned length up front. After the loop it is rewritten with the
    // real length when fewer blocks were written and the file can seek.
    makeWavHeader(header, uint32_t(options.rate), uint32_t(plannedBlocks * blockBytes));
    std::string failedPath;  // the file a write failed on
    int writeError = 0;
    // Records only the first failure and its errno, using EIO when errno was never set, so a later
    // failure cannot hide the cause.
    auto check = [&](bool good, const std::string& path) {
        if (!good && failedPath.empty()) {
            failedPath = path;
            writeError = errno ? errno : EIO;
        }
        return good;
    };
    // Cleared so that a stale errno is not reported as the cause of a failed write.
    errno = 0;
    check(std::fwrite(header, 1, sizeof header, output.file) == sizeof header, outputPath);
    Progress progress{
        !options.quiet && isatty(STDERR_FILENO) == 1, false, std::chrono::steady_clock::now(), {}};
    uint64_t written = 0;
    // Stops after the planned blocks, at the first failed write, or at a stop signal; a signal
    // therefore only takes effect between blocks.
    for (; written < plannedBlocks && failedPath.empty() && !stopSignal; written++) {
        // Captured before renderBlock, so that pcm and the stamp refer to the block just rendered.
        int32_t block = writeIndex;
        renderBlock();
        int16_t* pcm = pcmRing + int64_t(block) * blockFrames * 2;
        // Blocks past songBlocks belong to the release.
        if (written >= songBlocks) {
            // The release has died away. A stream that cannot be rewound keeps the length its
            // header gave.
            if (output.seekable && isSilent(pcm, size_t(blockFrames) * 2)) break;
            // Only the final planned block is faded, when the release is still sounding at the
            // time limit.
            if (written + 1 == plannedBlocks) fadeOut(pcm, blockFrames);
        }
        // Converted in place, after the silence test has read the native samples.
        pcm16ToLittleEndian(pcm, size_t(blockFrames) * 2);
        check(std::fwrite(pcm, 1, size_t(blockBytes), output.file) == blockBytes, outputPath);
        if (stamps.file) {
            // Stamps use the same ring slot as the audio.
            const TimeStamp& stamp = timeStamps[block];
            check(std::fprintf(stamps.file, "%llu,%d,%u,%u\n", (unsigned long long)written,
                               int(stamp.timeMs), unsigned(stamp.row),
                               unsigned(stamp.orderPosition)) > 0,
                  options.stampsPath);
        }
        showProgress(progress, (written + 1) * uint64_t(blockFrames),
                     plannedBlocks * uint64_t(blockFrames), options.rate);
    }
    clearProgress(progress);
    // The ring and the song are freed before the files are committed, whatever the outcome.
    releaseRing(true);
    freeSong(song);

    // A write failure takes precedence over an interruption.
    const bool interrupted = stopSignal != 0 && failedPath.empty();
    // With nothing rendered, both files are discarded and the exit status still reports the
    // signal.
    if (failedPath.empty() && interrupted && written == 0) {
        abandonOutput(output);
        abandonOutput(stamps);
        std::fprintf(stderr,
                     "xmrender: interrupted before anything was rendered; nothing written\n");
        return 128 + stopSignal;
    }
    // Fewer blocks than planned arise from a silent release or an interruption.
    bool headerTrue = written == plannedBlocks;
    // A stream that cannot seek, such as standard output, keeps the planned length in its header.
    if (failedPath.empty() && !headerTrue && output.seekable) {
        makeWavHeader(header, uint32_t(options.rate), uint32_t(written * blockBytes));
        errno = 0;
        headerTrue = check(std::fseek(output.file, 0, SEEK_SET) == 0 &&
                               std::fwrite(header, 1, sizeof header, output.file) == sizeof header,
                           outputPath);
    }
    // Stamps are committed before the WAV file; if they fail, the WAV file is not committed.
    if (failedPath.empty()) {
        if (!commitOutput(stamps, reason)) {
            failedPath = options.stampsPath;
        } else if (!commitOutput(output, reason)) {
            failedPath = outputPath;
        }
    } else {
        // A failure inside the loop is reported by the errno that check recorded.
        reason = std::strerror(writeError);
    }
    if (!failedPath.empty()) {
        abandonOutput(output);
        abandonOutput(stamps);
        return fail(failedPath, reason);
    }
    // An interrupted render still keeps its files and returns 128 plus the signal's number.
    if (interrupted) {
        std::fprintf(stderr, "xmrender: interrupted: %s holds the first %s%s\n", outputPath.c_str(),
                     formatDuration(written * uint64_t(blockFrames), options.rate).c_str(),
                     headerTrue ? "" : " (its header still gives the full length)");
        return 128 + stopSignal;
    }
    return 0;
}
