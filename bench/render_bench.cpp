// xmrender's render speed: seconds of audio per CPU second (counter x_realtime) on the generated
// 16- and 32-channel benchmark modules, rendered the way xmrender renders: the file through the
// memory-file callbacks, the playback reset, then 60 seconds of renderBlock at 44100 Hz.
// The modules come from bench/make_bench_modules.py; QL_BENCH_MODULES names a directory that
// already holds them. bench/peers.sh sets the figure beside openmpt123 and xmp.
// Depends on: player (memory_file, module_stream, xm_loader, block_renderer).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "player/block_renderer.h"
#include "player/memory_file.h"
#include "player/module_stream.h"
#include "player/xm_loader.h"

namespace {

constexpr int32_t benchRate = 44100;
constexpr int32_t renderedSeconds = 60;

std::string generatedDirectory;  // modules this run generated; removed at exit

void removeGeneratedModules() { std::filesystem::remove_all(generatedDirectory); }

// The directory holding bench16.xm and bench32.xm, generated once per run when not given.
std::string moduleDirectory() {
    if (const char* given = std::getenv("QL_BENCH_MODULES")) return given;
    if (!generatedDirectory.empty()) return generatedDirectory;
    char scratch[] = "/tmp/ql_render_bench_XXXXXX";
    if (!mkdtemp(scratch)) return {};
    generatedDirectory = scratch;
    std::atexit(removeGeneratedModules);
    std::string command = std::string("python3 '") + QL_SOURCE_DIR +
                          "/bench/make_bench_modules.py' '" + scratch + "'";
    if (std::system(command.c_str()) != 0) return {};
    return generatedDirectory;
}

void renderModule(benchmark::State& state, const char* fileName) {
    std::string path = moduleDirectory() + "/" + fileName;
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(file)), {});
    if (image.empty()) {
        state.SkipWithError(("cannot read " + path).c_str());
        return;
    }
    registerFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek,
                          memoryFileTell);
    setMemoryFileImage(image.data(), int32_t(image.size()));
    setOutputRate(benchRate);
    Song* song = createSong(nullptr, nullptr);
    if (!song) {
        state.SkipWithError((path + ": " + lastLoadError()).c_str());
        return;
    }
    allocateRing();
    // The fewest blocks that cover the seconds, as xmrender --seconds counts them.
    int64_t blocks = (int64_t(renderedSeconds) * benchRate + blockFrames - 1) / blockFrames;
    for (auto _ : state) {
        setOutputRate(benchRate);  // idle voices: every pass starts like the tool
        resetPlayback(song);
        for (int64_t b = 0; b < blocks; b++) renderBlock();
        benchmark::DoNotOptimize(pcmRing[0]);
    }
    double audioSeconds = double(blocks) * blockFrames / benchRate;
    state.counters["x_realtime"] =
        benchmark::Counter(audioSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    releaseRing(true);
    freeSong(song);
}

BENCHMARK_CAPTURE(renderModule, channels16, "bench16.xm")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderModule, channels32, "bench32.xm")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
