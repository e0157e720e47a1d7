// The outline font's glyph lists read back through GL feedback (the geometry each list draws)
// and its metrics: extrusion, ink inside the black box, holes left open by the nonzero rule,
// the closing advance, code mapping, and the font-less path.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/outline_font.h"
#include "platform/window.h"
#include "tests/window/headless_window.h"

namespace {

struct FeedbackVertex {
    double x, y, z;  // em units, back in the glyph's own coordinates
};
using FeedbackPolygon = std::vector<FeedbackVertex>;

// An orthographic view of [-1, 2] x [-1, 2] x [-1, 1] onto a 600 x 600 viewport: feedback
// window coordinates then map back to glyph units exactly enough.
constexpr double viewMin = -1.0, viewSize = 3.0, viewportPixels = 600.0;

class OutlineFontGeometry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(openHeadlessWindow());
        font = fontCreate(-12, 1, false, "Tahoma");
        deviceContextSelectFont(currentDeviceContext(), font);
        listBase = glGenLists(256);
        ASSERT_TRUE(useFontOutlines(currentDeviceContext(), 0, 255, listBase, 0.1f, 0.2f,
                                    WGL_FONT_POLYGONS, metrics));
    }

    // The polygons the list of one code draws, and the x translation it leaves.
    std::vector<FeedbackPolygon> polygonsOf(unsigned code, float& advance) const {
        glViewport(0, 0, static_cast<GLsizei>(viewportPixels),
                   static_cast<GLsizei>(viewportPixels));
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(viewMin, viewMin + viewSize, viewMin, viewMin + viewSize, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        std::vector<GLfloat> buffer(1 << 20);
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
        glRenderMode(GL_FEEDBACK);
        glCallList(listBase + code);
        GLint used = glRenderMode(GL_RENDER);
        GLfloat modelview[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        advance = modelview[12];

        std::vector<FeedbackPolygon> polygons;
        for (GLint i = 0; i < used;) {
            GLint token = static_cast<GLint>(buffer[i++]);
            if (token != GL_POLYGON_TOKEN) {
                ADD_FAILURE() << "unexpected feedback token " << token;
                break;
            }
            GLint count = static_cast<GLint>(buffer[i++]);
            FeedbackPolygon polygon;
            for (GLint v = 0; v < count; v++, i += 3) {
                // Window z runs from 0 at z = 1 to 1 at z = -1 in this view.
                polygon.push_back({viewMin + buffer[i] / viewportPixels * viewSize,
                                   viewMin + buffer[i + 1] / viewportPixels * viewSize,
                                   1.0 - 2.0 * buffer[i + 2]});
            }
            polygons.push_back(polygon);
        }
        return polygons;
    }

    static double area(const FeedbackPolygon& polygon) {
        double twice = 0.0;
        for (size_t i = 0; i < polygon.size(); i++) {
            const FeedbackVertex& a = polygon[i];
            const FeedbackVertex& b = polygon[(i + 1) % polygon.size()];
            twice += a.x * b.y - b.x * a.y;
        }
        return std::fabs(twice) / 2.0;
    }

    OutlineFont* font = nullptr;
    GLuint listBase = 0;
    GLYPHMETRICSFLOAT metrics[256] = {};
};

TEST_F(OutlineFontGeometry, GlyphsAreExtrudedSolidsInsideTheirBlackBox) {
    constexpr double tolerance = 2e-3;  // feedback rounding in this view
    for (unsigned char code : std::string("IOWg.4&")) {
        const GLYPHMETRICSFLOAT& m = metrics[code];
        float advance = 0.0f;
        std::vector<FeedbackPolygon> polygons = polygonsOf(code, advance);
        EXPECT_FLOAT_EQ(advance, m.gmfCellIncX)
            << "the list ends by moving by the advance, '" << code << "'";
        int front = 0, back = 0, sides = 0;
        double frontArea = 0.0, backArea = 0.0;
        for (const FeedbackPolygon& polygon : polygons) {
            bool allFront = true, allBack = true;
            for (const FeedbackVertex& v : polygon) {
                EXPECT_GE(v.x, m.gmfptGlyphOrigin.x - tolerance) << code;
                EXPECT_LE(v.x, m.gmfptGlyphOrigin.x + m.gmfBlackBoxX + tolerance) << code;
                EXPECT_LE(v.y, m.gmfptGlyphOrigin.y + tolerance) << code;
                EXPECT_GE(v.y, m.gmfptGlyphOrigin.y - m.gmfBlackBoxY - tolerance) << code;
                allFront = allFront && std::fabs(v.z) < tolerance;
                allBack = allBack && std::fabs(v.z + 0.2) < tolerance;
            }
            if (allFront) {
                front++;
                frontArea += area(polygon);
            } else if (allBack) {
                back++;
                backArea += area(polygon);
            } else {
                sides++;
            }
        }
        EXPECT_GT(front, 0) << "front face of '" << code << "'";
        EXPECT_GT(back, 0) << "back face of '" << code << "'";
        EXPECT_GT(sides, 3) << "side walls of '" << code << "'";
        EXPECT_NEAR(frontArea, backArea, 1e-3) << "both faces of '" << code << "' alike";
    }
}

// 'I' is a plain bar: its face fills the black box. 'O' is a ring: filling its counter as well
// (a wrong winding rule) would cover about three quarters of the box.
TEST_F(OutlineFontGeometry, FacesFillTheInkAndLeaveCountersOpen) {
    const struct {
        char code;
        double minShare, maxShare;  // face area over black-box area
    } cases[] = {{'I', 0.97, 1.03}, {'O', 0.05, 0.5}, {'o', 0.05, 0.5}};
    for (const auto& c : cases) {
        const GLYPHMETRICSFLOAT& m = metrics[static_cast<unsigned char>(c.code)];
        float advance = 0.0f;
        double frontArea = 0.0;
        for (const FeedbackPolygon& polygon :
             polygonsOf(static_cast<unsigned char>(c.code), advance)) {
            bool allFront = true;
            for (const FeedbackVertex& v : polygon) {
                allFront = allFront && std::fabs(v.z) < 2e-3;
            }
            if (allFront) {
                frontArea += area(polygon);
            }
        }
        double share = frontArea / (static_cast<double>(m.gmfBlackBoxX) * m.gmfBlackBoxY);
        EXPECT_GE(share, c.minShare) << c.code;
        EXPECT_LE(share, c.maxShare) << c.code;
    }
}

TEST_F(OutlineFontGeometry, MetricsAreInEmUnits) {
    const GLYPHMETRICSFLOAT& capitalI = metrics['I'];
    EXPECT_GT(capitalI.gmfBlackBoxY, 0.6f);
    EXPECT_LT(capitalI.gmfBlackBoxY, 0.9f);
    EXPECT_NEAR(capitalI.gmfptGlyphOrigin.y, capitalI.gmfBlackBoxY, 1e-3) << "sits on the baseline";
    EXPECT_GT(metrics['W'].gmfCellIncX, metrics['i'].gmfCellIncX);
    EXPECT_LT(metrics['W'].gmfCellIncX, 1.5f);
    EXPECT_GT(metrics[' '].gmfCellIncX, 0.1f);
    EXPECT_EQ(metrics[' '].gmfBlackBoxX, 0.0f) << "a blank has no ink";
    EXPECT_EQ(metrics['A'].gmfCellIncY, 0.0f);
}

// Codes are Windows-1252: 0x80..0x9F are not the C1 controls but the euro sign, the trade
// mark and others; the list of the Unicode code point built directly must match.
TEST_F(OutlineFontGeometry, CodesAboveTheAsciiRangeAreWindows1252) {
    const struct {
        unsigned code;
        unsigned unicode;
    } cases[] = {{0x80, 0x20AC}, {0x99, 0x2122}, {0x9C, 0x0153}, {0xE9, 0x00E9}};
    for (const auto& c : cases) {
        GLYPHMETRICSFLOAT direct = {};
        GLuint list = glGenLists(1);
        ASSERT_TRUE(useFontOutlines(currentDeviceContext(), c.unicode, 1, list, 0.1f, 0.2f,
                                    WGL_FONT_POLYGONS, &direct));
        EXPECT_GT(direct.gmfCellIncX, 0.0f) << std::hex << c.unicode;
        EXPECT_EQ(metrics[c.code].gmfCellIncX, direct.gmfCellIncX) << std::hex << c.code;
        EXPECT_EQ(metrics[c.code].gmfBlackBoxX, direct.gmfBlackBoxX) << std::hex << c.code;
    }
}

TEST_F(OutlineFontGeometry, AFinerDeviationGivesMoreOutlinePoints) {
    GLuint fineBase = glGenLists(256);
    GLYPHMETRICSFLOAT fineMetrics[256];
    ASSERT_TRUE(useFontOutlines(currentDeviceContext(), 0, 255, fineBase, 0.001f, 0.2f,
                                WGL_FONT_POLYGONS, fineMetrics));
    // Side walls are the polygons that span both depths; one or two per outline edge.
    auto sideCount = [&] {
        float advance = 0.0f;
        size_t sides = 0;
        for (const FeedbackPolygon& polygon : polygonsOf('O', advance)) {
            double low = polygon[0].z, high = polygon[0].z;
            for (const FeedbackVertex& v : polygon) {
                low = std::min(low, v.z);
                high = std::max(high, v.z);
            }
            sides += high - low > 0.1 ? 1 : 0;
        }
        return sides;
    };
    size_t coarseSides = sideCount();
    std::swap(listBase, fineBase);
    size_t fineSides = sideCount();
    EXPECT_GT(coarseSides, 8u);
    EXPECT_GT(fineSides, 2 * coarseSides);
    EXPECT_EQ(fineMetrics['O'].gmfCellIncX, metrics['O'].gmfCellIncX);
}

TEST(OutlineFontChoice, FontconfigFindsAScalableFaceForTahoma) {
    ASSERT_TRUE(openHeadlessWindow());
    OutlineFont* thin = fontCreate(-12, 1, false, "Tahoma");
    EXPECT_NE(std::string(fontFilePath(thin)), "") << "no font found for Tahoma";
    std::printf("Tahoma is drawn with %s\n", fontFilePath(thin));

    // The thinnest weight is asked for: a bold cut has a wider stem.
    OutlineFont* bold = fontCreate(-12, 700, false, "Tahoma");
    GLYPHMETRICSFLOAT thinI = {}, boldI = {};
    GLuint list = glGenLists(1);
    deviceContextSelectFont(currentDeviceContext(), thin);
    useFontOutlines(currentDeviceContext(), 'I', 1, list, 0.1f, 0.2f, WGL_FONT_POLYGONS, &thinI);
    deviceContextSelectFont(currentDeviceContext(), bold);
    useFontOutlines(currentDeviceContext(), 'I', 1, list, 0.1f, 0.2f, WGL_FONT_POLYGONS, &boldI);
    EXPECT_LT(thinI.gmfBlackBoxX, boldI.gmfBlackBoxX);
}

TEST(OutlineFontChoice, WithoutAFontListsStayEmptyAndMetricsZero) {
    ASSERT_TRUE(openHeadlessWindow());
    GLYPHMETRICSFLOAT metrics[4];
    GLuint base = glGenLists(4);
    const struct {
        const char* label;
        OutlineFont* font;
    } cases[] = {{"no font selected", nullptr},
                 {"a face that could not be loaded", fontCreate(-12, 1, false, nullptr)}};
    for (const auto& c : cases) {
        for (GLYPHMETRICSFLOAT& m : metrics) {
            m = {7, 7, {7, 7}, 7, 7};
        }
        deviceContextSelectFont(currentDeviceContext(), c.font);
        EXPECT_FALSE(useFontOutlines(currentDeviceContext(), 'A', 4, base, 0.1f, 0.2f,
                                     WGL_FONT_POLYGONS, metrics))
            << c.label;
        for (const GLYPHMETRICSFLOAT& m : metrics) {
            EXPECT_EQ(m.gmfCellIncX, 0.0f) << c.label;
            EXPECT_EQ(m.gmfBlackBoxY, 0.0f) << c.label;
        }
        // glGenLists already made the lists, empty; they must stay so.
        glLoadIdentity();
        for (GLuint list = base; list < base + 4; list++) {
            glCallList(list);
        }
        GLfloat modelview[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        EXPECT_EQ(modelview[12], 0.0f) << c.label;
    }
    EXPECT_FALSE(useFontOutlines(nullptr, 'A', 1, base, 0.1f, 0.2f, WGL_FONT_POLYGONS, nullptr));
}

}  // namespace
