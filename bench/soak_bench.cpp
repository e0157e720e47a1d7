// Soak run of the audio output: plays a song through the real device path (SDL's default
// output, or its silent real-time "dummy" one without a sound card) for some minutes,
// optionally with every core kept busy, and prints the late-block count (0 is glitch-free
// output) and the mixing thread's share of one CPU.
//
//   soak_bench [--minutes M | --seconds S] [--busy] [--rate HZ] [MODULE.xm]
//
// Without a module it plays the song embedded in the presentation. SDL_AUDIODRIVER=dummy runs it
// silently on any machine. Not a Google Benchmark: one long run is the measurement.
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "data/embedded_module.h"
#include "platform/sdl_audio_device.h"
#include "player/audio_output.h"
#include "player/memory_file.h"
#include "player/module_stream.h"
#include "player/xm_loader.h"

namespace {

struct Options {
    double seconds = 300;        // length of the run
    bool busy = false;           // keep every core busy meanwhile
    uint32_t rate = 44100;       // output frames per second
    const char* path = nullptr;  // module file; null: the embedded song
};

std::atomic<bool> stopBurning{false};

// Keeps one core busy at normal priority until told to stop.
void burnCpu() {
    volatile double sink = 1.0;
    while (!stopBurning.load(std::memory_order_relaxed))
        for (int i = 0; i < 100000; i++) sink = std::sqrt(sink + double(i));
}

bool readFile(const char* path, std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    // The memory file counts in 32-bit signed bytes.
    return bytes.size() < size_t(INT32_MAX);
}

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        bool hasValue = i + 1 < argc;
        if (argument == "--minutes" && hasValue) options.seconds = std::atof(argv[++i]) * 60;
        else if (argument == "--seconds" && hasValue) options.seconds = std::atof(argv[++i]);
        else if (argument == "--rate" && hasValue) options.rate = uint32_t(std::atol(argv[++i]));
        else if (argument == "--busy") options.busy = true;
        else if (argument[0] != '-' && !options.path) options.path = argv[i];
        else return false;
    }
    return options.seconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(
            stderr,
            "usage: soak_bench [--minutes M | --seconds S] [--busy] [--rate HZ] [MODULE.xm]\n");
        return 2;
    }
    std::vector<uint8_t> image;
    if (options.path) {
        if (!readFile(options.path, image)) {
            std::fprintf(stderr, "soak_bench: cannot read %s\n", options.path);
            return 1;
        }
        setMemoryFileImage(image.data(), int32_t(image.size()));
    } else {
        setMemoryFileImage(embeddedModule, embeddedModuleLength);
    }
    registerFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek,
                          memoryFileTell);
    audioDevice = &sdlAudioDevice;
    if (!openAudio(options.rate)) {
        std::fprintf(stderr, "soak_bench: no audio output at %u Hz\n", options.rate);
        return 1;
    }
    Song* song = createSong(nullptr, nullptr);
    if (!song) {
        std::fprintf(stderr, "soak_bench: %s: %s\n", options.path ? options.path : "embedded song",
                     lastLoadError());
        closeAudio();
        return 1;
    }

    auto start = std::chrono::steady_clock::now();
    if (!startPlayback(song)) {
        std::fprintf(stderr, "soak_bench: playback did not start\n");
        freeSong(song);
        closeAudio();
        return 1;
    }
    auto playing = std::chrono::steady_clock::now();
    unsigned cores = std::thread::hardware_concurrency();
    std::vector<std::thread> burners;
    if (options.busy)
        for (unsigned i = 0; i < (cores ? cores : 1); i++) burners.emplace_back(burnCpu);
    double cpuAtStart = 0;
    mixingThreadCpuSeconds(&cpuAtStart);
    std::printf("soak: %s, %u Hz, driver %s, %.1f min, %s\n",
                options.path ? options.path : "embedded song", options.rate,
                SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "?",
                options.seconds / 60, options.busy ? "all cores busy" : "no extra load");
    std::printf("pre-fill (100 blocks) took %.1f ms\n",
                std::chrono::duration<double, std::milli>(playing - start).count());
    std::fflush(stdout);

    double elapsed = 0;
    double nextReport = 60;
    while (elapsed < options.seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - playing).count();
        if (elapsed >= nextReport) {
            std::printf("  %5.0f s: %u late blocks, song time %u ms\n", elapsed, lateBlockCount(),
                        songTime(song));
            std::fflush(stdout);
            nextReport += 60;
        }
    }
    double cpuAtEnd = cpuAtStart;
    mixingThreadCpuSeconds(&cpuAtEnd);
    bool realtime = mixingThreadRealtime();
    uint32_t late = lateBlockCount();
    uint32_t heardMs = songTime(song);
    // The device's own pace: SDL's dummy output sleeps per buffer and runs slow where sleeps
    // overshoot; a sound card keeps real time. (The counter wraps after 6 h 46 min at 44100 Hz.)
    uint32_t deviceBytes = 0;
    audioDevice->position(&deviceBytes);
    stopBurning.store(true);
    for (std::thread& burner : burners) burner.join();
    freeSong(song);
    closeAudio();

    std::printf("mixing thread scheduling: %s\n", realtime ? "real-time (FIFO)" : "normal");
    std::printf("late blocks: %u\n", late);
    std::printf("mixing thread CPU: %.3f s of %.1f s = %.3f%% of one core\n", cpuAtEnd - cpuAtStart,
                elapsed, 100.0 * (cpuAtEnd - cpuAtStart) / elapsed);
    double deviceSeconds = double(deviceBytes) / 4 / options.rate;
    std::printf("device played %.1f s of audio in %.1f s (%.1f%% of real time)\n", deviceSeconds,
                elapsed, 100.0 * deviceSeconds / elapsed);
    std::printf("song time heard: %.1f s (the song clock truncates each piece to whole ms)\n",
                heardMs / 1000.0);
    return 0;
}
