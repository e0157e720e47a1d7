// printText on a real context (SDL's offscreen driver): where it leaves the modelview origin
// (centring and glyph advances), what it draws, and that a centred text is centred on screen.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "scenes/scene_setup.h"
#include "scenes/text_writer.h"
#include "tests/window/frame_image.h"
#include "tests/window/headless_window.h"

namespace {

class TextWriter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(openHeadlessWindow());
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
    }

    static float advances(const std::string& text) {
        float width = 0.0f;
        for (unsigned char c : text) {
            width += glyphMetrics[c].gmfCellIncX;
        }
        return width;
    }

    static void origin(float& x, float& y, float& z) {
        GLfloat modelview[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        x = modelview[12];
        y = modelview[13];
        z = modelview[14];
    }

    // Draws like the closing scene: white, 12 units in front of the eye.
    static FrameImage drawAndCapture(const char* format, int centreSwitch) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glLoadIdentity();
        glPushMatrix();
        glTranslatef(0.0f, 0.0f, -12.0f);
        glColor3f(1.0f, 1.0f, 1.0f);
        printText(format, centreSwitch);
        glPopMatrix();
        glFinish();
        return captureFrame(800, 600, GL_BACK);
    }
};

// The lists move the origin by each advance, so after the text it stands at
// (centred ? -w/2 : 0) + w for the advance sum w of the formatted text.
TEST_F(TextWriter, LeavesTheOriginAfterTheFormattedText) {
    struct Case {
        const char* label;
        std::string format;
        int centreSwitch;
        std::string printed;
        bool centred;
    };
    const Case cases[] = {
        {"centred", "WE MADE THIS IN", 1, "WE MADE THIS IN", true},
        {"switch 0", "40 MINUTES", 0, "40 MINUTES", false},
        {"switch 256: only its lowest byte counts", "WE MADE THIS IN", 256, "WE MADE THIS IN",
         false},
        {"empty text", "", 1, "", true},
        {"a decimal conversion prints the switch", "N%dN", 1, "N1N", true},
        {"text cut to 255 characters", std::string(300, 'I'), 1, std::string(255, 'I'), true},
        {"codes above 127 use their own advances", "\xC9t\xE9", 1, "\xC9t\xE9", true},
    };
    for (const Case& c : cases) {
        glLoadIdentity();
        printText(c.format.c_str(), c.centreSwitch);
        float width = advances(c.printed);
        float x, y, z;
        origin(x, y, z);
        float expected = (c.centred ? -0.5f * width : 0.0f) + width;
        EXPECT_NEAR(x, expected, 1e-4f * (1.0f + width)) << c.label;
        EXPECT_EQ(y, 0.0f) << c.label;
        EXPECT_EQ(z, 0.0f) << c.label;
    }
    EXPECT_GT(advances("WE MADE THIS IN"), 5.0f) << "glyphs are about one unit wide";
}

TEST_F(TextWriter, NullFormatAndEmptyTextDrawNothing) {
    const struct {
        const char* label;
        const char* format;
    } cases[] = {{"null format", nullptr}, {"empty text", ""}};
    for (const auto& c : cases) {
        FrameImage image = drawAndCapture(c.format, 1);
        EXPECT_EQ(inkExtent(image, 0).pixels, 0) << c.label;
        glLoadIdentity();
        printText(c.format, 1);
        float x, y, z;
        origin(x, y, z);
        EXPECT_EQ(x, 0.0f) << c.label;
    }
}

// Centring uses advances, not ink, so the ink may sit off by a side bearing: a few pixels.
TEST_F(TextWriter, CentredTextHasItsInkBalancedAboutTheView) {
    FrameImage image = drawAndCapture("WE MADE THIS IN", 1);
    writePng(std::string(WINDOW_ARTIFACT_DIR) + "/centred-text-offscreen.png", image);
    InkExtent ink = inkExtent(image, 64);
    ASSERT_GT(ink.pixels, 1000) << "the text left almost no ink";
    double inkCentre = (ink.left + ink.right) / 2.0;
    EXPECT_NEAR(inkCentre, 399.5, 8.0) << "ink from " << ink.left << " to " << ink.right;
    // 12 units away a unit is about 60 pixels; capitals are about 0.73 em high.
    int inkHeight = ink.bottom - ink.top + 1;
    EXPECT_GT(inkHeight, 30);
    EXPECT_LT(inkHeight, 60);
    EXPECT_NEAR((ink.top + ink.bottom) / 2.0, 300 - 0.36 * 60, 8.0)
        << "baseline on the centre line";

    FrameImage uncentred = drawAndCapture("WE MADE THIS IN", 0);
    InkExtent uncentredInk = inkExtent(uncentred, 64);
    EXPECT_NEAR(uncentredInk.left, 400, 8) << "an uncentred text starts at the origin";
}

}  // namespace
