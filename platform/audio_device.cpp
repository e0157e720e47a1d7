// The device slot the audio output plays through, kept apart from any real device so that
// programs which never open one (the offline renderer) do not link a sound library.
#include "platform/audio_device.h"

const AudioDevice* audioDevice = nullptr;
std::atomic<uint32_t> ringBlocksWritten{0};
