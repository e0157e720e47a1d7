// The song stored in the executable: the bytes of data/quietlanterns.xm, placed in read-only
// data at build time by data/embedded_module.S. The demo serves them through the memory file.
// Provides: embeddedModule, embeddedModuleLength. Depends on: nothing (link embedded_module).
#pragma once
#include <cstdint>

extern "C" {
extern const uint8_t embeddedModule[];      // the XM image, 16-byte aligned
extern const int32_t embeddedModuleLength;  // its size in bytes
}
