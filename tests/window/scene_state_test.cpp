// The GL state after openGlWindow (projection, initScene, font lists) read back from a real
// context on SDL's offscreen driver, the context's objects surviving a second window, and the
// font of the window before released.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "scenes/scene_setup.h"
#include "shell/window.h"
#include "tests/window/headless_window.h"

namespace {

// Every test begins with a freshly opened headless window. The state, projection and font lists it
// checks are therefore the ones openGlWindow just built, and a failed open ends the test before
// any GL call.
class SceneState : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(openHeadlessWindow()); }
};

TEST_F(SceneState, InitSceneLeavesTheStateEverySceneAssumes) {
    struct Capability {
        GLenum name;
        const char* label;
        GLboolean enabled;
    };
    // Lighting is expected off while light 0 is on, so a scene that enables lighting gets light 0
    // with no further setup.
    const Capability capabilities[] = {
        {GL_DEPTH_TEST, "depth test", GL_TRUE},   {GL_TEXTURE_2D, "2D texturing", GL_TRUE},
        {GL_BLEND, "blending", GL_FALSE},         {GL_LIGHTING, "lighting", GL_FALSE},
        {GL_LIGHT0, "light 0", GL_TRUE},          {GL_LIGHT1, "light 1", GL_FALSE},
        {GL_NORMALIZE, "normalisation", GL_TRUE},
    };
    for (const Capability& capability : capabilities) {
        EXPECT_EQ(glIsEnabled(capability.name), capability.enabled) << capability.label;
    }

    struct Integer {
        GLenum name;
        const char* label;
        GLint value;
    };
    const Integer integers[] = {
        {GL_SHADE_MODEL, "shade model", GL_SMOOTH},
        {GL_DEPTH_FUNC, "depth function", GL_LEQUAL},
        {GL_BLEND_SRC, "blend source", GL_SRC_ALPHA},
        {GL_BLEND_DST, "blend destination", GL_ONE},
        {GL_PERSPECTIVE_CORRECTION_HINT, "perspective hint", GL_NICEST},
        {GL_MATRIX_MODE, "matrix mode", GL_MODELVIEW},
    };
    for (const Integer& integer : integers) {
        // The -1 start value makes a query that writes nothing fail the comparison instead of
        // matching by chance.
        GLint value = -1;
        glGetIntegerv(integer.name, &value);
        EXPECT_EQ(value, integer.value) << integer.label;
    }

    // Each channel starts at -1, so any channel the query leaves unwritten fails the check against
    // 0.
    GLfloat clearColour[4] = {-1, -1, -1, -1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    for (GLfloat channel : clearColour) {
        EXPECT_EQ(channel, 0.0f);
    }
    GLfloat clearDepth = -1;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clearDepth);
    EXPECT_EQ(clearDepth, 1.0f);
    // This is checked last, so an enum above that the context rejected shows up here even if its
    // value happened to match.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(SceneState, LightsHaveTheirParameters) {
    struct LightValue {
        GLenum light;
        GLenum parameter;
        const char* label;
        GLfloat expected[4];
    };
    // Light 0's w of 0 makes it directional and light 1's w of 1 makes it positional. Light 0's
    // diffuse is not expected to be set, so it keeps the GL default of all ones.
    const LightValue values[] = {
        {GL_LIGHT0, GL_POSITION, "light 0 position (directional)", {1, 1, 0, 0}},
        {GL_LIGHT0, GL_AMBIENT, "light 0 ambient", {1, 1, 0, 0}},
        {GL_LIGHT0, GL_SPECULAR, "light 0 specular", {1, 1, 0, 0}},
        {GL_LIGHT0, GL_DIFFUSE, "light 0 diffuse keeps the default", {1, 1, 1, 1}},
        {GL_LIGHT1, GL_POSITION, "light 1 position", {1, 1, 1, 1}},
        {GL_LIGHT1, GL_AMBIENT, "light 1 ambient", {1, 1, 1, 1}},
        {GL_LIGHT1, GL_SPECULAR, "light 1 specular", {1, 1, 1, 1}},
    };
    for (const LightValue& value : values) {
        // The -9 values are ones no expected component has, so an unwritten component cannot pass.
        GLfloat actual[4] = {-9, -9, -9, -9};
        glGetLightfv(value.light, value.parameter, actual);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(actual[i], value.expected[i]) << value.label << " component " << i;
        }
    }
    const struct {
        GLenum parameter;
        GLfloat expected;
    } attenuations[] = {{GL_CONSTANT_ATTENUATION, 0.0f},
                        {GL_LINEAR_ATTENUATION, 50.0f},
                        {GL_QUADRATIC_ATTENUATION, 10.5f}};
    for (const auto& attenuation : attenuations) {
        GLfloat actual = -1;
        // Attenuation factors are single floats, so one GLfloat receives each query.
        glGetLightfv(GL_LIGHT0, attenuation.parameter, &actual);
        EXPECT_EQ(actual, attenuation.expected) << "attenuation " << attenuation.parameter;
    }
}

TEST_F(SceneState, ProjectionFollowsTheSizeGiven) {
    struct Case {
        int width, height;
        GLint viewportHeight;  // a height of 0 becomes 1
        double aspect;
    };
    // A height of 0 gives a viewport height of 1 and an aspect of 640/1. projection[0] then
    // becomes focal/640, about 0.00377.
    const Case cases[] = {{800, 600, 600, 800.0 / 600.0}, {640, 0, 1, 640.0}, {1, 1, 1, 1.0}};
    // The near plane is the float 0.1 widened to double, so the expected terms carry the rounding
    // of a float near value.
    const double nearPlane = static_cast<double>(0.1f), farPlane = 100.0;
    // The focal term is the cotangent of half the 45-degree field of view: 1/tan(22.5°) ≈ 2.4142.
    const double focal = 1.0 / std::tan(22.5 * M_PI / 180.0);
    for (const Case& c : cases) {
        glMatrixMode(GL_PROJECTION);  // setProjection must leave the modelview selected
        glTranslatef(1, 2, 3);        // and must not build on what was there
        setProjection(c.width, c.height);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], c.width);
        EXPECT_EQ(viewport[3], c.viewportHeight);
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        GLfloat projection[16], modelview[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        // The tolerance is relative because projection[0] shrinks with the aspect. A fixed 1e-5
        // would be loose against 0.00377.
        EXPECT_NEAR(projection[0], focal / c.aspect, 1e-5 * focal / c.aspect)
            << c.width << "x" << c.height;
        EXPECT_NEAR(projection[5], focal, 1e-5);
        // With near 0.1 and far 100 these come to about -1.002 for element 10 and -0.2002 for
        // element 14.
        EXPECT_NEAR(projection[10], (farPlane + nearPlane) / (nearPlane - farPlane), 1e-5);
        EXPECT_NEAR(projection[14], 2 * farPlane * nearPlane / (nearPlane - farPlane), 1e-5);
        EXPECT_EQ(projection[11], -1.0f);
        EXPECT_EQ(projection[12], 0.0f);
        // i % 5 == 0 picks 0, 5, 10 and 15, the diagonal of the column-major 4x4. The modelview
        // must be identity, so setProjection reset it after the translate above.
        for (int i = 0; i < 16; i++) {
            EXPECT_EQ(modelview[i], i % 5 == 0 ? 1.0f : 0.0f) << "modelview element " << i;
        }
    }
}

TEST_F(SceneState, FontListsCoverCodes0To254) {
    // A base of 0 would mean no lists were generated, and every later check would test list names
    // from 1.
    ASSERT_NE(fontListBase, 0u);
    for (unsigned code : {0u, 32u, 'A' + 0u, 'g' + 0u, 200u, 254u}) {
        EXPECT_TRUE(glIsList(fontListBase + code)) << "code " << code;
    }
    glLoadIdentity();
    // After glLoadIdentity, element 12 of the modelview is the x translation. Calling list 255
    // must leave it at 0.
    glCallList(fontListBase + 255);
    GLfloat modelview[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    EXPECT_EQ(modelview[12], 0.0f) << "the list of code 255 stays empty";
    glCallList(fontListBase + 'A');
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    // The list for 'A' moves the origin by exactly the advance recorded in glyphMetrics.
    EXPECT_EQ(modelview[12], glyphMetrics['A'].gmfCellIncX);
    EXPECT_EQ(glyphMetrics[255].gmfCellIncX, 0.0f);
    EXPECT_EQ(glyphMetrics[255].gmfBlackBoxX, 0.0f);
    EXPECT_GT(glyphMetrics[' '].gmfCellIncX, 0.0f) << "a blank has its own advance";
}

// The display-mode toggle opens a second window: what the first context held must still work.
TEST_F(SceneState, ASecondWindowKeepsTheContextAndGetsAFreshScene) {
    // This texture and the blend and clear state are set before the second window. The checks
    // below show which of them survive.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLubyte texel[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glEnable(GL_BLEND);
    glClearColor(0, 0, 0, 0.5f);

    // The second open must keep the context's objects while initScene puts the scene state back.
    ASSERT_TRUE(openHeadlessWindow());
    EXPECT_TRUE(glIsTexture(texture));
    EXPECT_TRUE(glIsList(fontListBase + 'A')) << "initScene builds the font again";
    // As on a new context: the state the scenes change is back to its start.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLint boundTexture = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    EXPECT_EQ(boundTexture, 0);
    GLfloat clearColour[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    // The alpha was set to 0.5 above, so 0 shows that the clear colour was reset.
    EXPECT_EQ(clearColour[3], 0.0f);
    EXPECT_EQ(windowActive, 1);
}

// Every display-mode switch builds the font again in the run's one context: a user who switches
// often must not collect fonts, each 256 lists and a face with its file mapped.
TEST_F(SceneState, NewWindowsHoldOneFontAtATime) {
    // Together with SetUp this opens five windows, and so five font builds.
    for (int window = 0; window < 4; window++) ASSERT_TRUE(openHeadlessWindow());
    // List names are handed out upwards; released ones may be handed out again.
    int lists = 0;
    // Every list name from 1 through the current base + 255 is counted. Exactly 256 means the
    // earlier fonts' lists were released; if they were kept, each older font would add another 256
    // below the base.
    for (GLuint name = 1; name < fontListBase + 256; name++) lists += glIsList(name) ? 1 : 0;
    EXPECT_EQ(lists, 256);

    // The path of the face currently held, matched against the process's mappings below.
    std::string fontFile = fontFilePath(fontHandle);
    ASSERT_NE(fontFile, "") << "no font to build from";
    std::ifstream maps("/proc/self/maps");
    int mappings = 0;
    for (std::string line; std::getline(maps, line);) {
        // Lines of /proc/self/maps end with the mapped file's path, so matching the line's tail
        // finds each mapping of that file.
        if (line.size() > fontFile.size() &&
            line.compare(line.size() - fontFile.size(), fontFile.size(), fontFile) == 0) {
            mappings++;
        }
    }
    EXPECT_EQ(mappings, 1) << "FreeType maps the file once for each face it holds";
}

}  // namespace
