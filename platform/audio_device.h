// The audio output device: one buffer played in an endless loop from memory, and a byte
// position that counts on across loops. SDL2 provides the real one; tests put their own in.
// Provides: AudioDevice, sdlAudioDevice, sdlAudioIsFallback, audioDevice, ringBlocksWritten. Depends on: SDL2
// (sdlAudioDevice only).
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

// The default output through SDL2 audio, falling back to SDL's silent real-time "dummy"
// output when no sound device can be opened.
extern const AudioDevice sdlAudioDevice;
// Whether sdlAudioDevice is open on that silent fallback, and then SDL's reason why the default
// output failed. A player must say so; the presentation runs on its clock.
bool sdlAudioIsFallback(const char** reason);

// The device the audio output uses, installed by the host before it opens the output (the
// presentation and the soak install sdlAudioDevice, tests their own); null: no output.
extern const AudioDevice* audioDevice;

// Bumped (release) by the writer after every block it puts into the ring; a device reading
// the ring loads it (acquire) first, so what it copies was written before it copied.
extern std::atomic<uint32_t> ringBlocksWritten;
