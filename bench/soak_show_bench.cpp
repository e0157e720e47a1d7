// The whole presentation left running for a long time under Xvfb, with SDL's disk audio driver
// recording what the device plays, by default while every core is kept busy by spinning threads
// of this program (a load generator that also sweeps a buffer through the caches). Checked from
// outside:
//   - the audio: the recording equals xmrender's rendering of the song over its whole length,
//     block for block, once SDL's leading silence (written while the device is still paused,
//     measured exactly) is skipped. A block the mixing thread refilled too late is heard as the
//     ring's old contents, a lost one shifts everything after it: either differs, so the count of
//     differing blocks is the count of late blocks.
//   - the song clock: the presentation reads the stamp of the block its device plays. That block
//     is the recording's length (less the leading silence) in blocks, and its stamp is xmrender's
//     for the same block (the same audio, so the same ticks). Read at every frame and every
//     memory sample, it must never go back.
//   - the memory: RSS and PSS from /proc/PID/smaps_rollup every 10 s; after the first minute
//     it must stay within flatKiB of the one-minute sample.
// Reported: frames per scene (every buffer swap puts the whole window on the screen, which the
// X DAMAGE extension reports as one full-window rectangle), the late-block count, the memory at
// 1, 10 and 30 minutes, and the scheduling of the presentation's threads.
//
//   soak_show_bench [--minutes M] [--no-load] [--no-rtprio]
//
// M is the wall time from the window on (default 30). --no-load runs without the load generator.
// --no-rtprio runs the presentation as user nobody (setpriv --reuid) with RLIMIT_RTPRIO and
// RLIMIT_NICE at 0 (prlimit): it may neither take real-time scheduling nor raise its priority.
// Exit status 0 when every check holds. Not a Google Benchmark: one long run is the measurement.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/show/show_run.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int memoryPeriodS = 10;
// Allowed growth after the first minute: the heap's and the driver's page-sized wobble, far
// below one leaked font build (about a megabyte) or a minute's frames leaking a few bytes each.
constexpr uint64_t flatKiB = 512;

struct Options {
    double minutes = 30;  // wall time from the window on
    bool load = true;     // keep every core busy meanwhile
    bool rtprio = true;   // false: run as nobody, without the right to real-time priority
};

struct FrameRecord {
    double wallS;        // since the window was found
    uint64_t audioSeen;  // bytes the device had played then
};

struct MemorySample {
    double wallS;        // since the window was found
    uint64_t audioSeen;  // bytes the device had played then
    ShowMemory memory;
};

std::atomic<bool> stopLoad{false};
volatile uint32_t loadResult;  // keeps the load's work from being optimised away

// One core's worth of load: arithmetic and a walk through a buffer larger than the caches, so
// the presentation also finds its data evicted.
void spin() {
    std::vector<uint32_t> buffer(8 << 20);
    uint32_t state = 2463534242u, sum = 0;
    while (!stopLoad.load(std::memory_order_relaxed)) {
        for (int i = 0; i < 65536; i++) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            uint32_t& word = buffer[state & (buffer.size() - 1)];
            word += sum;
            sum += word * 2654435761u;
        }
    }
    loadResult = sum;
}

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        if (argument == "--minutes" && i + 1 < argc) {
            options.minutes = std::atof(argv[++i]);
        } else if (argument == "--no-load") {
            options.load = false;
        } else if (argument == "--no-rtprio") {
            options.rtprio = false;
        } else {
            return false;
        }
    }
    // The device's 32-bit byte counter wraps after 6 h 46 min.
    return options.minutes > 0 && options.minutes <= 360;
}

const char* sceneAt(int32_t songMs) {
    if (songMs < 30000) return "word rows";
    if (songMs < 45000) return "blob cloud";
    if (songMs < 50000) return "closing texts";
    return "nothing (after 50 s)";
}

// Waits up to timeoutMs for an X event; false on timeout.
bool nextEvent(Display* display, XEvent& event, int timeoutMs) {
    if (XPending(display) == 0) {
        pollfd readable = {ConnectionNumber(display), POLLIN, 0};
        if (poll(&readable, 1, timeoutMs) <= 0 || XPending(display) == 0) return false;
    }
    XNextEvent(display, &event);
    return true;
}

// What the run saw, and the figures made from it afterwards.
struct Soak {
    std::vector<FrameRecord> frames;
    std::vector<MemorySample> memory;
    std::vector<ShowThread> threads;  // at the end, before Escape
    std::string user;                 // the "Uid:" line of the presentation's status
    double wallS = 0;                 // the run's length from the window on
    int exitStatus = -1;              // after Escape
};

// Runs the show for the given minutes, recording frames and memory; false if it could not run.
bool soak(const Options& options, const XServer& server, ShowRun& show, Soak& seen) {
    std::vector<std::string> launcher;
    if (!options.rtprio) {
        launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                    "prlimit", "--rtprio=0",    "--nice=0",      "--"};
    }
    if (!showStart(show, &server, ShowAudio::disk, {}, launcher) ||
        !answerQuestion(show, server, false) || !awaitShowWindow(show, server)) {
        std::fprintf(stderr, "soak_show_bench: the show did not start\n%s",
                     showErrorOutput(show).c_str());
        return false;
    }
    Clock::time_point started = Clock::now();
    Display* display = XOpenDisplay((":" + std::to_string(server.display)).c_str());
    int damageEvent = 0, damageError = 0;
    if (display == nullptr || !XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "soak_show_bench: no X connection with the DAMAGE extension\n");
        return false;
    }
    Window window = std::strtoul(show.window.id.c_str(), nullptr, 16);
    // Raw rectangles: every swap is reported, however late this program reads its events.
    XDamageCreate(display, window, XDamageReportRawRectangles);
    XFlush(display);

    double endS = options.minutes * 60;
    int nextMemoryS = 0, nextReportS = 60;
    for (;;) {
        double wallS = std::chrono::duration<double>(Clock::now() - started).count();
        if (wallS >= endS) break;
        if (wallS >= nextMemoryS) {
            MemorySample sample{wallS, audioBytes(show), {}};
            if (!showMemory(show, sample.memory)) break;
            seen.memory.push_back(sample);
            nextMemoryS += memoryPeriodS;
        }
        if (wallS >= nextReportS) {
            std::printf("  %3.0f min: %zu frames, %.1f s of audio played, RSS %llu KiB\n",
                        wallS / 60, seen.frames.size(), audioBytes(show) / (44100.0 * 4),
                        static_cast<unsigned long long>(seen.memory.back().memory.rssKiB));
            std::fflush(stdout);
            nextReportS += 60;
        }
        XEvent event;
        if (!nextEvent(display, event, 100)) {
            if (!showRunning(show)) break;
            continue;
        }
        if (event.type != damageEvent + XDamageNotify) continue;
        const XDamageNotifyEvent& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
        if (damage.area.width == damage.geometry.width &&
            damage.area.height == damage.geometry.height) {
            seen.frames.push_back({wallS, audioBytes(show)});
        }
    }
    seen.wallS = std::chrono::duration<double>(Clock::now() - started).count();
    MemorySample last{seen.wallS, audioBytes(show), {}};
    if (showMemory(show, last.memory)) seen.memory.push_back(last);
    XCloseDisplay(display);
    seen.threads = showThreads(show);
    std::ifstream status("/proc/" + std::to_string(show.process.pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 4, "Uid:") == 0) seen.user = line;
    }
    if (!showRunning(show)) {
        std::fprintf(stderr, "soak_show_bench: the show ended by itself after %.0f s\n%s",
                     seen.wallS, showErrorOutput(show).c_str());
        return false;
    }
    seen.exitStatus = endWithEscape(show, server);
    return true;
}

// The sample nearest the given minute, or null if the run was shorter.
const MemorySample* sampleAt(const std::vector<MemorySample>& samples, double minute) {
    const MemorySample* nearest = nullptr;
    for (const MemorySample& sample : samples) {
        if (nearest == nullptr ||
            std::abs(sample.wallS - minute * 60) < std::abs(nearest->wallS - minute * 60)) {
            nearest = &sample;
        }
    }
    return nearest != nullptr && std::abs(nearest->wallS - minute * 60) <= memoryPeriodS ? nearest
                                                                                         : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: soak_show_bench [--minutes M] [--no-load] [--no-rtprio]\n");
        return 2;
    }
    std::string error;
    XServer server;
    if (!startXvfb(server, "1024x768x24", error)) {
        std::fprintf(stderr, "soak_show_bench: %s\n", error.c_str());
        return 1;
    }
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("soak: %.1f min under Xvfb, %s, %s\n", options.minutes,
                options.load ? (std::to_string(cores) + " cores kept busy").c_str() : "no load",
                options.rtprio ? "as this user" : "as nobody with RLIMIT_RTPRIO and RLIMIT_NICE 0");
    std::fflush(stdout);
    std::vector<std::thread> load;
    if (options.load) {
        for (unsigned i = 0; i < cores; i++) load.emplace_back(spin);
    }
    ShowRun show;
    Soak seen;
    bool ran = soak(options, server, show, seen);
    stopLoad = true;
    for (std::thread& thread : load) thread.join();
    if (!ran) return 1;

    // The reference over exactly what was played, rendered once the show is over.
    std::string played = playedAudio(show);
    SongReference reference;
    int32_t blocks = static_cast<int32_t>(played.size() / blockBytes44100) + 2;
    if (!renderSongReference(blocks, reference, error)) {
        std::fprintf(stderr, "soak_show_bench: %s\n", error.c_str());
        return 1;
    }
    size_t firstSound = played.find_first_not_of('\0');
    size_t firstReferenceSound = reference.pcm.find_first_not_of('\0');
    if (firstSound == std::string::npos || firstSound < firstReferenceSound ||
        (firstSound - firstReferenceSound) % 4 != 0) {
        std::fprintf(stderr, "soak_show_bench: the recording does not start with the song\n");
        return 1;
    }
    size_t leadingSilence = firstSound - firstReferenceSound;
    size_t playedBlocks = (played.size() - leadingSilence) / blockBytes44100;
    size_t lateBlocks = 0, firstLate = 0;
    for (size_t block = 0; block < playedBlocks; block++) {
        if (played.compare(leadingSilence + block * blockBytes44100, blockBytes44100, reference.pcm,
                           block * blockBytes44100, blockBytes44100) != 0) {
            if (lateBlocks++ == 0) firstLate = block;
        }
    }
    // The block being played when the recording had `bytes`, and the song time it carries.
    auto songMsAt = [&](uint64_t bytes) {
        size_t block = bytes <= leadingSilence ? 0 : (bytes - leadingSilence) / blockBytes44100;
        return reference.blockEndMs[std::min(block, reference.blockEndMs.size() - 1)];
    };
    std::vector<std::pair<double, uint64_t>> readings;  // wall s, bytes played
    for (const FrameRecord& frame : seen.frames) readings.push_back({frame.wallS, frame.audioSeen});
    for (const MemorySample& sample : seen.memory)
        readings.push_back({sample.wallS, sample.audioSeen});
    std::sort(readings.begin(), readings.end());
    size_t clockBackwards = 0;
    int32_t lastSongMs = 0;
    for (const auto& reading : readings) {
        int32_t songMs = songMsAt(reading.second);
        if (songMs < lastSongMs) clockBackwards++;
        lastSongMs = std::max(lastSongMs, songMs);
    }

    std::printf(
        "\nwall time %.1f s from the window; audio played %.1f s (%zu blocks after %zu "
        "bytes of leading silence); song time reached %.1f s\n",
        seen.wallS, played.size() / (44100.0 * 4), playedBlocks, leadingSilence,
        lastSongMs / 1000.0);
    std::map<std::string, std::vector<double>> sceneFrames;
    std::vector<std::string> order;
    for (const FrameRecord& frame : seen.frames) {
        std::string scene = sceneAt(songMsAt(frame.audioSeen));
        if (sceneFrames.count(scene) == 0) order.push_back(scene);
        sceneFrames[scene].push_back(frame.wallS);
    }
    std::printf("frames drawn: %zu\n", seen.frames.size());
    for (const std::string& scene : order) {
        const std::vector<double>& times = sceneFrames[scene];
        double spanS = times.back() - times.front();
        std::printf("  %-22s %7zu frames in %7.1f s: %5.1f fps\n", scene.c_str(), times.size(),
                    spanS, spanS > 0 ? (times.size() - 1) / spanS : 0.0);
    }
    std::printf("late blocks (recording differs from xmrender): %zu of %zu", lateBlocks,
                playedBlocks);
    if (lateBlocks > 0) {
        std::printf(", the first at block %zu (song time %d ms)", firstLate,
                    reference.blockEndMs[firstLate]);
    }
    std::printf("\nsong clock read %zu times, went back %zu times\n", readings.size(),
                clockBackwards);

    std::printf("memory (KiB):\n");
    for (double minute : {1.0, 10.0, 30.0}) {
        if (const MemorySample* sample = sampleAt(seen.memory, minute)) {
            std::printf("  at %4.1f min: RSS %7llu  PSS %7llu\n", sample->wallS / 60,
                        static_cast<unsigned long long>(sample->memory.rssKiB),
                        static_cast<unsigned long long>(sample->memory.pssKiB));
        }
    }
    const MemorySample* oneMinute = sampleAt(seen.memory, 1.0);
    uint64_t highestRss = 0, lowestRss = UINT64_MAX;
    for (const MemorySample& sample : seen.memory) {
        if (oneMinute == nullptr || sample.wallS < oneMinute->wallS) continue;
        highestRss = std::max(highestRss, sample.memory.rssKiB);
        lowestRss = std::min(lowestRss, sample.memory.rssKiB);
    }
    bool flat = oneMinute == nullptr || highestRss <= oneMinute->memory.rssKiB + flatKiB;
    if (oneMinute != nullptr) {
        std::printf(
            "  after the first minute: RSS between %llu and %llu (%+lld at most over the "
            "one-minute sample, %llu allowed)\n",
            static_cast<unsigned long long>(lowestRss), static_cast<unsigned long long>(highestRss),
            static_cast<long long>(highestRss) - static_cast<long long>(oneMinute->memory.rssKiB),
            static_cast<unsigned long long>(flatKiB));
    }
    std::printf("presentation's user ids: %s\n", seen.user.c_str());
    for (const ShowThread& thread : seen.threads) {
        std::printf("  thread %-16s %-11s %8.1f s CPU\n", thread.name.c_str(),
                    thread.policy == 1   ? "FIFO"
                    : thread.policy == 2 ? "round robin"
                                         : "normal",
                    thread.ticks / static_cast<double>(sysconf(_SC_CLK_TCK)));
    }
    std::printf("exit status after Escape: %d\n", seen.exitStatus);

    bool passed = lateBlocks == 0 && clockBackwards == 0 && flat && seen.exitStatus == 0;
    std::printf("%s\n", passed ? "PASS" : "FAIL");
    return passed ? 0 : 1;
}
