// capture: renders the presentation offscreen, frame by frame and deterministically, into
// pictures, a video, a per-frame log of the scene state and per-frame drawing times. It runs
// the presentation's own code: the window through openGlWindow on SDL's offscreen driver, the
// song's blocks through the block renderer as the audio device would play them, and drawFrame
// for every frame from the first, so the phases and the blob motion evolve as in a live run.
// Depends on: shell (window, demo song), scenes (timeline, plasma, blob cloud), player (memory
// file, loader, block renderer), data/embedded_module, tools/module_file.h (reading a module),
// tools/png_writer.h, tools/wav_writer.h;
// ffmpeg at run time for --video.
#include <GL/gl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/embedded_module.h"
#include "player/block_renderer.h"
#include "player/memory_file.h"
#include "player/module_stream.h"
#include "player/xm_loader.h"
#include "scenes/blob_cloud.h"
#include "scenes/plasma.h"
#include "scenes/timeline.h"
#include "shell/demo_song.h"
#include "shell/window.h"
#include "tools/module_file.h"
#include "tools/png_writer.h"
#include "tools/wav_writer.h"

namespace {

const char usageText[] =
    "usage: capture [--module FILE.xm] [--fps F] [--frames N | --seconds S] [--times T1,T2,...]\n"
    "               [--png DIR [--shots K1,K2,...]] [--video OUT.mp4] [--log LOG.csv]\n"
    "               [--timing TIMES.csv] [--size WxH]\n"
    "Renders the presentation offscreen, frame by frame, exactly as it runs live.\n"
    "  --module FILE   play this XM module instead of the presentation's own song\n"
    "  --fps F         frames per second of song time (default 60); frame k is drawn k / F s\n"
    "                  after playback starts\n"
    "  --frames N      draw frames 0 to N - 1 (default: the whole show, 52 s)\n"
    "  --seconds S     draw the frames of the first S seconds\n"
    "  --times T,...   draw one frame per song time T (ms) instead of the schedule\n"
    "  --png DIR       save each frame as DIR/frame_KKKKK.png (8-bit RGB)\n"
    "  --shots K,...   with --png: save only these frames\n"
    "  --video FILE    H.264 video with the song as AAC audio (needs ffmpeg)\n"
    "  --log FILE      per frame: frame,songTimeMs,scene,plasmaPhase,blobPhase,\n"
    "                  b0x,b0y,b0z,b0s,...,b3s,sprites (state after the frame)\n"
    "  --timing FILE   per frame: frame,scene,ms (drawFrame plus glFinish)\n"
    "  --size WxH      window size in pixels (default 800x600)\n"
    "  --help          show this text\n";

const char* const windowTitle = "quietLanterns - 64k@rv02";
// The rate given to the player before each song load and written into the WAV header. blockHeard
// uses it to turn a frame's time into a sample position.
constexpr int32_t outputRate = 44100;
// The default length when none of --frames, --seconds or --times is given: at the default 60 fps,
// ceil(52 × 60) gives 3120 frames.
constexpr uint64_t showSeconds = 52;
// Caps --frames, every --shots entry and the total that frameTotal computes. At these sizes frame
// × 44100 in blockHeard stays far inside 64 bits.
constexpr uint64_t maximumFrames = 10000000;  // almost two days at 60 fps
constexpr int maximumEdge = 8192;             // pixels
// Indexed directly by the Scene that sceneAt returns, for the log and the timing file, so its
// order and count have to follow that enumeration.
const char* const sceneNames[] = {"none", "rows1", "rows2", "rows3", "blob", "closing"};

// Filled by parseArguments. The Given flags keep "not given" apart from a real value, because
// parseArguments refuses more than one of --frames, --seconds and --times.
struct Options {
    const char* modulePath = nullptr;  // null: the embedded song
    const char* fpsText = "60";        // as given, handed to ffmpeg unchanged
    double fps = 60.0;                 // frames per second of song time
    // When set, blockHeard uses exact integer arithmetic with fpsCount; otherwise, as for "59.94",
    // it uses floating point with fps.
    bool fpsWhole = true;              // fps is a whole number
    uint64_t fpsCount = 60;            // its value when whole
    bool framesGiven = false;
    uint64_t frames = 0;
    bool secondsGiven = false;
    double seconds = 0.0;
    bool timesGiven = false;
    std::vector<uint32_t> times;  // song time per frame, ms
    const char* pngDir = nullptr;
    bool shotsGiven = false;
    std::vector<uint64_t> shots;  // frames to save; all when not given
    const char* videoPath = nullptr;
    const char* logPath = nullptr;
    const char* timingPath = nullptr;
    int width = 800, height = 600;  // window size, pixels
    bool help = false;
};

// fail deletes this file, and main clears the path once it has removed the file itself, so nothing
// is deleted twice.
std::string temporaryAudioPath;  // the video's sound track while it exists

// Never returns: it removes any temporary sound track, prints "capture: " and the printf-style
// message to stderr, and exits with status 1. Callers therefore need no error path after it.
[[noreturn]] void fail(const char* format, ...) {
    if (!temporaryAudioPath.empty()) std::remove(temporaryAudioPath.c_str());
    std::fputs("capture: ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
    std::exit(1);
}

// Digits only: no sign, spaces or point, and empty text is refused. The bound is checked after
// every digit, so "1001" with maximum 1000 fails at the fourth digit before the value can grow
// further. On failure, value may hold a partial number.
bool parseWhole(const char* text, uint64_t maximum, uint64_t& value) {
    if (*text == '\0') return false;
    value = 0;
    for (const char* p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + uint64_t(*p - '0');
        if (value > maximum) return false;
    }
    return true;
}

// Takes anything strtod reads as long as it uses the whole text. NaN fails value > 0.0, and
// infinity fails the maximum, so both are refused along with zero, negatives and out-of-range
// input.
bool parsePositive(const char* text, double maximum, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return *text != '\0' && *end == '\0' && errno == 0 && value > 0.0 && value <= maximum;
}

// "A,B,C" of whole numbers up to maximum.
bool parseList(const char* text, uint64_t maximum, std::vector<uint64_t>& values) {
    // Items are cut at each comma and at the end. An empty item, as in "", "1,,2" or "1,", reaches
    // parseWhole as empty text and fails. Values are appended rather than replaced, and duplicates
    // are kept.
    std::string item;
    for (const char* p = text;; p++) {
        if (*p == ',' || *p == '\0') {
            uint64_t value = 0;
            if (!parseWhole(item.c_str(), maximum, value)) return false;
            values.push_back(value);
            item.clear();
            if (*p == '\0') return true;
        } else {
            item += *p;
        }
    }
}

// The value of --name=value or of --name value; fails when there is none.
const char* optionValue(int argc, char** argv, int& i, const char* name) {
    // isOption has already ensured that the character after the name is '=' or the end. In the
    // separate form, i is advanced so that the main loop skips the value; a following word that
    // starts with "--" is taken as the value too.
    size_t length = std::strlen(name);
    if (argv[i][length] == '=') return argv[i] + length + 1;
    if (i + 1 >= argc) fail("%s needs a value (try --help)", name);
    return argv[++i];
}

// Matches only the exact name or name=value, so "--frames2" is not taken for "--frames".
bool isOption(const char* argument, const char* name) {
    size_t length = std::strlen(name);
    return std::strncmp(argument, name, length) == 0 &&
           (argument[length] == '\0' || argument[length] == '=');
}

// A repeated option usually overwrites the earlier one, but repeated --shots lists add up because
// parseList appends. --help does not stop parsing, so a bad later argument still fails before the
// help text is shown.
Options parseArguments(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        const char* value = nullptr;
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            options.help = true;
        } else if (isOption(argument, "--module")) {
            options.modulePath = optionValue(argc, argv, i, "--module");
        } else if (isOption(argument, "--fps")) {
            value = optionValue(argc, argv, i, "--fps");
            if (!parsePositive(value, 1000.0, options.fps)) {
                fail("--fps '%s': give frames per second above 0, at most 1000", value);
            }
            options.fpsText = value;
            // "60" is whole. "60.0" and "29.97" are not, because parseWhole stops at the point;
            // fpsCount is then left partly written and never used.
            options.fpsWhole = parseWhole(value, 1000, options.fpsCount);
        } else if (isOption(argument, "--frames")) {
            value = optionValue(argc, argv, i, "--frames");
            if (!parseWhole(value, maximumFrames, options.frames) || options.frames == 0) {
                fail("--frames '%s': give a whole number from 1 to %llu", value,
                     (unsigned long long)maximumFrames);
            }
            options.framesGiven = true;
        } else if (isOption(argument, "--seconds")) {
            value = optionValue(argc, argv, i, "--seconds");
            if (!parsePositive(value, 86400.0, options.seconds)) {
                fail("--seconds '%s': give seconds above 0, at most 86400", value);
            }
            options.secondsGiven = true;
        } else if (isOption(argument, "--times")) {
            value = optionValue(argc, argv, i, "--times");
            std::vector<uint64_t> times;
            if (!parseList(value, UINT32_MAX, times)) {
                fail("--times '%s': give song times in ms, separated by commas", value);
            }
            // Replaces the times of any earlier --times, narrowing each value to 32 bits;
            // parseList has already bounded each at UINT32_MAX.
            options.times.assign(times.begin(), times.end());
            options.timesGiven = true;
        } else if (isOption(argument, "--png")) {
            options.pngDir = optionValue(argc, argv, i, "--png");
        } else if (isOption(argument, "--shots")) {
            value = optionValue(argc, argv, i, "--shots");
            // Range is checked later in main, once the frame total is known.
            if (!parseList(value, maximumFrames, options.shots)) {
                fail("--shots '%s': give frame numbers separated by commas", value);
            }
            options.shotsGiven = true;
        } else if (isOption(argument, "--video")) {
            options.videoPath = optionValue(argc, argv, i, "--video");
        } else if (isOption(argument, "--log")) {
            options.logPath = optionValue(argc, argv, i, "--log");
        } else if (isOption(argument, "--timing")) {
            options.timingPath = optionValue(argc, argv, i, "--timing");
        } else if (isOption(argument, "--size")) {
            value = optionValue(argc, argv, i, "--size");
            int width = 0, height = 0;
            char rest = 0;
            // Exactly two conversions means nothing follows the height: "800x600px" also fills
            // rest and returns 3. Signs that %d accepts are then stopped by the bounds.
            if (std::sscanf(value, "%dx%d%c", &width, &height, &rest) != 2 || width < 16 ||
                height < 16 || width > maximumEdge || height > maximumEdge) {
                fail("--size '%s': give WIDTHxHEIGHT, each from 16 to %d", value, maximumEdge);
            }
            options.width = width;
            options.height = height;
        } else {
            fail("unknown argument '%s' (try --help)", argument);
        }
    }
    // Each bool counts as 0 or 1, so any two of the three choices exceed 1.
    if (options.framesGiven + options.secondsGiven + options.timesGiven > 1) {
        fail("give only one of --frames, --seconds and --times");
    }
    if (options.shotsGiven && options.pngDir == nullptr) fail("--shots needs --png DIR");
    // The sound track is rendered block by block along the schedule, so it could not follow
    // arbitrary song times.
    if (options.timesGiven && options.videoPath != nullptr) {
        fail("--video plays the song as scheduled, so it cannot take --times");
    }
    return options;
}

// The last partial frame counts: --seconds 1.01 at 60 fps gives ceil(60.6) = 61 frames. With
// --times there is one frame per listed time, and parseList guarantees at least one.
uint64_t frameTotal(const Options& options) {
    if (options.timesGiven) return options.times.size();
    if (options.framesGiven) return options.frames;
    double seconds = options.secondsGiven ? options.seconds : double(showSeconds);
    double frames = std::ceil(seconds * options.fps);
    if (frames > double(maximumFrames))
        fail("more than %llu frames", (unsigned long long)maximumFrames);
    return uint64_t(frames);
}

// The ring block being heard when frame k is drawn, k / fps seconds after playback starts.
uint64_t blockHeard(const Options& options, uint64_t frame) {
    if (options.fpsWhole) {
        return frame * uint64_t(outputRate) / (options.fpsCount * uint64_t(blockFrames));
    }
    return uint64_t(std::floor(double(frame) * outputRate / (options.fps * blockFrames)));
}

// The song ready to play from its start, as startPlayback leaves it, with an empty ring.
void startSong(const char* label) {
    setOutputRate(outputRate);
    demoSong = createSong(nullptr, nullptr);
    if (demoSong == nullptr) {
        const char* reason = lastLoadError();
        fail("%s: %s", label, reason != nullptr && *reason != '\0' ? reason : "cannot be loaded");
    }
    resetPlayback(demoSong);
    allocateRing();
    if (pcmRing == nullptr || mixBuffer == nullptr || timeStamps == nullptr) {
        fail("out of memory for the output ring");
    }
}

// Undoes startSong, releasing the ring and the song. writeAudio and main each load the song
// afresh, so both start from its beginning.
void stopSong() {
    releaseRing(true);
    freeSong(demoSong);
    demoSong = nullptr;
}

// The song's first blocks as a WAV file, for the video's sound.
void writeAudio(const char* path, uint64_t blocks, const char* label) {
    startSong(label);
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) fail("%s: %s", path, std::strerror(errno));
    uint64_t blockBytes = uint64_t(blockFrames) * 4;
    if (blocks > wavMaxDataBytes / blockBytes) fail("the video is too long for its sound track");
    uint8_t header[wavHeaderBytes];
    makeWavHeader(header, outputRate, uint32_t(blocks * blockBytes));
    bool good = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    for (uint64_t b = 0; b < blocks && good; b++) {
        // The slot index is taken before renderBlock, and the block's samples are then read from
        // that slot.
        int32_t slot = writeIndex.load();
        renderBlock();
        int16_t* samples = pcmRing + size_t(slot) * blockFrames * 2;
        pcm16ToLittleEndian(samples, size_t(blockFrames) * 2);
        good = std::fwrite(samples, 1, blockBytes, file) == blockBytes;
    }
    if (std::fclose(file) != 0 || !good) fail("%s: cannot be written", path);
    stopSong();
}

// ffmpeg reading raw RGB frames from a pipe, bottom row first as the GL gives them.
struct Encoder {
    pid_t process = -1;      // the running ffmpeg
    FILE* frames = nullptr;  // its standard input
};

// Uses two pipes, one carrying frames and one reporting an exec failure. On a successful exec the
// close-on-exec status end closes, so the parent's read sees end of file. On failure the child
// writes errno there instead.
Encoder startEncoder(const Options& options, const std::string& audioPath, int width, int height) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Raw rgb24 frames at the drawable size and at exactly the fps text given. vflip puts the
    // bottom-first GL rows the right way up. The sound track has one block to spare, so -shortest
    // lets the video's length decide.
    const char* arguments[] = {"ffmpeg",
                               "-hide_banner",
                               "-loglevel",
                               "error",
                               "-y",
                               "-f",
                               "rawvideo",
                               "-pixel_format",
                               "rgb24",
                               "-video_size",
                               size.c_str(),
                               "-framerate",
                               options.fpsText,
                               "-i",
                               "pipe:0",
                               "-i",
                               audioPath.c_str(),
                               "-vf",
                               "vflip",
                               "-c:v",
                               "libx264",
                               "-crf",
                               "18",
                               "-pix_fmt",
                               "yuv420p",
                               "-c:a",
                               "aac",
                               "-b:a",
                               "192k",
                               "-shortest",
                               "-movflags",
                               "+faststart",
                               options.videoPath,
                               nullptr};
    int pipeEnds[2];
    int status[2];  // reports a failed exec to the parent
    if (pipe(pipeEnds) != 0 || pipe(status) != 0) fail("cannot make a pipe for ffmpeg");
    fcntl(status[1], F_SETFD, FD_CLOEXEC);
    // Without close-on-exec, ffmpeg would inherit the write end of its own input, and closing it
    // in finishEncoder would never reach it as end of file.
    fcntl(pipeEnds[1], F_SETFD, FD_CLOEXEC);
    pid_t child = fork();
    if (child < 0) fail("cannot start ffmpeg: %s", std::strerror(errno));
    if (child == 0) {
        dup2(pipeEnds[0], 0);
        close(pipeEnds[0]);
        close(status[0]);
        // execvp searches PATH. It returns only on failure.
        execvp("ffmpeg", const_cast<char* const*>(arguments));
        int error = errno;
        ssize_t ignored = write(status[1], &error, sizeof error);
        (void)ignored;
        // _exit leaves the parent's atexit handlers and copied stdio buffers alone in the child.
        _exit(127);
    }
    close(pipeEnds[0]);
    // The parent must drop its copy of the status write end first, or the read below could never
    // see end of file.
    close(status[1]);
    int error = 0;
    // A full errno value means the exec failed. Zero bytes means ffmpeg is running.
    if (read(status[0], &error, sizeof error) == ssize_t(sizeof error)) {
        fail("cannot run ffmpeg (%s); scripts/setup installs it", std::strerror(error));
    }
    close(status[0]);
    Encoder encoder;
    encoder.process = child;
    encoder.frames = fdopen(pipeEnds[1], "wb");
    return encoder;
}

// Closing the stream ends ffmpeg's input so that it can finish the file. The wait is retried when
// a signal interrupts it, and a failed write, a non-zero exit or death by a signal all fail.
void finishEncoder(Encoder& encoder) {
    bool written = std::fclose(encoder.frames) == 0;
    int status = 0;
    while (waitpid(encoder.process, &status, 0) < 0 && errno == EINTR) {
    }
    if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("ffmpeg failed");
}

FILE* openText(const char* path) {
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) fail("%s: %s", path, std::strerror(errno));
    return file;
}

// A null file, for an option not given, is accepted. ferror catches any earlier fprintf that
// failed.
void closeText(FILE* file, const char* path) {
    if (file != nullptr && (std::ferror(file) != 0 || std::fclose(file) != 0)) {
        fail("%s: cannot be written", path);
    }
}

// A progress line on a terminal.
struct Progress {
    bool enabled = false;
    std::chrono::steady_clock::time_point lastShown;
};

// Redraws at most every 200 ms, but always for the final frame. The bar fills done × 30 / total
// marks, so 1560 of 3120 gives 15. After the last frame the line is cleared.
void showProgress(Progress& progress, uint64_t done, uint64_t total) {
    if (!progress.enabled) return;
    auto now = std::chrono::steady_clock::now();
    if (done < total && now - progress.lastShown < std::chrono::milliseconds(200)) return;
    progress.lastShown = now;
    constexpr int barWidth = 30;
    int filled = int(done * barWidth / total);
    std::fprintf(stderr, "\rcapture: [%.*s%*s] frame %llu of %llu", filled,
                 "##############################", barWidth - filled, "", (unsigned long long)done,
                 (unsigned long long)total);
    if (done == total) std::fputs("\r\033[K", stderr);
}

}  // namespace

// The order matters: options, frame count and PNG directory; the module image and file callbacks;
// the sound track with its own song load; the offscreen window; a fresh song; then frame by frame,
// drawing, logging and saving.
int main(int argc, char** argv) {
    Options options = parseArguments(argc, argv);
    if (options.help) {
        std::fputs(usageText, stdout);
        return 0;
    }
    uint64_t frames = frameTotal(options);
    if (frames == 0) fail("no frames to draw");
    std::vector<bool> saveFrame;
    if (options.pngDir != nullptr) {
        // Every frame is saved when --shots is absent; otherwise only the listed frames are saved.
        saveFrame.assign(frames, !options.shotsGiven);
        for (uint64_t shot : options.shots) {
            if (shot >= frames) {
                fail("--shots: frame %llu is past the last frame, %llu", (unsigned long long)shot,
                     (unsigned long long)(frames - 1));
            }
            saveFrame[shot] = true;
        }
        // Makes one directory level; an existing one is accepted.
        if (mkdir(options.pngDir, 0777) != 0 && errno != EEXIST) {
            fail("%s: %s", options.pngDir, std::strerror(errno));
        }
    }
    // A write to a dead ffmpeg then returns an error instead of ending the process with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);  // a failing ffmpeg shows as a failed write

    std::vector<uint8_t> moduleImage;
    const char* label = "the embedded song";
    if (options.modulePath != nullptr) {
        std::string reason;
        if (!readModuleFile(options.modulePath, moduleImage, reason)) {
            fail("%s: %s", options.modulePath, reason.c_str());
        }
        label = options.modulePath;
    } else {
        // The embedded song is copied too, so both cases hand the loader the same kind of memory
        // image, which lives to the end of main.
        moduleImage.assign(embeddedModule, embeddedModule + embeddedModuleLength);
    }
    registerFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek,
                          memoryFileTell);
    setMemoryFileImage(moduleImage.data(), int32_t(moduleImage.size()));

    std::string& audioPath = temporaryAudioPath;
    if (options.videoPath != nullptr) {
        audioPath = std::string(options.videoPath) + ".audio.wav";
        setOutputRate(outputRate);
        // blockHeard at frames is the block of the frame after the last one, and one more block
        // makes the track at least as long as the video.
        uint64_t blocks = blockHeard(options, frames) + 1;
        writeAudio(audioPath.c_str(), blocks, label);
    }

    // No X server: and should one be around, no message box may wait on it.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // Any result other than 1 is taken as having no GL context.
    if (openGlWindow(windowTitle, options.width, options.height, 32, 0) != 1) {
        fail("no GL context on SDL's offscreen video driver");
    }
    int width = options.width, height = options.height;
    // The drawable size can differ from the requested window size, so pixel reads, buffers and
    // ffmpeg's -video_size all use this size.
    windowDrawableSize(windowHandle, &width, &height);

    // A second, fresh load, so the ring starts empty and drawing starts at the song's beginning,
    // as in a live run.
    startSong(label);
    FILE* log = options.logPath != nullptr ? openText(options.logPath) : nullptr;
    FILE* timing = options.timingPath != nullptr ? openText(options.timingPath) : nullptr;
    Encoder encoder;
    if (options.videoPath != nullptr) encoder = startEncoder(options, audioPath, width, height);

    std::vector<uint8_t> pixels(size_t(width) * height * 3), flipped(pixels.size());
    Progress progress;
    progress.enabled = isatty(2) != 0;
    uint64_t blocksRendered = 0;
    for (uint64_t frame = 0; frame < frames; frame++) {
        // With --times no block is rendered: the first ring slot's time stamp is set to the
        // requested time and made the slot being played, so each frame stands alone.
        if (options.timesGiven) {
            playIndex.store(0);
            timeStamps[0].timeMs.store(int32_t(options.times[frame]));
        } else {
            uint64_t heard = blockHeard(options, frame);
            // Blocks are rendered once each, in order, up to and including the one heard, so the
            // song advances exactly as the audio device would play it. playIndex is the heard
            // block's position in the ring.
            while (blocksRendered <= heard) {
                renderBlock();
                blocksRendered++;
            }
            playIndex.store(int32_t(heard % uint64_t(blockCount)));
        }

        // Reset each frame so that the log reports only this frame's sprites.
        cloudSpritesDrawn = 0;
        auto start = std::chrono::steady_clock::now();
        drawFrame();
        // Without glFinish the timing would cover only queuing the GL commands, not drawing them.
        glFinish();
        double drawMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        // Taken after drawFrame, so the log shows the state after the frame, as --help promises.
        Scene scene = sceneAt(frameTimeMs);

        if (log != nullptr) {
            std::fprintf(log, "%llu,%.0f,%s,%.9g,%.9g", (unsigned long long)frame, frameTimeMs,
                         sceneNames[scene], double(plasmaPhase), double(blobPhase));
            for (const Blob* blob : blobCloud.blobs) {
                std::fprintf(log, ",%.9g,%.9g,%.9g,%.9g", double(blob->x), double(blob->y),
                             double(blob->z), double(blob->strength));
            }
            std::fprintf(log, ",%d\n", scene == sceneBlob ? cloudSpritesDrawn : 0);
        }
        if (timing != nullptr) {
            std::fprintf(timing, "%llu,%s,%.3f\n", (unsigned long long)frame, sceneNames[scene],
                         drawMs);
        }
        bool save = options.pngDir != nullptr && saveFrame[frame];
        if (save || encoder.frames != nullptr) {
            // Packing at 1 keeps rows at exactly width × 3 bytes, matching the buffer: a width of
            // 801 gives 2403 bytes, not 2404.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        }
        if (encoder.frames != nullptr &&
            std::fwrite(pixels.data(), 1, pixels.size(), encoder.frames) != pixels.size()) {
            fail("ffmpeg stopped taking frames");
        }
        if (save) {
            size_t rowBytes = size_t(width) * 3;
            // GL rows come bottom first, and the PNG needs them top first.
            for (int y = 0; y < height; y++) {
                std::memcpy(&flipped[rowBytes * size_t(y)],
                            &pixels[rowBytes * size_t(height - 1 - y)], rowBytes);
            }
            char path[4096];
            // Five digits pad the frame number, so frame 42 becomes frame_00042.png; larger
            // numbers simply get more digits.
            std::snprintf(path, sizeof path, "%s/frame_%05llu.png", options.pngDir,
                          (unsigned long long)frame);
            if (!writePngFile(path, flipped.data(), width, height)) {
                fail("%s: cannot be written", path);
            }
        }
        showProgress(progress, frame + 1, frames);
    }
    closeText(log, options.logPath);
    closeText(timing, options.timingPath);
    if (encoder.frames != nullptr) {
        finishEncoder(encoder);
        // The sound track is removed only after ffmpeg has finished with it. Clearing the path
        // keeps fail from touching it again.
        std::remove(audioPath.c_str());
        audioPath.clear();
    }
    stopSong();
    return 0;
}
