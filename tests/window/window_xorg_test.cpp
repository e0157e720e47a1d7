// End to end on Xorg with the dummy video driver, which really changes its display mode: the
// fullscreen window runs the screen at 800 x 600, restoreDisplay brings the desktop mode back,
// and switching modes (openGlWindow again, or F1 in a main loop) keeps the GL objects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/window/probe_session.h"
#include "tests/window/x_queries.h"
#include "tests/window/x_server.h"

namespace {

const std::string title = "quietLanterns - 64k@rv02";
constexpr int windowTimeoutMs = 60000;

class XorgDummyWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "Xorg with the dummy driver is started as root here";
        }
        std::string error;
        ASSERT_TRUE(startXorgDummy(server, error)) << error;
        ASSERT_TRUE(screenIs(1024, 768)) << "the desktop mode";
        ASSERT_TRUE(probeStart(probe, server, server.directory + "/probe.err"));
    }

    // The server's directory, and the probe's error output with it, goes with the fixture.
    void TearDown() override {
        if (HasFailure()) {
            std::printf("probe standard error:\n%s\n", probeErrorOutput(probe).c_str());
        }
    }

    // Waits for the screen to reach the size: a mode change may land a moment after the reply.
    bool screenIs(int width, int height) {
        return awaitScreenSize(server, width, height, windowTimeoutMs);
    }

    std::string command(const std::string& line, const std::string& replyPrefix) {
        std::string reply;
        EXPECT_TRUE(probeSend(probe, line));
        EXPECT_TRUE(probeAwait(probe, replyPrefix, reply)) << line;
        return reply;
    }

    XServer server;  // declared first: outlives the probe
    ProbeSession probe;
};

TEST_F(XorgDummyWindow, FullscreenChangesTheModeAndRestoreDisplayBringsItBack) {
    EXPECT_EQ(command("open 1", "open "), "open 1 fullscreen=1");
    EXPECT_TRUE(probe.boxes.empty());
    EXPECT_TRUE(screenIs(800, 600));
    XWindowInfo window;
    ASSERT_TRUE(findTopWindow(server, title, window, windowTimeoutMs));
    EXPECT_EQ(window.width, 800);
    EXPECT_EQ(window.height, 600);
    EXPECT_EQ(window.x, 0);
    EXPECT_EQ(window.y, 0);
    std::string shot = command("shot " + std::string(WINDOW_ARTIFACT_DIR) +
                                   "/centred-text-xorg-fullscreen.png WE MADE THIS IN",
                               "shot ");
    int pixels = 0, left = 0, right = 0;
    ASSERT_EQ(std::sscanf(shot.c_str(), "shot %d %d %d", &pixels, &left, &right), 3);
    EXPECT_GT(pixels, 1000);
    EXPECT_NEAR((left + right) / 2.0, 399.5, 8.0);

    std::string made = command("list-make", "list-made ");
    unsigned list = 0, texture = 0;
    ASSERT_EQ(std::sscanf(made.c_str(), "list-made %u %u", &list, &texture), 2);
    std::string check = "list-check " + std::to_string(list) + " " + std::to_string(texture);

    command("restore", "restored");
    EXPECT_TRUE(screenIs(1024, 768));

    // What the display-mode toggle does: a windowed window, then fullscreen again.
    EXPECT_EQ(command("open 0", "open "), "open 1 fullscreen=0");
    EXPECT_TRUE(screenIs(1024, 768));
    ASSERT_TRUE(findTopWindow(server, title, window, windowTimeoutMs));
    EXPECT_EQ(window.width, 800);
    EXPECT_EQ(window.height, 600);
    EXPECT_EQ(command(check, "list-check "), "list-check 1 1");
    command("restore", "restored");
    EXPECT_TRUE(screenIs(1024, 768)) << "restoring a window changes nothing";

    EXPECT_EQ(command("open 1", "open "), "open 1 fullscreen=1");
    EXPECT_TRUE(screenIs(800, 600));
    EXPECT_EQ(command(check, "list-check "), "list-check 1 1");
    command("restore", "restored");
    EXPECT_TRUE(screenIs(1024, 768));
    EXPECT_TRUE(probe.boxes.empty());
}

TEST_F(XorgDummyWindow, F1SwitchesBetweenFullscreenAndWindowed) {
    EXPECT_EQ(command("open 1", "open "), "open 1 fullscreen=1");
    EXPECT_TRUE(screenIs(800, 600));
    ASSERT_TRUE(probeSend(probe, "loop"));
    const struct {
        const char* reply;
        int screenWidth, screenHeight;
    } switches[] = {{"toggle fullscreen=0 open=1", 1024, 768},
                    {"toggle fullscreen=1 open=1", 800, 600}};
    std::string reply;
    for (const auto& s : switches) {
        XWindowInfo window;
        ASSERT_TRUE(findTopWindow(server, title, window, windowTimeoutMs));
        ASSERT_TRUE(sendKey(server, window.id, "keydown", "F1"));
        ASSERT_TRUE(probeAwait(probe, "toggle ", reply));
        // Released on the keyboard: the pressed window is gone, and the new one may not have
        // the focus yet, so a release sent to it would leave the key down.
        ASSERT_TRUE(sendKey(server, "", "keyup", "F1"));
        EXPECT_EQ(reply, s.reply);
        EXPECT_TRUE(screenIs(s.screenWidth, s.screenHeight)) << s.reply;
        ASSERT_TRUE(findTopWindow(server, title, window, windowTimeoutMs));
    }
    XWindowInfo window;
    ASSERT_TRUE(findTopWindow(server, title, window, windowTimeoutMs));
    ASSERT_TRUE(sendKey(server, window.id, "keydown", "Escape"));
    ASSERT_TRUE(probeAwait(probe, "loop-end", reply));
    EXPECT_EQ(reply, "loop-end escape");
    probeStop(probe);  // the probe restores the display as it ends
    EXPECT_TRUE(screenIs(1024, 768));
    EXPECT_TRUE(probe.boxes.empty());
}

}  // namespace
