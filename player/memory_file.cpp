// A read-only file over a module image in memory.
#include "player/memory_file.h"

#include <cstdlib>
#include <cstring>

static const uint8_t* imageData;  // what memoryFileOpen serves; not owned
static int32_t imageLength;

void setMemoryFileImage(const uint8_t* data, int32_t length) {
    imageData = data;
    imageLength = data && length > 0 ? length : 0;
}

void* memoryFileOpen(void*) {
    auto* file = static_cast<MemoryFile*>(std::calloc(1, sizeof(MemoryFile)));
    if (!file) return nullptr;
    file->data = imageData;
    file->length = imageLength;
    return file;
}

void memoryFileClose(void* file) { std::free(file); }

int32_t memoryFileRead(void* destination, int32_t count, void* handle) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (count <= 0) return 0;
    // 64-bit sum: a huge count must not wrap past the end check.
    if (int64_t(file->position) + count >= file->length) count = file->length - file->position;
    if (count > 0) std::memcpy(destination, file->data + file->position, size_t(count));
    file->position += count;
    return count;
}

void* memoryFileSeek(void* handle, int32_t offset, int32_t origin) {
    auto* file = static_cast<MemoryFile*>(handle);
    int64_t position = file->position;
    if (origin == 0) position = offset;
    else if (origin == 1) position += offset;
    else if (origin == 2) position = int64_t(file->length) + offset;
    // Clamped both ways: a negative position would read before the image.
    if (position > file->length) position = file->length;
    if (position < 0) position = 0;
    file->position = int32_t(position);
    return file;
}

int32_t memoryFileTell(void* handle) { return static_cast<MemoryFile*>(handle)->position; }
