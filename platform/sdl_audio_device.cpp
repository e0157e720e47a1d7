// The SDL2 audio device: the ring copied out in SDL's audio callback at its own cursor, and a
// 32-bit byte counter as the play position. Provides: sdlAudioDevice, sdlAudioIsFallback.
// Depends on: SDL2, player/audio_device (the table, ringBlocksWritten).
#include "platform/sdl_audio_device.h"

#include <SDL2/SDL.h>

#include <cstring>

// The open device and what it loops. ring, ringByteCount and ringCursor change only while
// SDL's device lock is held, so the callback (which SDL runs under that lock) sees them whole.
static SDL_AudioDeviceID deviceId;  // 0 when closed
static bool holdsAudioSubsystem;    // opened through SDL_InitSubSystem (reference counted)
static bool startedDummyDriver;     // opened through SDL_AudioInit("dummy") as the fallback
static const uint8_t* ring;         // the buffer being looped; null: silence
static uint32_t ringByteCount;      // its size in bytes, a multiple of 4
static uint32_t ringCursor;         // byte offset of the next byte the callback copies
static std::atomic<uint32_t> bytesPlayed{0};  // written by the callback only, wraps at 2^32
static char fallbackReason[256];  // why the default output failed, while on the fallback

// The device buffer in frames: a power of two (other sizes drift or crackle on some drivers),
// 1024 at 44100 Hz, scaled with the rate.
static int deviceBufferFrames(int32_t frameRate) {
    int64_t wanted = int64_t(frameRate) * 1024 / 44100;
    int frames = 64;
    while (frames * 2 <= wanted && frames < 8192) frames *= 2;
    return frames;
}

// SDL's audio thread: copy the ring at the cursor, wrapping at its end. No locks, no waits.
static void fillFromRing(void*, Uint8* stream, int length) {
    if (!ring || ringByteCount == 0 || length <= 0) {
        std::memset(stream, 0, size_t(length > 0 ? length : 0));
        return;
    }
    ringBlocksWritten.load(std::memory_order_acquire);
    uint32_t left = uint32_t(length);
    while (left > 0) {
        uint32_t piece = ringByteCount - ringCursor;
        if (piece > left) piece = left;
        std::memcpy(stream, ring + ringCursor, piece);
        stream += piece;
        left -= piece;
        ringCursor += piece;
        if (ringCursor == ringByteCount) ringCursor = 0;
    }
    // Unsigned addition wraps at 2^32 as a hardware byte counter does.
    bytesPlayed.store(bytesPlayed.load(std::memory_order_relaxed) + uint32_t(length),
                      std::memory_order_release);
}

// Opens the default output of the given driver (null: SDL's own choice of driver).
static bool openWithDriver(const char* driver, int32_t frameRate) {
    if (driver) {
        if (SDL_AudioInit(driver) != 0) return false;
        startedDummyDriver = true;
    } else {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        holdsAudioSubsystem = true;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = frameRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = Uint16(deviceBufferFrames(frameRate));
    wanted.callback = fillFromRing;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts if the hardware wants another format.
    deviceId = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (deviceId != 0) return true;
    if (startedDummyDriver) SDL_AudioQuit();
    if (holdsAudioSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    startedDummyDriver = holdsAudioSubsystem = false;
    return false;
}

static void resetSdlDevice() {
    if (deviceId == 0) return;
    SDL_PauseAudioDevice(deviceId, 1);
    // Waits for a callback in progress: after this the ring is no longer read.
    SDL_LockAudioDevice(deviceId);
    ring = nullptr;
    ringByteCount = 0;
    ringCursor = 0;
    bytesPlayed.store(0, std::memory_order_relaxed);
    SDL_UnlockAudioDevice(deviceId);
}

static void closeSdlDevice() {
    if (deviceId == 0) return;
    resetSdlDevice();
    SDL_CloseAudioDevice(deviceId);
    deviceId = 0;
    if (startedDummyDriver) SDL_AudioQuit();
    if (holdsAudioSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    startedDummyDriver = holdsAudioSubsystem = false;
}

static bool openSdlDevice(int32_t frameRate) {
    closeSdlDevice();
    if (frameRate <= 0) return false;
    // A machine without sound still gets a clock: the dummy output consumes in real time.
    if (openWithDriver(nullptr, frameRate)) return true;
    SDL_strlcpy(fallbackReason, SDL_GetError(), sizeof fallbackReason);
    return openWithDriver("dummy", frameRate);
}

static void playSdlDevice(const int16_t* buffer, uint32_t byteCount) {
    if (deviceId == 0) return;
    resetSdlDevice();
    SDL_LockAudioDevice(deviceId);
    ring = reinterpret_cast<const uint8_t*>(buffer);
    ringByteCount = buffer ? byteCount & ~uint32_t(3) : 0;
    ringCursor = 0;
    bytesPlayed.store(0, std::memory_order_relaxed);
    SDL_UnlockAudioDevice(deviceId);
    SDL_PauseAudioDevice(deviceId, 0);
}

static bool sdlDevicePosition(uint32_t* position) {
    if (deviceId == 0) return false;
    *position = bytesPlayed.load(std::memory_order_acquire);
    return true;
}

bool sdlAudioIsFallback(const char** reason) {
    if (deviceId == 0 || !startedDummyDriver) return false;
    if (reason) *reason = fallbackReason;
    return true;
}

const AudioDevice sdlAudioDevice = {openSdlDevice, playSdlDevice, sdlDevicePosition, resetSdlDevice,
                                    closeSdlDevice};
