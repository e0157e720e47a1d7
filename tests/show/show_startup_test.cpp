// Start-up failures of the presentation: each is told to the user, in a box where one can be
// shown and on standard error where none can, and the program ends with exit status 0.
#include <gtest/gtest.h>

#include <string>

#include "tests/show/show_run.h"

namespace {

TEST(ShowStartup, WithoutAnyDisplayItSaysWhyOnStandardErrorAndEndsWithZero) {
    ShowRun show;
    ASSERT_TRUE(showStart(show, nullptr, ShowAudio::disk));
    EXPECT_EQ(awaitShowExit(show), 0);
    std::string said = showErrorOutput(show);
    EXPECT_NE(said.find("FullScreen?: Fullscreen 800x600?\n"), std::string::npos) << said;
    // Not a silent fallback to a driver that shows nothing, which would lead to the fullscreen
    // questions instead.
    EXPECT_NE(said.find("ERROR: Failed To Register The Window Class.\n"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("Vexa GL"), std::string::npos) << said;
}

TEST(ShowStartup, OnAServerWithoutGlItShowsTheFailureInABoxAndEndsWithZero) {
    XServer server;
    std::string error;
    ASSERT_TRUE(startXvfb(server, "1024x768x24", error, {"-extension", "GLX"})) << error;
    ShowRun show;
    ASSERT_TRUE(showStart(show, &server, ShowAudio::disk));
    ASSERT_TRUE(answerQuestion(show, server, false)) << showErrorOutput(show);
    XWindowInfo box;
    ASSERT_TRUE(findTopWindow(server, "ERROR", box, showTimeoutMs)) << showErrorOutput(show);
    ASSERT_TRUE(sendKey(server, box.id, "key", "Return"));
    EXPECT_EQ(awaitShowExit(show), 0) << showErrorOutput(show);
    XWindowInfo window;
    EXPECT_FALSE(findTopWindow(server, showTitle, window, 0)) << "a window was left open";
}

}  // namespace
