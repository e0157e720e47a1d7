// The stream over the file callbacks and the memory file behind it.
#include <gtest/gtest.h>

#include <cstring>

#include "player/memory_file.h"
#include "player/module_stream.h"

namespace {

// Each byte equals its own offset, so the first byte read back shows where a read started: after a
// seek to 2 the buffer begins with 2.
const uint8_t image[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

void registerMemoryFile() {
    registerFileCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek,
                          memoryFileTell);
}

TEST(MemoryFile, SeeksClampToTheImage) {
    setMemoryFileImage(image, sizeof image);
    // clang-format off
    struct Case { int32_t start, offset, origin, expected; } cases[] = {
        {0, 4, 0, 4},    {0, 40, 0, 10},  {3, 2, 1, 5},   {3, 100, 1, 10},
        {3, 0, 2, 10},   {3, -3, 2, 7},   {3, 5, 2, 10},  {3, 1, 7, 3},  // unknown origin
        {3, -8, 1, 0},   {3, -20, 2, 0},                                  // below 0
    };
    // clang-format on
    for (const Case& c : cases) {
        void* file = memoryFileOpen(nullptr);
        memoryFileSeek(file, c.start, 0);
        // Origin 0 counts from the start, 1 from the position the first seek set, and 2 from the
        // end of the 10-byte image. Results clamp to 0..10: start 3, offset -3, origin 2 gives 7,
        // and start 3, offset -8, origin 1 gives -5, which becomes 0.
        memoryFileSeek(file, c.offset, c.origin);
        EXPECT_EQ(memoryFileTell(file), c.expected)
            << "start " << c.start << " offset " << c.offset << " origin " << c.origin;
        memoryFileClose(file);
    }
}

TEST(MemoryFile, ReadsStopAtTheEnd) {
    setMemoryFileImage(image, sizeof image);
    void* file = memoryFileOpen(nullptr);
    uint8_t buffer[16] = {};
    memoryFileSeek(file, 7, 0);
    EXPECT_EQ(memoryFileRead(buffer, 5, file), 3);  // k bytes before the end give k
    EXPECT_EQ(0, std::memcmp(buffer, image + 7, 3));
    // The position is now at the end, so nothing is left to read.
    EXPECT_EQ(memoryFileRead(buffer, 5, file), 0);
    // A seek to 99 clamps to 10, the end, so the read gives 0.
    memoryFileSeek(file, 99, 0);
    EXPECT_EQ(memoryFileRead(buffer, 1, file), 0);
    memoryFileSeek(file, 2, 0);
    // Only 10 - 2 = 8 bytes remain, even though 2 + INT32_MAX lies beyond the int32 range.
    EXPECT_EQ(memoryFileRead(buffer, INT32_MAX, file), 8);  // no wrap in the end test
    memoryFileClose(file);
}

TEST(ModuleStream, ForwardsToTheRegisteredCallbacks) {
    setMemoryFileImage(image, sizeof image);
    registerMemoryFile();
    ModuleStream* stream = openStream(nullptr);
    ASSERT_NE(stream, nullptr);
    uint8_t buffer[4] = {};
    streamSeek(stream, 2, 0);
    EXPECT_EQ(streamRead(buffer, 4, stream), 4);
    EXPECT_EQ(buffer[0], 2);
    // The position moves on by the bytes read: 2 + 4 = 6.
    EXPECT_EQ(streamTell(stream), 6);
    closeStream(stream);
}

TEST(ModuleStream, NullStreamAndPartialRegistration) {
    uint8_t buffer[4];
    // A null stream reads nothing, reports position 0 and ignores seek and close.
    EXPECT_EQ(streamRead(buffer, 4, nullptr), 0);
    EXPECT_EQ(streamTell(nullptr), 0);
    streamSeek(nullptr, 1, 0);
    closeStream(nullptr);

    registerMemoryFile();
    EXPECT_TRUE(fileCallbacksRegistered());
    registerFileCallbacks(memoryFileOpen, memoryFileClose, nullptr, memoryFileSeek, memoryFileTell);
    EXPECT_FALSE(fileCallbacksRegistered());  // one null clears the whole table
    EXPECT_EQ(openStream(nullptr), nullptr);
}

TEST(ModuleStream, FailedOpenGivesNull) {
    registerFileCallbacks([](void*) -> void* { return nullptr; }, memoryFileClose, memoryFileRead,
                          memoryFileSeek, memoryFileTell);
    EXPECT_EQ(openStream(nullptr), nullptr);
    // Puts the memory file callbacks back so that later opens do not reach the failing open.
    registerMemoryFile();
}

}  // namespace
