// The presentation end to end on Xorg with the dummy video driver, which really changes its
// display mode: Yes to the question gives an 800 x 600 mode, F1 switches to a window and back
// with the blob sprites still textured (their texture was made in the first window's context),
// and the desktop mode comes back at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/show/scene_looks.h"
#include "tests/show/show_run.h"

namespace {

class XorgShow : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "Xorg with the dummy driver is started as root here";
        std::string error;
        ASSERT_TRUE(renderSongReference(2400, reference, error)) << error;
        ASSERT_TRUE(startXorgDummy(server, error)) << error;
        ASSERT_TRUE(screenIs(1024, 768)) << "the desktop mode";
    }

    // A mode change may land a moment after the program asked for it.
    bool screenIs(int width, int height) {
        return awaitScreenSize(server, width, height, showTimeoutMs);
    }

    // F1 on the current window; the new one replaces it.
    void switchMode(ShowRun& show, int screenWidth, int screenHeight) {
        std::string before = show.window.id;
        // Held until the new window is there: the switch clears F1's entry, so it switches once.
        ASSERT_TRUE(holdKey(show, server, "F1"));
        bool replaced =
            waitUntil([&] { return awaitShowWindow(show, server) && show.window.id != before; },
                      showTimeoutMs);
        ASSERT_TRUE(releaseKey(server, "F1"));
        ASSERT_TRUE(replaced) << "no new window after F1";
        EXPECT_TRUE(screenIs(screenWidth, screenHeight));
        EXPECT_EQ(show.window.width, 800);
        EXPECT_EQ(show.window.height, 600);
    }

    // The new window shows its first frame a moment after it appears: look until the cloud is
    // there or its scene is over.
    void expectTexturedBlobs(ShowRun& show, const std::string& name) {
        ShowShot shot;
        ColourCensus census;
        waitUntil(
            [&] {
                if (!shootWindow(show, server, reference, shot)) return false;
                census = colourCensus(shot.image);
                return showsBlobCloud(census).empty() || shot.toMs >= 45000;
            },
            showTimeoutMs);
        writePng(std::string(SHOW_ARTIFACT_DIR) + "/" + name + ".png", shot.image);
        ASSERT_GT(shot.fromMs, 30000);
        ASSERT_LT(shot.toMs, 45000) << "the blob scene was over";
        EXPECT_EQ(showsBlobCloud(census), "") << name;
        EXPECT_EQ(redIsTextured(census), "") << name;
    }

    SongReference reference;  // the song's blocks and their stamps
    XServer server;           // Xorg on the dummy driver
};

TEST_F(XorgShow, YesGivesTheModeF1ToAWindowAndBackKeepsTheSpritesTexturedTheModeReturnsAtExit) {
    ShowRun show;
    ASSERT_TRUE(showStart(show, &server, ShowAudio::disk));
    ASSERT_TRUE(answerQuestion(show, server, true)) << showErrorOutput(show);
    ASSERT_TRUE(awaitShowWindow(show, server)) << showErrorOutput(show);
    EXPECT_TRUE(screenIs(800, 600));
    EXPECT_EQ(show.window.x, 0);
    EXPECT_EQ(show.window.y, 0);
    // The first frames build the sprite texture in the fullscreen window's context.
    ASSERT_TRUE(awaitSongTime(show, reference, 1000)) << showErrorOutput(show);

    ASSERT_NO_FATAL_FAILURE(switchMode(show, 1024, 768));
    ASSERT_TRUE(awaitSongTime(show, reference, 31000)) << showErrorOutput(show);
    ASSERT_NO_FATAL_FAILURE(expectTexturedBlobs(show, "xorg-windowed-blob-cloud"));
    ASSERT_NO_FATAL_FAILURE(switchMode(show, 800, 600));
    ASSERT_NO_FATAL_FAILURE(expectTexturedBlobs(show, "xorg-fullscreen-again-blob-cloud"));

    EXPECT_EQ(endWithEscape(show, server), 0) << showErrorOutput(show);
    EXPECT_TRUE(screenIs(1024, 768)) << "the desktop mode is not back";
}

}  // namespace
