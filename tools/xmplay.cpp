// xmplay: plays an XM module on the sound device through the presentation's own audio output
// (the looping ring and its mixing thread), by default the song once and its notes' release.
// On a terminal a status line shows where it is; q or Ctrl-C stops it.
// Depends on: player (audio_output, audio_device, block_renderer, song_length),
// platform/sdl_audio_device, tools/command_line.h, tools/module_file.h, tools/stop_signals.h.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/sdl_audio_device.h"
#include "player/audio_device.h"
#include "player/audio_output.h"
#include "player/block_renderer.h"
#include "player/song_length.h"
#include "tools/command_line.h"
#include "tools/module_file.h"
#include "tools/stop_signals.h"

namespace {

const char helpText[] =
    "usage: xmplay [options] INPUT.xm\n"
    "Plays an XM module on the sound device, through the same player and audio output as\n"
    "quietLanterns. By default the song plays once, up to where it ends or starts to repeat,\n"
    "and then up to one more second lets its last notes fade out (released as by a key-off).\n"
    "\n"
    "      --loops N   play the song N times; 0 plays it until stopped (default 1)\n"
    "      --rate HZ   sample rate, 8000 to 384000 (default 44100)\n"
    "      --strict    refuse a damaged or truncated module instead of warning\n"
    "  -q, --quiet     print errors only: no description, no status line\n"
    "  -h, --help      show this text\n"
    "      --version   show the version\n"
    "\n"
    "q or Ctrl-C stops. On a terminal a status line shows the order position, the row, the time\n"
    "heard, and the late blocks: blocks the device began before they were refilled (a stutter).\n"
    "The sound goes out through SDL; SDL_AUDIODRIVER picks the driver (pulseaudio, alsa, ...).\n"
    "Exit status: 0 played or stopped with q, 1 the module or the sound device failed, 2 bad\n"
    "usage, 128 + the signal's number when stopped by a signal (130 for Ctrl-C).\n";

enum OptionId {
    loopsOption,
    rateOption,
    strictOption,
    quietOption,
    helpOption,
    versionOption,
    optionCount
};
const OptionRule optionRules[optionCount] = {{"loops", 0, true},   {"rate", 0, true},
                                             {"strict", 0, false}, {"quiet", 'q', false},
                                             {"help", 'h', false}, {"version", 0, false}};

constexpr uint64_t largestLoopCount = 1000;
constexpr uint64_t releaseSeconds = 1;
constexpr int statusPeriodMs = 100;  // status line and end check

struct Options {
    std::string inputPath;  // the module
    uint64_t loops = 1;     // passes of the song; 0: until stopped
    int32_t rate = 44100;   // output frames per second
    bool strict;            // refuse a module that ends early
    bool quiet;             // errors only
    bool help, version;     // print that and stop
};

bool parseOptions(int argc, char** argv, Options& options, std::string& problem) {
    std::vector<FoundOption> found;
    std::vector<const char*> operands;
    if (!parseCommandLine(argc, argv, optionRules, optionCount, found, operands, problem))
        return false;
    for (const FoundOption& option : found) {
        const std::string named = "'" + option.written + "'";
        switch (OptionId(option.rule)) {
        case loopsOption:
            if (!parseCount(option.value, largestLoopCount, options.loops))
                return problem = "option " + named + " needs a whole number from 0 to 1000, not '" +
                                 option.value + "'",
                       false;
            break;
        case rateOption:
            if (!parseRate(option.value, named, options.rate, problem)) return false;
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
        case optionCount:
            break;
        }
    }
    if (options.help || options.version) return true;
    if (!takeOneInput(operands, options.inputPath, problem)) return false;
    return true;
}

int fail(const std::string& subject, const std::string& reason) {
    std::fprintf(stderr, "xmplay: %s: %s\n", subject.c_str(), reason.c_str());
    return 1;
}

// The terminal on standard input, read key by key without echo while playing.
struct Keyboard {
    bool active;       // standard input is a terminal in that mode
    termios original;  // its settings before, restored at the end
};

Keyboard takeKeyboard() {
    Keyboard keyboard{};
    if (isatty(STDIN_FILENO) != 1 || tcgetattr(STDIN_FILENO, &keyboard.original) != 0)
        return keyboard;
    termios keys = keyboard.original;
    // Signals stay on, so Ctrl-C still interrupts.
    keys.c_lflag &= tcflag_t(~(ICANON | ECHO));
    keys.c_cc[VMIN] = 0;
    keys.c_cc[VTIME] = 0;
    keyboard.active = tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
    return keyboard;
}

void releaseKeyboard(Keyboard& keyboard) {
    if (keyboard.active) tcsetattr(STDIN_FILENO, TCSANOW, &keyboard.original);
    keyboard.active = false;
}

// Waits up to the period for a key; true when q was pressed.
bool waitForQuitKey(const Keyboard& keyboard) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(keyboard.active ? &input : nullptr, keyboard.active ? 1 : 0, statusPeriodMs) <= 0)
        return false;
    char keys[32];
    ssize_t count = read(STDIN_FILENO, keys, sizeof keys);
    for (ssize_t i = 0; i < count; i++)
        if (keys[i] == 'q' || keys[i] == 'Q') return true;
    return false;
}

// The device's 32-bit byte counter, polled far more often than it wraps, extended to 64 bits.
struct HeardClock {
    uint32_t lastBytes;  // the counter at the last reading
    uint64_t bytes;      // bytes played since playback started
};

uint64_t framesHeard(HeardClock& clock) {
    uint32_t bytes = 0;
    if (audioDevice->position(&bytes)) {
        clock.bytes += uint32_t(bytes - clock.lastBytes);
        clock.lastBytes = bytes;
    }
    return clock.bytes / 4;
}

// "order 3/12  row 17/64  0:42.1 / 2:31.4  late 0", of the block being heard.
std::string statusLine(const Song& song, uint64_t heard, uint64_t length, int32_t rate) {
    const TimeStamp& stamp = timeStamps[playIndex.load(std::memory_order_acquire)];
    int32_t order = stamp.orderPosition.load(std::memory_order_relaxed);
    int32_t row = stamp.row.load(std::memory_order_relaxed);
    // The pattern table is only read while playing.
    int32_t number = order < song.songLength ? song.orderTable[order] : 0;
    int32_t rows = number < song.patternCount ? song.patterns[number].rowCount : 0;
    char text[160];
    std::snprintf(text, sizeof text, "order %d/%d  row %d/%d  %s%s%s  late %u", order,
                  song.songLength, row, rows, formatDuration(heard, rate).c_str(),
                  length ? " / " : "", length ? formatDuration(length, rate).c_str() : "",
                  lateBlockCount());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string problem;
    if (!parseOptions(argc, argv, options, problem)) {
        std::fprintf(stderr, "xmplay: %s (try --help)\n", problem.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(helpText, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("xmplay %s (quietLanterns)\n", toolVersion);
        return 0;
    }
    const std::string& input = options.inputPath;
    // The wait for a key returns at once on a signal.
    catchStopSignals(false);
    std::vector<uint8_t> image;
    std::string reason;
    Song* song = openModule("xmplay", input, options.strict, options.quiet, image, reason);
    if (!song) return fail(input, reason);

    // The search needs the rate's tick length; opening the output sets it again.
    setOutputRate(options.rate);
    SongEnd end{};
    bool ending = options.loops != 0;
    if (ending || !options.quiet)
        end = searchSongEnd(song, ending ? int32_t(options.loops) : 1, options.rate, UINT64_MAX);
    // A song with no end found plays until stopped.
    if (end.capped) ending = false;
    if (stopSignal) {
        freeSong(song);
        return 128 + stopSignal;
    }
    const uint64_t stopFrame = end.frames + releaseSeconds * uint64_t(options.rate);
    if (ending) {
        armSongEnd(end.ticks);
        song->tickHandler = playTickUntilEnd;
    }

    audioDevice = &sdlAudioDevice;
    if (!openAudio(uint32_t(options.rate))) {
        freeSong(song);
        return fail("sound device", "cannot be opened at " + std::to_string(options.rate) + " Hz");
    }
    const char* why = nullptr;
    if (sdlAudioIsFallback(&why)) {
        closeAudio();
        freeSong(song);
        return fail("no sound device", why && *why ? why : "none could be opened");
    }
    const bool terminal = isatty(STDERR_FILENO) == 1;
    if (!options.quiet) {
        std::fprintf(stderr, "%s\n", describeModule(input.c_str(), moduleFacts(image)).c_str());
        std::fprintf(stderr, "  %s\n", describeLength(end, options.rate).c_str());
        std::string what = !ending ? "until stopped"
                           : options.loops == 1
                               ? "the song once (" + formatDuration(end.frames, options.rate) + ")"
                               : std::to_string(options.loops) + " passes (" +
                                     formatDuration(end.frames, options.rate) + ")";
        std::fprintf(stderr, "  playing %s at %d Hz%s\n", what.c_str(), options.rate,
                     isatty(STDIN_FILENO) == 1 ? "; q stops" : "");
    }
    if (!startPlayback(song)) {
        closeAudio();
        freeSong(song);
        return fail("sound device", "playback cannot start");
    }

    Keyboard keyboard = takeKeyboard();
    HeardClock clock{};
    bool statusShown = false;
    while (!stopSignal) {
        if (waitForQuitKey(keyboard)) break;
        uint64_t heard = framesHeard(clock);
        if (ending && heard >= stopFrame) break;
        if (terminal && !options.quiet) {
            std::fprintf(stderr, "\r\033[K%s",
                         statusLine(*song, heard, ending ? end.frames : 0, options.rate).c_str());
            std::fflush(stderr);
            statusShown = true;
        }
    }
    if (statusShown) std::fputs("\r\033[K", stderr);
    releaseKeyboard(keyboard);
    uint32_t late = lateBlockCount();
    stopPlayback(song);
    closeAudio();
    freeSong(song);
    if (late && !options.quiet)
        std::fprintf(stderr, "xmplay: %u blocks were late: the sound stuttered\n", unsigned(late));
    return stopSignal ? 128 + stopSignal : 0;
}
