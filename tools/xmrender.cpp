// xmrender: renders an XM module offline into a 16-bit stereo WAV file, block by block, exactly
// as the demo fills its audio ring, so that the player can be heard, measured and compared.
// Depends on: player (memory_file, module_stream, xm_loader, block_renderer), tools/wav_writer.h.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/block_renderer.h"
#include "player/memory_file.h"
#include "player/module_stream.h"
#include "player/xm_loader.h"
#include "tools/wav_writer.h"

namespace {

const char usageText[] =
    "usage: xmrender INPUT.xm -o OUTPUT.wav [--blocks N | --seconds S] [--rate HZ]\n"
    "                [--stamps STAMPS.csv]\n"
    "Renders an XM module the way the demo fills its audio ring: 16-bit stereo PCM WAV.\n"
    "  -o FILE        the WAV file to write; - writes it to standard output\n"
    "  --blocks N     render exactly N ring blocks (about 20 ms each)\n"
    "  --seconds S    render the fewest blocks that cover S seconds (default 60)\n"
    "  --rate HZ      output rate, 8000 to 384000 (default 44100)\n"
    "  --stamps FILE  one line per block, no header line: block,timeMs,row,orderPosition\n"
    "  --help         show this text\n"
    "The song loops for ever, so the length is always set by --blocks or --seconds.\n";

constexpr int32_t minimumRate = 8000;
constexpr int32_t maximumRate = 384000;
constexpr int32_t defaultRate = 44100;
constexpr uint64_t defaultSeconds = 60;
// The player takes an image of at most 2^31 - 1 bytes; real modules are far smaller.
constexpr size_t maximumInputBytes = size_t(512) << 20;

struct Options {
    const char* inputPath;       // the module
    const char* outputPath;      // the WAV file, "-" for standard output
    const char* stampsPath;      // the CSV of block stamps; null for none
    bool blocksGiven;            // --blocks seen
    uint64_t blockTotal;         // its value
    bool secondsGiven;           // --seconds seen
    uint64_t secondsNumerator;   // its value as an exact fraction
    uint64_t secondsDenominator;
    bool rateGiven;              // --rate seen
    int32_t rate;                // output frames per second
    bool help;                   // --help seen
};

// Whole decimal number, digits only, at most maximum.
bool parseCount(const char* text, uint64_t maximum, uint64_t& value) {
    if (!*text) return false;
    value = 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + uint64_t(*p - '0');
        if (value > maximum) return false;
    }
    return true;
}

// A decimal number of seconds such as 60, 2.5 or .25, kept exact as numerator / 10^k.
bool parseSeconds(const char* text, uint64_t& numerator, uint64_t& denominator) {
    numerator = 0;
    denominator = 1;
    bool digitSeen = false, pointSeen = false;
    for (const char* p = text; *p; p++) {
        if (*p == '.' && !pointSeen) {
            pointSeen = true;
            continue;
        }
        if (*p < '0' || *p > '9') return false;
        digitSeen = true;
        // Nine digits of whole seconds and nine of fraction are far beyond any WAV file.
        if (numerator > 999999999999999999ull / 10 || (pointSeen && denominator >= 1000000000ull))
            return false;
        numerator = numerator * 10 + uint64_t(*p - '0');
        if (pointSeen) denominator *= 10;
    }
    return digitSeen;
}

// The option's value, from "--name=value" or the next argument; null when absent.
const char* optionValue(int argc, char** argv, int& i, const char* name) {
    size_t length = std::strlen(name);
    if (std::strncmp(argv[i], name, length) != 0) return nullptr;
    if (argv[i][length] == '=') return argv[i] + length + 1;
    if (argv[i][length] != '\0' || i + 1 >= argc) return nullptr;
    return argv[++i];
}

bool isOption(const char* argument, const char* name) {
    size_t length = std::strlen(name);
    return std::strncmp(argument, name, length) == 0 &&
           (argument[length] == '\0' || argument[length] == '=');
}

// False with a reason on anything the usage does not allow.
bool parseArguments(int argc, char** argv, Options& options, const char*& problem) {
    options = Options{};
    options.rate = defaultRate;
    problem = nullptr;
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        const char* value = nullptr;
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            options.help = true;
        } else if (isOption(argument, "-o")) {
            if (options.outputPath) return problem = "-o given twice", false;
            if (!(value = optionValue(argc, argv, i, "-o")) || !*value) return problem = "-o needs a file", false;
            options.outputPath = value;
        } else if (isOption(argument, "--blocks")) {
            if (options.blocksGiven) return problem = "--blocks given twice", false;
            value = optionValue(argc, argv, i, "--blocks");
            if (!value || !parseCount(value, UINT32_MAX, options.blockTotal))
                return problem = "--blocks needs a whole number", false;
            options.blocksGiven = true;
        } else if (isOption(argument, "--seconds")) {
            if (options.secondsGiven) return problem = "--seconds given twice", false;
            value = optionValue(argc, argv, i, "--seconds");
            if (!value || !parseSeconds(value, options.secondsNumerator, options.secondsDenominator))
                return problem = "--seconds needs a number such as 60 or 2.5", false;
            options.secondsGiven = true;
        } else if (isOption(argument, "--rate")) {
            if (options.rateGiven) return problem = "--rate given twice", false;
            uint64_t rate = 0;
            value = optionValue(argc, argv, i, "--rate");
            if (!value || !parseCount(value, maximumRate, rate) || rate < minimumRate)
                return problem = "--rate needs a whole number from 8000 to 384000", false;
            options.rate = int32_t(rate);
            options.rateGiven = true;
        } else if (isOption(argument, "--stamps")) {
            if (options.stampsPath) return problem = "--stamps given twice", false;
            if (!(value = optionValue(argc, argv, i, "--stamps")) || !*value)
                return problem = "--stamps needs a file", false;
            options.stampsPath = value;
        } else if (argument[0] == '-' && argument[1] != '\0') {
            return problem = "unknown option", false;
        } else {
            if (options.inputPath) return problem = "more than one input file", false;
            options.inputPath = argument;
        }
    }
    if (options.help) return true;
    if (!options.inputPath) return problem = "no input file", false;
    if (!options.outputPath) return problem = "no output file (-o)", false;
    if (options.blocksGiven && options.secondsGiven) return problem = "--blocks and --seconds together", false;
    if (options.stampsPath && std::strcmp(options.stampsPath, options.outputPath) == 0)
        return problem = "--stamps and -o name the same file", false;
    return true;
}

// The smallest number of blocks whose frames cover numerator / denominator seconds.
uint64_t blocksCovering(uint64_t numerator, uint64_t denominator, int32_t rate, int32_t framesPerBlock) {
    unsigned __int128 frames = (unsigned __int128)numerator * uint32_t(rate);
    unsigned __int128 perBlock = (unsigned __int128)denominator * uint32_t(framesPerBlock);
    unsigned __int128 blocks = (frames + perBlock - 1) / perBlock;
    return blocks > UINT64_MAX ? UINT64_MAX : uint64_t(blocks);
}

// The whole file, or false with errno's reason (or a size complaint) in reason.
bool readWholeFile(const char* path, std::vector<uint8_t>& bytes, const char*& reason) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return reason = std::strerror(errno), false;
    bytes.clear();
    uint8_t chunk[65536];
    for (;;) {
        size_t got = std::fread(chunk, 1, sizeof chunk, file);
        if (got == 0) break;
        if (bytes.size() + got > maximumInputBytes) {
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

// An output file that is removed again if the render fails; standard output is never removed.
struct OutputFile {
    FILE* file;           // open stream; null when not open
    const char* path;     // as given
    bool isStandardOutput;
    bool createdRegular;  // a regular file this run created or truncated: removed on failure
};

bool openOutput(OutputFile& output, const char* path) {
    output = OutputFile{nullptr, path, std::strcmp(path, "-") == 0, false};
    if (output.isStandardOutput) {
        output.file = stdout;
        return true;
    }
    output.file = std::fopen(path, "wb");
    if (!output.file) return false;
    struct stat status;
    output.createdRegular = fstat(fileno(output.file), &status) == 0 && S_ISREG(status.st_mode);
    return true;
}

// Closes and reports whether everything reached the file.
bool closeOutput(OutputFile& output) {
    if (!output.file) return true;
    bool good = !std::ferror(output.file);
    good = (output.isStandardOutput ? std::fflush(output.file) == 0 : std::fclose(output.file) == 0) && good;
    output.file = nullptr;
    return good;
}

void discardOutput(OutputFile& output) {
    if (output.file && !output.isStandardOutput) std::fclose(output.file);
    output.file = nullptr;
    if (output.createdRegular) std::remove(output.path);
}

// A progress line on a terminal, once the render has taken more than a second.
struct Progress {
    bool enabled;                                        // standard error is a terminal
    bool shown;                                          // a line is on screen
    std::chrono::steady_clock::time_point start;         // when rendering began
    std::chrono::steady_clock::time_point lastShown;     // when the line was last redrawn
};

void showProgress(Progress& progress, uint64_t blocksDone, uint64_t blockTotal, int32_t framesPerBlock, int32_t rate) {
    if (!progress.enabled) return;
    auto now = std::chrono::steady_clock::now();
    if (now - progress.start < std::chrono::seconds(1)) return;
    if (progress.shown && now - progress.lastShown < std::chrono::milliseconds(200)) return;
    double secondsDone = double(blocksDone) * framesPerBlock / rate;
    double secondsTotal = double(blockTotal) * framesPerBlock / rate;
    std::fprintf(stderr, "\rxmrender: %.1f of %.1f s rendered (%d%%)", secondsDone, secondsTotal,
                 int(blocksDone * 100 / (blockTotal ? blockTotal : 1)));
    progress.shown = true;
    progress.lastShown = now;
}

void clearProgress(Progress& progress) {
    if (progress.shown) std::fputs("\r\033[K", stderr);
    progress.shown = false;
}

// Whether path names the same existing file as input: writing it would destroy the module.
bool isSameFile(const char* path, const char* input) {
    struct stat pathStatus, inputStatus;
    if (!path || std::strcmp(path, "-") == 0) return false;
    if (stat(path, &pathStatus) != 0 || stat(input, &inputStatus) != 0) return false;
    return pathStatus.st_dev == inputStatus.st_dev && pathStatus.st_ino == inputStatus.st_ino;
}

int fail(const char* path, const char* reason) {
    std::fprintf(stderr, "xmrender: %s: %s\n", path, reason);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const char* problem = nullptr;
    if (!parseArguments(argc, argv, options, problem)) {
        std::fprintf(stderr, "xmrender: %s\n%s", problem, usageText);
        return 2;
    }
    if (options.help) {
        std::fputs(usageText, stdout);
        return 0;
    }

    if (isSameFile(options.outputPath, options.inputPath) || isSameFile(options.stampsPath, options.inputPath)) {
        std::fprintf(stderr, "xmrender: %s: would overwrite the input\n%s", options.inputPath, usageText);
        return 2;
    }

    setOutputRate(options.rate);
    uint64_t blockTotal = options.blocksGiven ? options.blockTotal
                          : options.secondsGiven
                              ? blocksCovering(options.secondsNumerator, options.secondsDenominator,
                                               options.rate, blockFrames)
                              : blocksCovering(defaultSeconds, 1, options.rate, blockFrames);
    uint64_t blockBytes = uint64_t(blockFrames) * 4;
    if (blockTotal > wavMaxDataBytes / blockBytes) {
        std::fprintf(stderr, "xmrender: %llu blocks do not fit in a WAV file (at most %llu at %d Hz)\n%s",
                     (unsigned long long)blockTotal, (unsigned long long)(wavMaxDataBytes / blockBytes),
                     options.rate, usageText);
        return 2;
    }

    std::vector<uint8_t> image;
    const char* reason = nullptr;
    if (!readWholeFile(options.inputPath, image, reason)) return fail(options.inputPath, reason);
    registerFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
    setMemoryFileImage(image.data(), int32_t(image.size()));
    Song* song = createSong(nullptr, nullptr);
    if (!song) {
        const char* loadError = lastLoadError();
        return fail(options.inputPath, loadError && *loadError ? loadError : "cannot be loaded");
    }

    resetPlayback(song);
    allocateRing();
    if (!pcmRing || !mixBuffer || !timeStamps) {
        releaseRing(true);
        freeSong(song);
        return fail(options.inputPath, "out of memory for the output ring");
    }

    OutputFile stamps{};
    if (options.stampsPath && !openOutput(stamps, options.stampsPath)) {
        int error = errno;
        releaseRing(true);
        freeSong(song);
        return fail(options.stampsPath, std::strerror(error));
    }
    OutputFile output{};
    if (!openOutput(output, options.outputPath)) {
        int error = errno;
        discardOutput(stamps);
        releaseRing(true);
        freeSong(song);
        return fail(options.outputPath, std::strerror(error));
    }

    uint8_t header[wavHeaderBytes];
    makeWavHeader(header, uint32_t(options.rate), uint32_t(blockTotal * blockBytes));
    errno = 0;
    bool outputGood = std::fwrite(header, 1, sizeof header, output.file) == sizeof header;
    bool stampsGood = true;
    Progress progress{isatty(STDERR_FILENO) == 1, false, std::chrono::steady_clock::now(), {}};
    for (uint64_t n = 0; n < blockTotal && outputGood && stampsGood; n++) {
        int32_t block = writeIndex;
        renderBlock();
        int16_t* pcm = pcmRing + int64_t(block) * blockFrames * 2;
        pcm16ToLittleEndian(pcm, size_t(blockFrames) * 2);
        outputGood = std::fwrite(pcm, 1, size_t(blockBytes), output.file) == blockBytes;
        if (stamps.file) {
            const TimeStamp& stamp = timeStamps[block];
            stampsGood = std::fprintf(stamps.file, "%llu,%d,%u,%u\n", (unsigned long long)n,
                                      int(stamp.timeMs), unsigned(stamp.row), unsigned(stamp.orderPosition)) > 0;
        }
        showProgress(progress, n + 1, blockTotal, blockFrames, options.rate);
    }
    clearProgress(progress);
    releaseRing(true);
    freeSong(song);

    outputGood = closeOutput(output) && outputGood;
    int outputError = errno;
    stampsGood = closeOutput(stamps) && stampsGood;
    if (outputGood && stampsGood) return 0;
    int error = outputGood ? errno : outputError;
    discardOutput(output);
    discardOutput(stamps);
    return fail(outputGood ? options.stampsPath : options.outputPath,
                error ? std::strerror(error) : "write failed");
}
