// The player's stream over the host's file callbacks.
#include "player/module_stream.h"

#include <cstdlib>

// Zero-initialized at start, and registerFileCallbacks keeps it all set or all null, so testing
// open alone tells whether any callback may be called.
static FileCallbacks callbacks;  // all set or all null

void registerFileCallbacks(void* (*open)(void*), void (*close)(void*),
                           int32_t (*read)(void*, int32_t, void*),
                           void* (*seek)(void*, int32_t, int32_t), int32_t (*tell)(void*)) {
    // One null callback clears every slot, so a partial set never leaves pointers from an earlier
    // registration.
    if (open && close && read && seek && tell) callbacks = {open, close, read, seek, tell};
    else callbacks = {};
}

bool fileCallbacksRegistered() { return callbacks.open != nullptr; }

ModuleStream* openStream(void* source) {
    if (!fileCallbacksRegistered()) return nullptr;
    // calloc zeroes the handle until open gives one.
    auto* stream = static_cast<ModuleStream*>(std::calloc(1, sizeof(ModuleStream)));
    if (!stream) return nullptr;
    stream->handle = callbacks.open(source);
    // A failed open frees the stream, so callers get either null or a stream holding a live
    // handle.
    if (!stream->handle) {
        std::free(stream);
        return nullptr;
    }
    return stream;
}

void closeStream(ModuleStream* stream) {
    if (!stream) return;
    callbacks.close(stream->handle);
    std::free(stream);
}

// A null stream reads nothing and reports 0 bytes.
int32_t streamRead(void* destination, int32_t byteCount, ModuleStream* stream) {
    return stream ? callbacks.read(destination, byteCount, stream->handle) : 0;
}

void streamSeek(ModuleStream* stream, int32_t offset, int32_t origin) {
    if (stream) callbacks.seek(stream->handle, offset, origin);
}

int32_t streamTell(ModuleStream* stream) { return stream ? callbacks.tell(stream->handle) : 0; }
