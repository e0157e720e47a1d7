// Display-mode switches of the running presentation under Xorg with the dummy video driver, which
// really changes the mode, measured from outside: Yes to the question (fullscreen), then, once the
// schedule of scenes is over (55 s of audio: each scene's first frames grow the heap, which would
// blur the switches' share), N times F1, each held until the new window is mapped and released,
// then Escape. After each switch, once the new window has played a second of audio (so its font
// is built and frames are drawn):
//   - the process's memory: RSS and PSS from /proc/PID/smaps_rollup;
//   - the font faces it holds: its mappings of files under /usr/share/fonts/ in /proc/PID/maps
//     (FreeType maps a face's file while the face lives, so each face left behind shows);
//   - the time from F1 pressed to the new window found (xdotool and xwininfo polling included).
// Display lists and textures cannot be counted from outside; a switch rebuilds the font's 256
// lists and its glyph arrays, so lists left behind grow the heap with the faces. The tests count
// the lists in the context itself (tests/window/scene_state_test).
//
//   mode_switch_bench [--switches N]
//
// Runs as root (Xorg). Not a Google Benchmark: it drives one whole process.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/show/show_run.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    ShowMemory memory;  // after the switch settled
    int faces;          // font files mapped
    double switchMs;    // F1 to the new window found
};

int fontFileMappings(const ShowRun& run) {
    std::ifstream maps("/proc/" + std::to_string(run.process.pid) + "/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);) {
        if (line.find(" /usr/share/fonts/") != std::string::npos) count++;
    }
    return count;
}

constexpr uint64_t bytesPerSecond = 44100 * 4;
constexpr uint64_t scheduleBytes = 55 * bytesPerSecond;

// Waits until the device has played the given bytes in all.
bool playUntil(const ShowRun& run, uint64_t bytes) {
    int timeoutMs = static_cast<int>(bytes * 2000 / bytesPerSecond) + showTimeoutMs;
    return waitUntil([&] { return audioBytes(run) >= bytes || !showRunning(run); }, timeoutMs) &&
           showRunning(run);
}

// Waits until the device has played another second: the new window's frames are being drawn.
bool playOneSecond(const ShowRun& run) { return playUntil(run, audioBytes(run) + bytesPerSecond); }

bool sample(const ShowRun& run, double switchMs, Sample& taken) {
    taken.switchMs = switchMs;
    if (!playOneSecond(run)) return false;
    taken.faces = fontFileMappings(run);
    return showMemory(run, taken.memory);
}

bool switchOnce(ShowRun& show, const XServer& server, double& switchMs) {
    std::string before = show.window.id;
    Clock::time_point pressed = Clock::now();
    // Held until the new window is there: the switch clears F1's entry, so it switches once.
    if (!holdKey(show, server, "F1")) return false;
    bool replaced = waitUntil(
        [&] { return awaitShowWindow(show, server) && show.window.id != before; }, showTimeoutMs);
    switchMs = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
    return releaseKey(server, "F1") && replaced;
}

}  // namespace

int main(int argc, char** argv) {
    int switches = 20;
    if (argc == 3 && std::string(argv[1]) == "--switches") switches = std::atoi(argv[2]);
    if ((argc != 1 && argc != 3) || switches < 2) {
        std::fprintf(stderr, "usage: mode_switch_bench [--switches N]   (N >= 2)\n");
        return 2;
    }
    if (geteuid() != 0) {
        std::fprintf(stderr, "mode_switch_bench: Xorg with the dummy driver is started as root\n");
        return 1;
    }
    std::string error;
    XServer server;
    if (!startXorgDummy(server, error)) {
        std::fprintf(stderr, "mode_switch_bench: %s\n", error.c_str());
        return 1;
    }
    ShowRun show;
    if (!showStart(show, &server, ShowAudio::disk) || !answerQuestion(show, server, true) ||
        !awaitShowWindow(show, server)) {
        std::fprintf(stderr, "mode_switch_bench: the show did not start\n%s",
                     showErrorOutput(show).c_str());
        return 1;
    }
    std::vector<Sample> samples(1);
    if (!playUntil(show, scheduleBytes) || !sample(show, 0, samples[0])) {
        std::fprintf(stderr, "mode_switch_bench: the show stopped\n%s",
                     showErrorOutput(show).c_str());
        return 1;
    }
    for (int i = 1; i <= switches; i++) {
        double switchMs = 0;
        Sample taken;
        if (!switchOnce(show, server, switchMs) || !sample(show, switchMs, taken)) {
            std::fprintf(stderr, "mode_switch_bench: switch %d failed\n%s", i,
                         showErrorOutput(show).c_str());
            return 1;
        }
        samples.push_back(taken);
    }
    int status = endWithEscape(show, server);
    int width = 0, height = 0;
    bool desktopBack = waitUntil(
        [&] { return screenSize(server, width, height) && width == 1024 && height == 768; },
        showTimeoutMs);

    std::printf("%-8s %-10s %10s %10s %6s %10s\n", "switch", "mode", "RSS KiB", "PSS KiB", "faces",
                "switch ms");
    for (size_t i = 0; i < samples.size(); i++) {
        const Sample& s = samples[i];
        std::printf("%-8zu %-10s %10llu %10llu %6d %10.0f\n", i,
                    i % 2 == 0 ? "fullscreen" : "windowed",
                    static_cast<unsigned long long>(s.memory.rssKiB),
                    static_cast<unsigned long long>(s.memory.pssKiB), s.faces, s.switchMs);
    }
    // Like against like: the last switch into the same mode as the first one.
    size_t lastIndex = samples.size() % 2 == 0 ? samples.size() - 1 : samples.size() - 2;
    const Sample& first = samples[1];
    const Sample& last = samples[lastIndex];
    long long rssGrowth = static_cast<long long>(last.memory.rssKiB - first.memory.rssKiB);
    long long pssGrowth = static_cast<long long>(last.memory.pssKiB - first.memory.pssKiB);
    int faceGrowth = last.faces - first.faces;
    std::printf(
        "after switch 1 to switch %zu (same mode): RSS %+lld KiB, PSS %+lld KiB, font "
        "faces %+d\n",
        lastIndex, rssGrowth, pssGrowth, faceGrowth);
    std::printf("Escape: exit status %d; desktop mode %dx%d %s\n", status, width, height,
                desktopBack ? "back" : "NOT back");
    return status == 0 && desktopBack ? 0 : 1;
}
