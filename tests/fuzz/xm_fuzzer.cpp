// libFuzzer harness for the player: any bytes are taken as a module and go the way the
// presentation's song goes (the memory-file callbacks, createSong), then, when the load succeeds,
// FUZZ_RENDER_BLOCKS blocks are rendered as the audio output fills its ring (0 builds the
// load-only harness), and the song is freed. A loaded song that breaks what the sequencer and
// mixer rely on is a finding too, even where no sanitizer would see the fault.
// Depends on: player (memory_file, module_stream, xm_loader, block_renderer),
// tests/support/song_invariants.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "player/block_renderer.h"
#include "player/memory_file.h"
#include "player/module_stream.h"
#include "player/xm_loader.h"
#include "tests/support/song_invariants.h"

#ifndef FUZZ_RENDER_BLOCKS
#define FUZZ_RENDER_BLOCKS 64
#endif

namespace {

constexpr int32_t outputRate = 44100;  // the presentation's
// Blocks rendered per loaded input; QL_FUZZ_RENDER_BLOCKS sets another count for a campaign
// (not for the load-only harness).
int32_t renderedBlocks = FUZZ_RENDER_BLOCKS;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* blocks = std::getenv("QL_FUZZ_RENDER_BLOCKS");
    if (renderedBlocks > 0 && blocks) renderedBlocks = std::atoi(blocks);
    registerFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek,
                          memoryFileTell);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The memory file counts in int32; the loader never sees a larger image.
    if (size > size_t(INT32_MAX)) return -1;
    setMemoryFileImage(data, int32_t(size));
    Song* song = createSong(nullptr, nullptr);
    if (!song) return 0;
    const std::string broken = firstBrokenInvariant(*song);
    if (!broken.empty()) {
        std::fprintf(stderr, "loaded song breaks an invariant: %s\n", broken.c_str());
        std::abort();
    }
    if (renderedBlocks > 0) {
        // All voices idle, as after opening the device: none may still point into the samples
        // of the previous input's song, which is freed.
        setOutputRate(outputRate);
        resetPlayback(song);
        allocateRing();
        for (int32_t block = 0; block < renderedBlocks; ++block) renderBlock();
    }
    // stopPlayback inside releases the accumulator and the stamps; the PCM ring is left to a
    // device, and there is none here.
    freeSong(song);
    releaseRing(true);
    return 0;
}
