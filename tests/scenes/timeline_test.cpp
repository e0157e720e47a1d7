// The timeline's schedule, its per-frame state and the sprite texture it builds, with the song
// time set frame by frame through the song clock's stamps, in a real context.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "player/block_renderer.h"
#include "scenes/blob_cloud.h"
#include "scenes/plasma.h"
#include "scenes/sphere_sprite.h"
#include "scenes/text_writer.h"
#include "scenes/timeline.h"
#include "shell/demo_song.h"
#include "shell/window.h"
#include "tests/window/frame_image.h"
#include "tests/window/headless_window.h"

namespace {

Song stoppedSong = {};  // songTime only needs a song and the ring's stamps

class Timeline : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(openHeadlessWindow());
        setOutputRate(44100);
        allocateRing();
        demoSong = &stoppedSong;
    }
    static void TearDownTestSuite() {
        demoSong = nullptr;
        releaseRing(true);
    }
    // Draws a frame while the device would be playing a block stamped songTimeMs.
    static FrameImage frameAt(uint32_t songTimeMs) {
        playIndex.store(0);
        timeStamps[0].timeMs.store(static_cast<int32_t>(songTimeMs));
        EXPECT_EQ(drawFrame(), 1);
        return captureFrame(800, 600, GL_BACK);
    }
    static int litPixels(const FrameImage& image) { return inkExtent(image, 0).pixels; }
};

TEST(SceneSchedule, OpenWindowsWithStrictBoundaries) {
    const struct {
        double songTimeMs;
        Scene scene;
    } cases[] = {
        {0, sceneNone},        {1, sceneRows1},
        {9999, sceneRows1},    {10000, sceneNone},
        {10001, sceneRows2},   {20000, sceneNone},
        {20001, sceneRows3},   {29999, sceneRows3},
        {30000, sceneNone},    {30001, sceneBlob},
        {44999, sceneBlob},    {45000, sceneNone},
        {45001, sceneClosing}, {49999, sceneClosing},
        {50000, sceneNone},    {4294967295.0, sceneNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sceneAt(c.songTimeMs), c.scene) << c.songTimeMs << " ms";
    }
}

// One run of the timeline from its first frame: the order matters, as in the presentation.
TEST_F(Timeline, RunsTheShowFrameByFrame) {
    // First frame, song time 0: the sprite texture is built, nothing is shown.
    EXPECT_EQ(litPixels(frameAt(0)), 0);
    ASSERT_TRUE(spritesBuilt);
    uint32_t texture = spriteSphere.texture;
    EXPECT_TRUE(glIsTexture(texture));
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[3], 0.5f) << "the clear colour the sprite build leaves";

    // Word rows: plasma and texts untextured although the sprite texture was left bound.
    FrameImage rows = frameAt(5000);
    EXPECT_EQ(frameDeltaMs, 5000.0) << "the first delta is the song time itself";
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    int white = 0, green = 0;
    for (size_t i = 0; i < rows.rgb.size(); i += 3) {
        if (rows.rgb[i] == 255 && rows.rgb[i + 1] == 255 && rows.rgb[i + 2] == 255) white++;
        if (rows.rgb[i + 1] >= rows.rgb[i] + 90) green++;
    }
    EXPECT_GT(white, 20000) << "white texts and the plasma's brightest tiles";
    EXPECT_GT(green, 20000);
    writePng(std::string(WINDOW_ARTIFACT_DIR) + "/timeline-rows.png", rows);

    // The same song time again: no delta, the phase stands still.
    float phase = plasmaPhase;
    frameAt(5000);
    EXPECT_EQ(frameDeltaMs, 0.0);
    EXPECT_EQ(plasmaPhase, phase);

    // Boundaries show nothing and move nothing.
    for (uint32_t boundary : {10000u, 20000u, 30000u}) {
        float before = plasmaPhase;
        EXPECT_EQ(litPixels(frameAt(boundary)), 0) << boundary;
        EXPECT_EQ(plasmaPhase, before);
    }
    EXPECT_GT(litPixels(frameAt(10001)), 100000);

    // Blob scene: drawn with the start positions, then moved for the next frame.
    Blob startFirst = *blobCloud.blobs[0];
    FrameImage blobs = frameAt(30001);
    EXPECT_GT(cloudSpritesDrawn, 5000);
    EXPECT_EQ(spriteSphere.texture, texture) << "built once";
    double p = static_cast<double>(blobPhase);
    EXPECT_EQ(blobPhase, static_cast<float>(frameDeltaMs * 0.002));
    const float expected[4][2] = {{float(std::cos(p / 2)), float(std::sin(p / 2))},
                                  {float(std::sin(p / 4)), float(std::cos(p / 4))},
                                  {float(std::cos(p)), float(std::cos(p))},
                                  {float(1.1 * std::cos(p)), float(1.1 * std::sin(p / 2))}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(blobCloud.blobs[i]->x, expected[i][0]) << "blob " << i;
        EXPECT_EQ(blobCloud.blobs[i]->y, expected[i][1]) << "blob " << i;
    }
    EXPECT_EQ(blobCloud.blobs[0]->z, startFirst.z);
    EXPECT_EQ(blobCloud.blobs[0]->strength, startFirst.strength);
    int red = 0;
    for (size_t i = 0; i < blobs.rgb.size(); i += 3) {
        if (blobs.rgb[i] > 200 && blobs.rgb[i + 1] < 50) red++;
    }
    EXPECT_GT(red, 20000);
    writePng(std::string(WINDOW_ARTIFACT_DIR) + "/timeline-blob.png", blobs);

    EXPECT_GT(litPixels(frameAt(49999)), 1000) << "closing texts";
    EXPECT_EQ(litPixels(frameAt(50000)), 0);
    EXPECT_EQ(litPixels(frameAt(600000)), 0) << "the music goes on, the schedule does not";
}

TEST_F(Timeline, WordRowsLookAsIfEveryFaceOfTheGlyphsWereDrawn) {
    frameAt(7000);
    float phase = plasmaPhase;
    FrameImage drawn = frameAt(7100);
    EXPECT_GE(inkExtent(drawn, 0).pixels, 400000);

    // The same frame with nothing skipped.
    plasmaPhase = phase;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -6.0f);
    glBindTexture(GL_TEXTURE_2D, 0);
    drawPlasma(128, 128, 300.0f);
    glPopMatrix();
    for (float y : {1.0f, 0.0f, -1.0f, -2.0f, -3.0f, 2.0f, 3.0f}) {
        glPushMatrix();
        glTranslatef(0.0f, y, -10.0f);
        glColor3f(1.0f, 1.0f, 1.0f);
        printText("soveposesoveposesovepose", 1);
        glPopMatrix();
    }
    FrameImage whole = captureFrame(800, 600, GL_BACK);
    int differing = 0;
    for (size_t i = 0; i < drawn.rgb.size(); i++) differing += drawn.rgb[i] != whole.rgb[i] ? 1 : 0;
    EXPECT_EQ(differing, 0);
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE)) << "left as the other scenes expect";
}

TEST_F(Timeline, SpriteTextureIsASixtyFourSquareLuminanceImage) {
    // Another drawable size than 800 x 600: the build gives the window its own viewport back.
    setProjection(640, 480);
    SphereSprite sprite = {};
    buildSphereSprite(sprite, 64, 2.5f, 1);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 640);
    EXPECT_EQ(viewport[3], 480);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_NE(spriteQuadrics[1], nullptr);
    GLint bound = 0, width = 0, height = 0, format = 0, luminance = 0, red = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<uint32_t>(bound), sprite.texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_LUMINANCE_SIZE, &luminance);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_RED_SIZE, &red);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 64);
    EXPECT_TRUE(format == GL_LUMINANCE || format == GL_LUMINANCE8) << format;
    EXPECT_GT(luminance, 0);
    EXPECT_EQ(red, 0);
    // The lit sphere fills the square: no texel is background.
    std::vector<uint8_t> texels(64 * 64);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels.data());
    int dark = 0;
    for (uint8_t texel : texels) dark += texel == 0 ? 1 : 0;
    EXPECT_EQ(dark, 0);

    // The display-mode switch makes a new window on the kept context: the texture stays.
    ASSERT_TRUE(openHeadlessWindow());
    EXPECT_TRUE(glIsTexture(sprite.texture));
    glBindTexture(GL_TEXTURE_2D, sprite.texture);
    std::vector<uint8_t> after(texels.size());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, after.data());
    EXPECT_EQ(after, texels);
    glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace
