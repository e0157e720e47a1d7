// Module input: the host's five file callbacks and the player's stream over them.
// Provides: FileCallbacks, registerFileCallbacks, fileCallbacksRegistered, ModuleStream and
// its operations. Depends on: nothing.
#pragma once
#include <cstdint>

// The host's file operations; the player never touches files itself.
struct FileCallbacks {
    void* (*open)(void* source);  // handle, or null
    void (*close)(void* handle);
    int32_t (*read)(void* destination, int32_t byteCount, void* handle);  // bytes delivered
    void* (*seek)(void* handle, int32_t offset,
                  int32_t origin);  // origin 0 start, 1 current, 2 end
    int32_t (*tell)(void* handle);  // position in bytes
};

// One open module: the handle that the open callback gave.
struct ModuleStream {
    void* handle;
};

// Keeps all five callbacks, or none when any is null.
void registerFileCallbacks(void* (*open)(void*), void (*close)(void*),
                           int32_t (*read)(void*, int32_t, void*),
                           void* (*seek)(void*, int32_t, int32_t), int32_t (*tell)(void*));
bool fileCallbacksRegistered();

ModuleStream* openStream(void* source);  // null when nothing is registered or open fails
void closeStream(ModuleStream* stream);
int32_t streamRead(void* destination, int32_t byteCount, ModuleStream* stream);
void streamSeek(ModuleStream* stream, int32_t offset, int32_t origin);
int32_t streamTell(ModuleStream* stream);
