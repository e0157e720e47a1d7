// The pipes to a child the window tests talk to: a line goes in and comes back, and writing to
// a child that has ended fails instead of killing the test with SIGPIPE.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <string>

#include "tests/window/child_process.h"

namespace {

constexpr int childTimeoutMs = 60000;

TEST(ChildProcess, ALineWrittenToCatComesBack) {
    ChildProcess child;
    ASSERT_TRUE(childStart(child, {"cat"}, {}));
    ASSERT_TRUE(childWriteLine(child, "open 1"));
    std::string line;
    ASSERT_TRUE(childReadLine(child, line, childTimeoutMs));
    EXPECT_EQ(line, "open 1");
    EXPECT_EQ(childStop(child, childTimeoutMs), 0);
}

TEST(ChildProcess, WritingToAnEndedChildFails) {
    ChildProcess child;
    ASSERT_TRUE(childStart(child, {"true"}, {}));
    // Reaped, so its end of the input pipe is surely closed.
    int status = -1;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    EXPECT_FALSE(childWriteLine(child, "quit"));
    EXPECT_FALSE(childWriteLine(child, std::string(1 << 20, 'x')));
    child.pid = -1;
    childStop(child, childTimeoutMs);
}

}  // namespace
