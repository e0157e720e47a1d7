// A read-only file over a module image in memory: the host side of the file callbacks.
// Provides: MemoryFile, setMemoryFileImage and the five callbacks. Depends on: nothing.
#pragma once
#include <cstdint>

struct MemoryFile {
    int32_t length;       // size of the image in bytes
    int32_t position;     // read position in bytes, 0 to length
    const uint8_t* data;  // start of the image; not owned
};

// The image that memoryFileOpen serves (the embedded module, or a file a tool has read).
void setMemoryFileImage(const uint8_t* data, int32_t length);

void* memoryFileOpen(void* source);
void memoryFileClose(void* file);
int32_t memoryFileRead(void* destination, int32_t count, void* file);
void* memoryFileSeek(void* file, int32_t offset, int32_t origin);
int32_t memoryFileTell(void* file);
