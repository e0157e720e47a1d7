// End to end on Xvfb, whose display mode cannot change: the window probe opens the window
// through openGlWindow; the test looks at it with the X tools and answers the message boxes
// with keys, as a user would.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/window/probe_session.h"
#include "tests/window/x_queries.h"
#include "tests/window/x_server.h"

namespace {

// findOnce compares titles exactly, so this must match the probe's window title character for
// character, spaces included.
const std::string title = "quietLanterns - 64k@rv02";
// The expected box line is caption, text, style and answer joined by '|'; the "\\n" is a backslash
// and an n, so the text's line break must come out escaped in the probe's report, and each test
// appends the answer it expects.
const std::string fallbackBox =
    "Vexa GL|The Requested Fullscreen Mode Is Not Supported By\\nYour Video Card. Use Windowed "
    "Mode Instead?|52|";  // MB_YESNO | MB_ICONEXCLAMATION, then the answer
// One minute for windows and boxes to appear; findTopWindow polls every 50 ms, so a window that is
// there returns long before this.
constexpr int windowTimeoutMs = 60000;

// Each test gets its own Xvfb at 1024x768 depth 24 and its own probe; since Xvfb keeps its mode, a
// fullscreen request leads to the fallback question.
class XvfbWindow : public ::testing::Test {
protected:
    // The server must come first: the probe is started against it and writes its error output into
    // the server's directory.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(startXvfb(server, "1024x768x24", error)) << error;
        ASSERT_TRUE(probeStart(probe, server, server.directory + "/probe.err"));
    }

    // The message box with this caption, or a failure that says why it may be missing.
    void awaitBox(const std::string& caption, XWindowInfo& box) {
        // On timeout the helper gathers what it can explain before failing.
        if (!findTopWindow(server, caption, box, windowTimeoutMs)) {
            std::string reply;
            // Waits up to one second for an open reply, which is not used, before listing
            // probe.boxes in the failure.
            probeAwait(probe, "open ", reply, 1000);
            std::string shown;
            // Each reported box goes on its own indented line of the message.
            for (const std::string& line : probe.boxes) {
                shown += "\n  " + line;
            }
            FAIL() << "no \"" << caption << "\" box on the screen; boxes reported:" << shown
                   << "\n(answer 0 means SDL could not show it: its X11 boxes need the X core "
                      "fonts of xfonts-base)";
        }
    }

    XServer server;  // declared first: outlives the probe
    ProbeSession probe;
};

// Even on a 1024x768 screen the windowed client area is 800 x 600.
TEST_F(XvfbWindow, WindowedModeOpensAWindowWithTheClientSizeAndDrawsText) {
    std::string reply;
    ASSERT_TRUE(probeSend(probe, "open 0"));
    ASSERT_TRUE(probeAwait(probe, "open ", reply));
    EXPECT_EQ(reply, "open 1 fullscreen=0");
    EXPECT_TRUE(probe.boxes.empty());
    XWindowInfo window;
    ASSERT_TRUE(findTopWindow(server, title, window, windowTimeoutMs));
    EXPECT_EQ(window.width, 800);
    EXPECT_EQ(window.height, 600);

    // The picture is kept outside the server's directory, which stopXServer deletes.
    std::string picture = std::string(WINDOW_ARTIFACT_DIR) + "/centred-text-xvfb.png";
    ASSERT_TRUE(probeSend(probe, "shot " + picture + " WE MADE THIS IN"));
    ASSERT_TRUE(probeAwait(probe, "shot ", reply));
    // The reply holds the count of text pixels and their left, right, top and bottom bounds; only
    // the horizontal centre is checked.
    int pixels = 0, left = 0, right = 0, top = 0, bottom = 0;
    ASSERT_EQ(
        std::sscanf(reply.c_str(), "shot %d %d %d %d %d", &pixels, &left, &right, &top, &bottom),
        5);
    EXPECT_GT(pixels, 1000);
    // Centred text in 800 columns has its middle at 399.5, e.g. left 300 and right 499; eight
    // pixels either way still pass.
    EXPECT_NEAR((left + right) / 2.0, 399.5, 8.0);
}

TEST_F(XvfbWindow, KeysFromTheServerReachTheHeldKeyTable) {
    std::string reply;
    ASSERT_TRUE(probeSend(probe, "open 0"));
    ASSERT_TRUE(probeAwait(probe, "open 1", reply));
    XWindowInfo window;
    ASSERT_TRUE(findTopWindow(server, title, window, windowTimeoutMs));
    // In the loop the probe reports each key as "key <code> <state>": keydown gives state 1 and
    // keyup 0, as the steps expect.
    ASSERT_TRUE(probeSend(probe, "loop"));
    const struct {
        const char* action;
        const char* key;
        const char* report;
    } steps[] = {
        {"keydown", "l", "key 76 1"},
        {"keyup", "l", "key 76 0"},
        {"keydown", "F1", "key 112 1"},  // the probe switches modes: still windowed here
        {"keydown", "Escape", "key 27 1"},
    };
    for (const auto& step : steps) {
        // The F1 step may have replaced the window, so its id is looked up again before Escape is
        // sent to it.
        if (std::string(step.key) == "Escape") {
            ASSERT_TRUE(findTopWindow(server, title, window, windowTimeoutMs));
        }
        ASSERT_TRUE(sendKey(server, window.id, step.action, step.key));
        ASSERT_TRUE(probeAwait(probe, step.report, reply)) << step.report;
        // F1 is reported first; the mode switch it starts then brings up the question.
        if (std::string(step.key) == "F1") {
            // Windowed to fullscreen fails on Xvfb: the question comes, Yes keeps a window.
            XWindowInfo box;
            // Return answers Yes, so the probe stays windowed and reports the toggle with open=1.
            awaitBox("Vexa GL", box);
            ASSERT_TRUE(sendKey(server, box.id, "key", "Return"));
            ASSERT_TRUE(probeAwait(probe, "toggle ", reply));
            EXPECT_EQ(reply, "toggle fullscreen=0 open=1");
        }
    }
    // Escape ends the loop, and the probe says why.
    ASSERT_TRUE(probeAwait(probe, "loop-end", reply));
    EXPECT_EQ(reply, "loop-end escape");
}

TEST_F(XvfbWindow, WhenTheModeCannotChangeYesGivesAWindow) {
    ASSERT_TRUE(probeSend(probe, "open 1"));
    XWindowInfo box;
    // The box is answered before the open reply is awaited.
    awaitBox("Vexa GL", box);
    ASSERT_TRUE(sendKey(server, box.id, "key", "Return"));
    std::string reply;
    ASSERT_TRUE(probeAwait(probe, "open ", reply));
    EXPECT_EQ(reply, "open 1 fullscreen=0");
    // Only the fallback question was shown.
    ASSERT_EQ(probe.boxes.size(), 1u);
    // Return was recorded as answer 6.
    EXPECT_EQ(probe.boxes[0], fallbackBox + "6");
    XWindowInfo window;
    ASSERT_TRUE(findTopWindow(server, title, window, windowTimeoutMs));
    EXPECT_EQ(window.width, 800);
    EXPECT_EQ(window.height, 600);
}

TEST_F(XvfbWindow, WhenTheModeCannotChangeNoEndsTheProgram) {
    ASSERT_TRUE(probeSend(probe, "open 1"));
    XWindowInfo box;
    awaitBox("Vexa GL", box);
    // Escape answers No, which brings a second box captioned "ERROR".
    ASSERT_TRUE(sendKey(server, box.id, "key", "Escape"));
    XWindowInfo closing;
    awaitBox("ERROR", closing);
    ASSERT_TRUE(sendKey(server, closing.id, "key", "Return"));
    std::string reply;
    ASSERT_TRUE(probeAwait(probe, "open ", reply));
    // rfind at 0 is a prefix test: the open failed; the rest of the reply is not checked.
    EXPECT_EQ(reply.rfind("open 0 ", 0), 0u) << reply;
    ASSERT_EQ(probe.boxes.size(), 2u);
    EXPECT_EQ(probe.boxes[0], fallbackBox + "7");
    EXPECT_EQ(probe.boxes[1], "ERROR|Program Will Now Close.|16|1");  // MB_OK | MB_ICONSTOP
    // Read once without waiting: nothing asked Xvfb to change its size.
    int width = 0, height = 0;
    ASSERT_TRUE(screenSize(server, width, height));
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
}

}  // namespace
