// The audio output device as the player sees it: one buffer played in an endless loop from
// memory, and a byte position that counts on across loops. The host installs a device (the
// presentation SDL's, tests their own); the player itself loads no sound library.
// Provides: AudioDevice, audioDevice, ringBlocksWritten. Depends on: nothing.
#pragma once
#include <atomic>
#include <cstdint>

// A device as a table of operations, so that a test can stand in for the sound card.
// All are called from the main thread except position, which the mixing thread calls.
struct AudioDevice {
    // Opens the default output for 16-bit signed stereo at frameRate; false only when no
    // output at all can be had.
    bool (*open)(int32_t frameRate);
    // Starts playing ring (ringBytes bytes, interleaved left then right) from its start and
    // repeats it without end, reading the memory as it plays. The ring must outlive reset.
    void (*play)(const int16_t* ring, uint32_t ringBytes);
    // Bytes played since play, counting on across loops and wrapping at 2^32; false when the
    // device cannot say (not playing).
    bool (*position)(uint32_t* bytesPlayed);
    // Stops at once and lets go of the ring; the position starts again from 0.
    void (*reset)();
    // Resets and closes; harmless when nothing is open.
    void (*close)();
};

// The device the audio output uses, installed by the host before it opens the output; null:
// no output.
extern const AudioDevice* audioDevice;

// Bumped (release) by the writer after every block it puts into the ring; a device reading
// the ring loads it (acquire) first, so what it copies was written before it copied.
extern std::atomic<uint32_t> ringBlocksWritten;
