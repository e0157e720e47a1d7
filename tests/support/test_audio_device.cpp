// The test stand-in for the sound card: records calls, reports the position the test sets.
#include "tests/support/test_audio_device.h"

TestAudioDeviceState testAudioDeviceState;

// Calls beyond the array's capacity are counted but not stored, so callCount can exceed 64 while
// calls holds only the first 64.
static void recordCall(TestDeviceCall call) {
    TestAudioDeviceState& state = testAudioDeviceState;
    if (state.callCount < int32_t(sizeof state.calls / sizeof state.calls[0]))
        state.calls[state.callCount] = call;
    state.callCount++;
}

static bool openTestDevice(int32_t frameRate) {
    recordCall(TestDeviceCall::open);
    // A failing open is still recorded, and it leaves isOpen and frameRate as they were.
    if (testAudioDeviceState.openFails) return false;
    testAudioDeviceState.isOpen = true;
    testAudioDeviceState.frameRate = frameRate;
    return true;
}

static void playTestDevice(const int16_t* ring, uint32_t ringBytes) {
    recordCall(TestDeviceCall::play);
    testAudioDeviceState.ring = ring;
    testAudioDeviceState.ringBytes = ringBytes;
    // Each play restarts the reported position at 0.
    testAudioDeviceState.bytesPlayed.store(0, std::memory_order_release);
}

static bool testDevicePosition(uint32_t* bytesPlayed) {
    TestAudioDeviceState& state = testAudioDeviceState;
    // The query is counted before the failure check, so failed position calls still show in
    // positionQueries; position calls never enter calls.
    state.positionQueries.fetch_add(1, std::memory_order_release);
    if (state.positionFails.load(std::memory_order_acquire)) return false;
    *bytesPlayed = state.bytesPlayed.load(std::memory_order_acquire);
    return true;
}

static void resetTestDevice() {
    recordCall(TestDeviceCall::reset);
    testAudioDeviceState.ring = nullptr;
    testAudioDeviceState.ringBytes = 0;
    testAudioDeviceState.bytesPlayed.store(0, std::memory_order_release);
}

static void closeTestDevice() {
    recordCall(TestDeviceCall::close);
    testAudioDeviceState.ring = nullptr;
    testAudioDeviceState.ringBytes = 0;
    testAudioDeviceState.isOpen = false;
}

// Positional initialization: the functions must appear in the order of AudioDevice's members.
const AudioDevice testAudioDevice = {openTestDevice, playTestDevice, testDevicePosition,
                                     resetTestDevice, closeTestDevice};

// Records no call. Old entries stay in calls; only the first callCount of them are meaningful.
void resetTestAudioDevice() {
    TestAudioDeviceState& state = testAudioDeviceState;
    state.openFails = false;
    state.bytesPlayed.store(0);
    state.positionFails.store(false);
    state.positionQueries.store(0);
    state.isOpen = false;
    state.frameRate = 0;
    state.ring = nullptr;
    state.ringBytes = 0;
    state.callCount = 0;
}
