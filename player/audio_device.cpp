// The device slot the audio output plays through and the ring's written-block counter.
#include "player/audio_device.h"

const AudioDevice* audioDevice = nullptr;
std::atomic<uint32_t> ringBlocksWritten{0};
