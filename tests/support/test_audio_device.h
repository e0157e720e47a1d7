// A stand-in for the sound card in tests: the position is whatever the test sets, and every
// call is recorded, so the mixing thread's arithmetic and the call order can be checked exactly.
// Provides: TestAudioDeviceState, testAudioDeviceState, testAudioDevice, resetTestAudioDevice.
// Depends on: player/audio_device.
#pragma once
#include <atomic>
#include <cstdint>

#include "player/audio_device.h"

// What the test device has been asked to do, in order.
enum class TestDeviceCall : uint8_t { open, play, reset, close };

struct TestAudioDeviceState {
    // Set by the test.
    bool openFails;                     // open reports that no output can be had
    std::atomic<uint32_t> bytesPlayed;  // what position reports (wraps at 2^32 like hardware)
    std::atomic<bool> positionFails;    // position reports failure
    // Recorded by the device.
    std::atomic<uint32_t> positionQueries;  // position calls so far (release: a test that sees a
                                            // count also sees what the caller did before it)
    bool isOpen;                            // between a successful open and close
    int32_t frameRate;                      // given to the last open
    const int16_t* ring;                    // given to the last play; null after reset or close
    uint32_t ringBytes;                     // its size in bytes
    TestDeviceCall calls[64];               // the first 64 calls other than position
    int32_t callCount;                      // calls made (may exceed 64; the rest are not kept)
};

extern TestAudioDeviceState testAudioDeviceState;
extern const AudioDevice testAudioDevice;

// Everything back to a closed device at position 0 with no calls recorded.
void resetTestAudioDevice();
