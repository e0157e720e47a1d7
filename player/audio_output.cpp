// Audio output and the song clock: the device loops the ring, the pre-fill renders it whole,
// the mixing thread refills every block the device leaves, and songTime reads the stamp of the
// block being heard. Depends on: block_renderer (sizes, ring, stamps, renderBlock),
// module_stream (fileCallbacksRegistered), audio_device, thread_priority.
#include "player/audio_output.h"

#include <pthread.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "player/audio_device.h"
#include "player/block_renderer.h"
#include "player/module_stream.h"
#include "player/thread_priority.h"
#include "player/voice.h"

// The device's 32-bit byte counter extended to 64 bits. Taken modulo the ring as it stands,
// the counter would name a block offset from the one really playing after it wraps (2^32 / 4
// is no multiple of the ring), and after enough wraps every block would be refilled too late.
struct DeviceClock {
    uint32_t lastBytes;    // the counter at the previous reading
    uint64_t bytesPlayed;  // bytes played since play; polls lie far less than 2^32 bytes apart
};

std::atomic<uint8_t> stopRequested{0};
std::atomic<uint8_t> renderBusy{0};
std::atomic<uint8_t> threadDone{1};

constexpr auto pollPeriod = std::chrono::milliseconds(5);
constexpr auto stopPollPeriod = std::chrono::milliseconds(50);
// Marks a block refilled too late for its pass. Block 0's first pass begins at play, before
// any poll, so no poll's range of begun blocks (lastPlaying, playing] ever holds pass 0.
constexpr uint64_t noPass = 0;

static bool deviceOpen;     // audioDevice opened: playback may start
static bool deviceLooping;  // the device loops pcmRing (play until reset/close)
// A pthread rather than a std::thread: the presentation ends with the thread still running,
// and destroying a running std::thread at exit would abort the process.
static pthread_t mixingThreadId;             // valid while mixingThreadExists
static bool mixingThreadExists;              // a mixing thread was created and not yet joined
static std::atomic<uint32_t> lateBlocks{0};  // since the last startPlayback
static std::atomic<bool> realtimeScheduling{false};  // what the running thread obtained
// The device pass (block number counted from play) each ring block was last rendered for.
// Written by the pre-fill, then by the mixing thread only.
static uint64_t blockRenderedForPass[ringBlockCount];

// The block the device is playing, counted from play; false when the device cannot say.
static bool readDeviceClock(DeviceClock& clock, uint64_t* blockPlaying) {
    uint32_t bytes = 0;
    if (!audioDevice->position(&bytes)) return false;
    clock.bytesPlayed += uint32_t(bytes - clock.lastBytes);  // unsigned: across the wrap too
    clock.lastBytes = bytes;
    *blockPlaying = clock.bytesPlayed / 4 / uint64_t(blockFrames);
    return true;
}

// Blocks the device began in (lastPlaying, playing] are late unless rendered for that very pass.
static void countLateBlocks(uint64_t lastPlaying, uint64_t playing) {
    if (playing <= lastPlaying) return;
    uint64_t begun = playing - lastPlaying;
    uint64_t fresh = 0;  // each ring block has one pass recorded, so fresh <= begun
    for (int32_t block = 0; block < blockCount; block++) {
        uint64_t pass = blockRenderedForPass[block];
        if (pass > lastPlaying && pass <= playing) fresh++;
    }
    if (begun > fresh) lateBlocks.fetch_add(uint32_t(begun - fresh), std::memory_order_relaxed);
}

// Records which pass a block just rendered is for: the device's next visit after playing. A
// device that has already begun that visit heard the old contents, so the pass is not fresh.
static void recordRefill(DeviceClock& clock, int32_t block, uint64_t playing) {
    uint64_t count = uint64_t(blockCount);
    uint64_t pass = playing - playing % count + uint64_t(block);
    if (pass <= playing) pass += count;
    uint64_t playingNow = 0;
    bool began = readDeviceClock(clock, &playingNow) && playingNow >= pass;
    blockRenderedForPass[block] = began ? noPass : pass;
}

// The mixing thread: every 5 ms, render the blocks the device has left. Apart from the sleep it
// never blocks, locks or allocates.
static int mixingThread() {
    threadDone.store(0, std::memory_order_relaxed);
    realtimeScheduling.store(raiseThreadPriority(), std::memory_order_release);
    DeviceClock clock{};
    uint64_t lastPlaying = 0;
    while (stopRequested.load(std::memory_order_acquire) == 0) {
        uint64_t playing = 0;
        // A failed query renders nothing this poll.
        if (readDeviceClock(clock, &playing)) {
            countLateBlocks(lastPlaying, playing);
            lastPlaying = playing;
            int32_t ringBlockPlaying = int32_t(playing % uint64_t(blockCount));
            // Counted rather than looped until equal: the loop ends whatever renderBlock does.
            int32_t due =
                (ringBlockPlaying - writeIndex.load(std::memory_order_relaxed) + blockCount) %
                blockCount;
            for (int32_t i = 0; i < due; i++) {
                renderBusy.store(1, std::memory_order_relaxed);
                int32_t next = playIndex.load(std::memory_order_relaxed) + 1;
                // Moved on before the render, so songTime never reads the stamp being written;
                // release: that stamp was written in an earlier pass, and songTime acquires.
                playIndex.store(next < blockCount ? next : 0, std::memory_order_release);
                int32_t block = writeIndex.load(std::memory_order_relaxed);
                renderBlock();
                ringBlocksWritten.fetch_add(1, std::memory_order_release);
                renderBusy.store(0, std::memory_order_release);
                recordRefill(clock, block, playing);
            }
        }
        std::this_thread::sleep_for(pollPeriod);
    }
    threadDone.store(1, std::memory_order_release);
    return 0;
}

static void* runMixingThread(void*) {
    mixingThread();
    return nullptr;
}

bool openAudio(uint32_t rate) {
    if (!fileCallbacksRegistered()) return false;
    if (rate < uint32_t(lowestOutputRate) || rate > uint32_t(highestOutputRate)) return false;
    if (!audioDevice) return false;
    closeAudio();
    mixRate = int32_t(rate);
    // On failure the sizes keep their previous values, but no playback can start.
    if (!audioDevice->open(int32_t(rate))) return false;
    deviceOpen = true;
    setOutputRate(int32_t(rate));
    return true;
}

void closeAudio() {
    // A running thread would go on rendering into the ring released below.
    if (currentSong) stopPlayback(currentSong);
    if (audioDevice) audioDevice->close();
    deviceOpen = false;
    deviceLooping = false;
    // The device has let go of the ring only now.
    releaseRing(true);
}

bool startPlayback(Song* song) {
    // Without a tick handler no block would ever be rendered.
    if (!song || !song->tickHandler || !deviceOpen) return false;
    stopPlayback(song);
    // The device still loops the previous ring; it must let go before the ring is replaced.
    if (deviceLooping) {
        audioDevice->reset();
        deviceLooping = false;
    }
    resetPlayback(song);
    allocateRing();
    if (!pcmRing || !mixBuffer || !timeStamps) {
        releaseRing(true);
        currentSong = nullptr;
        return false;
    }
    // The pre-fill: the whole ring on this thread, so the device starts with two seconds ahead.
    for (int32_t i = 0; i < blockCount; i++) {
        blockRenderedForPass[writeIndex.load(std::memory_order_relaxed)] = uint64_t(i);
        renderBlock();
    }
    lateBlocks.store(0, std::memory_order_relaxed);
    ringBlocksWritten.fetch_add(1, std::memory_order_release);
    audioDevice->play(pcmRing, uint32_t(ringFrames) * 4);
    deviceLooping = true;
    stopRequested.store(0, std::memory_order_relaxed);
    threadDone.store(0, std::memory_order_relaxed);
    realtimeScheduling.store(false, std::memory_order_relaxed);
    mixingThreadExists = pthread_create(&mixingThreadId, nullptr, runMixingThread, nullptr) == 0;
    if (!mixingThreadExists) {
        // Nothing would refill the ring: the device would repeat two seconds for ever.
        threadDone.store(1, std::memory_order_relaxed);
        audioDevice->reset();
        deviceLooping = false;
        releaseRing(true);
        currentSong = nullptr;
        return false;
    }
    return true;
}

bool stopPlayback(Song* song) {
    if (!song) return false;
    stopRequested.store(1, std::memory_order_release);
    // Without sleeping: a block render is short.
    while (renderBusy.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    if (mixingThreadExists) {
        while (threadDone.load(std::memory_order_acquire) == 0)
            std::this_thread::sleep_for(stopPollPeriod);
        pthread_join(mixingThreadId, nullptr);
        mixingThreadExists = false;
    }
    // mixBuffer and the stamps; pcmRing stays with the device, which still loops it.
    releaseRing(false);
    currentSong = nullptr;
    return true;
}

uint32_t songTime(const Song* song) {
    if (!song || !timeStamps) return 0;
    int32_t block = playIndex.load(std::memory_order_acquire);
    return uint32_t(timeStamps[block].timeMs.load(std::memory_order_relaxed));
}

uint32_t lateBlockCount() { return lateBlocks.load(std::memory_order_relaxed); }

bool mixingThreadCpuSeconds(double* seconds) {
    if (!mixingThreadExists) return false;
    clockid_t clock;
    if (pthread_getcpuclockid(mixingThreadId, &clock) != 0) return false;
    timespec used{};
    if (clock_gettime(clock, &used) != 0) return false;
    *seconds = double(used.tv_sec) + double(used.tv_nsec) * 1e-9;
    return true;
}

bool mixingThreadRealtime() {
    return mixingThreadExists && realtimeScheduling.load(std::memory_order_acquire);
}
