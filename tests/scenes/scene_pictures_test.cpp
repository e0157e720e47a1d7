// The plasma and the blob cloud as the presentation draws them (cached terms, vertex arrays,
// bounded field, batched sprites) against their plainest form, on the software GL of a real
// context: the same values, the same sprites and the same pixels.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "scenes/blob_cloud.h"
#include "scenes/plasma.h"
#include "scenes/sphere_sprite.h"
#include "tests/scenes/reference_scenes.h"
#include "tests/window/frame_image.h"
#include "tests/window/headless_window.h"

namespace {

struct PictureDifference {
    int pixels = 0;        // pixels with any channel different
    int largestLevel = 0;  // largest difference of one channel, in 8-bit levels
};

PictureDifference compare(const FrameImage& a, const FrameImage& b) {
    PictureDifference difference;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        int largest = 0;
        for (size_t c = 0; c < 3; c++) {
            largest = std::max(largest, std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])));
        }
        if (largest > 0) difference.pixels++;
        difference.largestLevel = std::max(difference.largestLevel, largest);
    }
    return difference;
}

class ScenePictures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(openHeadlessWindow());
        buildSphereSprite(sprite, 64, 2.5f, 0);
    }
    static FrameImage frame() { return captureFrame(800, 600, GL_BACK); }
    static SphereSprite sprite;
};
SphereSprite ScenePictures::sprite;

// The word-rows scene's set-up around the plasma.
template <typename Draw>
FrameImage plasmaPicture(Draw draw) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -6.0f);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, 0);
    draw();
    glPopMatrix();
    return captureFrame(800, 600, GL_BACK);
}

// The blob scene's set-up around the cloud.
template <typename Draw>
FrameImage cloudPicture(uint32_t texture, Draw draw) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -4.0f);
    glBindTexture(GL_TEXTURE_2D, texture);
    draw();
    glPopMatrix();
    return captureFrame(800, 600, GL_BACK);
}

TEST(PlasmaGrid, CellStartsAccumulateInSinglePrecision) {
    std::vector<float> starts = plasmaCellStarts(128);
    ASSERT_EQ(starts.size(), 82u) << "81 cells and the far edge";
    EXPECT_EQ(starts.front(), -2.0f);
    EXPECT_EQ(starts[80], 1.99999845f);
    EXPECT_TRUE(plasmaCellStarts(49).empty()) << "0 < 0 fails: no cells";
    EXPECT_EQ(plasmaCellStarts(-128).size(), 0u);
}

TEST_F(ScenePictures, PlasmaPhaseAdvancesAndWrapsToZero) {
    struct Case {
        int32_t extent;
        float phase, advance, expected;
    };
    const Case cases[] = {
        {128, 5.0f, 1000.0f, 5.2f},   // 1000 x 0.0002
        {128, 6.2799f, 1.0f, 0.0f},   // reaches 6.28: exactly 0, not the remainder
        {128, 6.0f, 2000.0f, 0.0f},   // far past 6.28: still 0
        {128, 1.0f, 0.0f, 1.0f},      // no advance
        {128, 1.0f, -2000.0f, 0.6f},  // backwards, no lower wrap
        {49, 2.0f, 1000.0f, 2.2f},    // no cells, the phase still moves
    };
    for (const Case& c : cases) {
        plasmaPhase = c.phase;
        drawPlasma(c.extent, c.extent, c.advance);
        EXPECT_EQ(plasmaPhase,
                  c.advance * 0.0002f + c.phase >= 6.28 ? 0.0f : c.advance * 0.0002f + c.phase);
        EXPECT_NEAR(plasmaPhase, c.expected, 1e-6) << c.phase << " + " << c.advance;
    }
}

TEST_F(ScenePictures, PlasmaMatchesItsPlainFormPixelForPixel) {
    // 0 makes corner 1 minus infinity for x > 0; near pi / 2 the tangent is huge; 5 is the start.
    const float phases[] = {5.0f, 0.0f, 1.5707f, 3.0f, 6.2799f};
    for (float phase : phases) {
        plasmaPhase = phase;
        FrameImage fast = plasmaPicture([] { drawPlasma(128, 128, 16.0f); });
        float fastPhase = plasmaPhase;
        GLfloat fastColour[4];
        glGetFloatv(GL_CURRENT_COLOR, fastColour);

        float plainPhase = phase;
        FrameImage plain = plasmaPicture([&] { drawPlasmaPlainly(128, 128, 16.0f, plainPhase); });
        GLfloat plainColour[4];
        glGetFloatv(GL_CURRENT_COLOR, plainColour);

        PictureDifference difference = compare(fast, plain);
        EXPECT_EQ(difference.pixels, 0)
            << "phase " << phase << ", largest difference " << difference.largestLevel;
        EXPECT_EQ(fastPhase, plainPhase);
        for (int c = 0; c < 4; c++) {
            EXPECT_EQ(fastColour[c], plainColour[c]) << "current colour, component " << c;
        }
    }
    writePng(std::string(WINDOW_ARTIFACT_DIR) + "/plasma.png",
             plasmaPicture([] { drawPlasma(128, 128, 0.0f); }));
}

TEST_F(ScenePictures, PlasmaRunsFromBlackThroughGreenToWhite) {
    int white = 0, black = 0, greenest = 0;
    // At phase 0 the right half's first corners are minus infinity, clamped to black.
    for (float phase : {5.0f, 0.0f}) {
        plasmaPhase = phase;
        FrameImage picture = plasmaPicture([] { drawPlasma(128, 128, 0.0f); });
        for (size_t i = 0; i < picture.rgb.size(); i += 3) {
            int r = picture.rgb[i], g = picture.rgb[i + 1], b = picture.rgb[i + 2];
            ASSERT_TRUE(g >= r && r >= b) << "green over red over blue at pixel " << i / 3;
            if (r == 255 && g == 255 && b == 255) white++;
            if (r == 0 && g == 0 && b == 0) black++;
            greenest = std::max(greenest, g - r);
        }
    }
    EXPECT_GT(white, 100) << "the brightest tiles reach white";
    EXPECT_GT(black, 0);
    EXPECT_GE(greenest, 90) << "the mid tones are green";
}

// Blob positions: the start, the timeline's motion at a few phases, and the key nudges.
struct CloudCase {
    const char* label;
    Blob blobs[4];
};
const CloudCase cloudCases[] = {
    {"start positions", {{-1, 0, 0, 0.5f}, {10, 0, 0, 0.5f}, {0, 1, 0, 0.5f}, {0, 0, 0, 0.5f}}},
    {"motion at phase 60",
     {{0.154251456f, -0.988031626f, 0, 0.5f},
      {0.650287867f, -0.759687901f, 0, 0.5f},
      {-0.952412963f, -0.952412963f, 0, 0.5f},
      {-1.04765427f, -1.08683479f, 0, 0.5f}}},
    {"motion at phase 1",
     {{0.877582562f, 0.479425550f, 0, 0.5f},
      {0.247403964f, 0.968912422f, 0, 0.5f},
      {0.540302277f, 0.540302277f, 0, 0.5f},
      {0.594332516f, 0.527368069f, 0, 0.5f}}},
    {"first blob nudged",
     {{0.3f, -0.2f, 0.25f, 0.73f},
      {0.5f, 0.5f, 0, 0.5f},
      {-0.5f, 0.2f, 0, 0.5f},
      {0, -0.6f, 0, 0.5f}}},
    {"first blob negative",
     {{0.1f, 0.1f, 0, -0.3f}, {0.5f, 0.5f, 0, 0.5f}, {-0.5f, 0.2f, 0, 0.5f}, {0, -0.6f, 0, 0.5f}}},
    {"all four at one point",
     {{0.2f, 0.2f, 0, 0.5f}, {0.2f, 0.2f, 0, 0.5f}, {0.2f, 0.2f, 0, 0.5f}, {0.2f, 0.2f, 0, 0.5f}}},
};

BlobCloud cloudOf(Blob (&blobs)[4]) {
    return BlobCloud{{&blobs[0], &blobs[1], &blobs[2], &blobs[3]}};
}

TEST(BlobCloudField, FindsTheSameSpritesAsThePlainField) {
    for (const CloudCase& c : cloudCases) {
        Blob blobs[4] = {c.blobs[0], c.blobs[1], c.blobs[2], c.blobs[3]};
        BlobCloud cloud = cloudOf(blobs);
        std::vector<float> fast;
        cloudSpriteCentres(cloud, 0.05f, fast);
        std::vector<float> plain = cloudCentresPlainly(cloud, 0.05f);
        EXPECT_EQ(fast, plain) << c.label;
        EXPECT_FALSE(plain.empty()) << c.label;
    }
}

TEST(BlobCloudField, BoxAndBand) {
    Blob blobs[4] = {{-1, 0, 0, 0.5f}, {10, 0, 0, 0.5f}, {0, 1, 0, 0.5f}, {0, 0, 0, 0.5f}};
    BlobCloud cloud = cloudOf(blobs);
    CloudBox box = cloudBox(cloud);
    EXPECT_DOUBLE_EQ(box.start[0], -1.7);
    EXPECT_DOUBLE_EQ(box.end[0], 10.7);
    EXPECT_DOUBLE_EQ(box.start[1], -0.7);
    EXPECT_DOUBLE_EQ(box.end[1], 1.7);
    EXPECT_DOUBLE_EQ(box.start[2], -0.7);
    EXPECT_DOUBLE_EQ(box.end[2], 0.7);
    blobs[0].strength = 0.1f;  // a weaker first blob does not narrow the margin
    EXPECT_DOUBLE_EQ(cloudBox(cloud).start[0], -1.7);
    blobs[0].strength = 0.8f;  // a stronger one widens it
    EXPECT_NEAR(cloudBox(cloud).start[0], -2.0, 1e-7);

    EXPECT_FALSE(cloudFieldInBand(cloud, 0.0, 1.0, 0.0)) << "on a blob the field is infinite";
    // Four blobs at one point: the mean 0.5 / d^2, in the band from 0.707 to 0.913.
    Blob together[4] = {{0, 0, 0, 0.5f}, {0, 0, 0, 0.5f}, {0, 0, 0, 0.5f}, {0, 0, 0, 0.5f}};
    BlobCloud one = cloudOf(together);
    const struct {
        double distance;
        bool inBand;
    } distances[] = {{0.0, false},   {0.70, false},  {0.7072, true}, {0.8, true},
                     {0.9128, true}, {0.914, false}, {1.6, false} /* the sum would be in band */};
    for (const auto& d : distances) {
        EXPECT_EQ(cloudFieldInBand(one, d.distance, 0.0, 0.0), d.inBand)
            << "distance " << d.distance;
    }
}

TEST_F(ScenePictures, BatchedSpritesMatchSpritesDrawnOneByOne) {
    for (const CloudCase& c : cloudCases) {
        Blob blobs[4] = {c.blobs[0], c.blobs[1], c.blobs[2], c.blobs[3]};
        BlobCloud cloud = cloudOf(blobs);
        FrameImage batched = cloudPicture(sprite.texture, [&] { drawCloud(cloud, 0.05f); });
        GLfloat colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        EXPECT_EQ(colour[0], 1.0f);
        EXPECT_EQ(colour[3], 0.1f) << "left at the sprites' colour";
        FrameImage oneByOne = cloudPicture(
            sprite.texture, [&] { drawSpritesOneByOne(cloudCentresPlainly(cloud, 0.05f)); });
        PictureDifference difference = compare(batched, oneByOne);
        // Pre-translated corners round once where a matrix per sprite rounds twice: a few edge
        // pixels may differ by a level.
        EXPECT_LE(difference.pixels, 40) << c.label;
        EXPECT_LE(difference.largestLevel, 1) << c.label;
        std::printf("%s: %d sprites, %d pixels differ, by at most %d\n", c.label, cloudSpritesDrawn,
                    difference.pixels, difference.largestLevel);
    }
}

}  // namespace
