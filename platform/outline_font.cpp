// Outline glyphs from FreeType into GL display lists. Depends on: fontconfig, FreeType, GLU,
// OpenGL, platform/window.
#include "platform/outline_font.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

struct OutlineFont {
    FT_Face face;        // the loaded face, null when none could be loaded
    int32_t height;      // requested character height in logical units
    int32_t weight;      // requested weight, 1..1000
    char filePath[512];  // the font file fontconfig chose, "" when none
    // Per character code, the triangles its filled glyph list draws (x, y, z per corner, em).
    std::vector<float> triangles[256];
};

namespace {

using Vertex = std::array<GLdouble, 3>;  // x, y, z in em units
using Contour = std::vector<Vertex>;     // closed; the last point is not repeated

// Curves are cut into at most this many chords, whatever the font asks for.
constexpr int maxChordsPerCurve = 64;

FT_Library freeTypeLibrary = nullptr;  // made on the first font
bool freeTypeTried = false;            // so a failed start is not retried per font

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; 0 marks the five unassigned codes.
const uint16_t windows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

uint32_t unicodeForCode(uint32_t code) {
    if (code >= 0x80 && code <= 0x9F && windows1252High[code - 0x80] != 0) {
        return windows1252High[code - 0x80];
    }
    return code;
}

// Collects an outline as flattened contours while FreeType walks it.
struct Flattener {
    std::vector<Contour> contours;  // finished and current contours
    double emPerUnit;               // font units to em
    double deviation;               // allowed distance of a chord from its curve, em
    Vertex last;                    // current point
};

Vertex toEm(const Flattener& flattener, const FT_Vector* point) {
    return {point->x * flattener.emPerUnit, point->y * flattener.emPerUnit, 0.0};
}

void addPoint(Flattener& flattener, const Vertex& point) {
    if (flattener.contours.empty()) {
        flattener.contours.emplace_back();
    }
    Contour& contour = flattener.contours.back();
    if (contour.empty() || contour.back()[0] != point[0] || contour.back()[1] != point[1]) {
        contour.push_back(point);
    }
    flattener.last = point;
}

// Chords for a Bézier curve of the given degree whose largest second difference of control
// points is secondDifference: n chords keep within degree (degree - 1) / 8 * |d| / n^2.
int chordCount(double secondDifference, int degree, double deviation) {
    double needed = std::sqrt(degree * (degree - 1) * secondDifference / (8.0 * deviation));
    if (!(needed < maxChordsPerCurve)) {
        return maxChordsPerCurve;
    }
    return std::max(1, static_cast<int>(std::ceil(needed)));
}

double length(double x, double y) { return std::sqrt(x * x + y * y); }

int moveTo(const FT_Vector* to, void* user) {
    Flattener& flattener = *static_cast<Flattener*>(user);
    flattener.contours.emplace_back();
    addPoint(flattener, toEm(flattener, to));
    return 0;
}

int lineTo(const FT_Vector* to, void* user) {
    Flattener& flattener = *static_cast<Flattener*>(user);
    addPoint(flattener, toEm(flattener, to));
    return 0;
}

int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    Flattener& flattener = *static_cast<Flattener*>(user);
    Vertex p0 = flattener.last, p1 = toEm(flattener, control), p2 = toEm(flattener, to);
    int chords = chordCount(length(p0[0] - 2 * p1[0] + p2[0], p0[1] - 2 * p1[1] + p2[1]), 2,
                            flattener.deviation);
    for (int i = 1; i <= chords; i++) {
        double t = static_cast<double>(i) / chords, s = 1.0 - t;
        addPoint(flattener, {s * s * p0[0] + 2 * s * t * p1[0] + t * t * p2[0],
                             s * s * p0[1] + 2 * s * t * p1[1] + t * t * p2[1], 0.0});
    }
    return 0;
}

int cubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
    Flattener& flattener = *static_cast<Flattener*>(user);
    Vertex p0 = flattener.last, p1 = toEm(flattener, control1), p2 = toEm(flattener, control2),
           p3 = toEm(flattener, to);
    double difference = std::max(length(p0[0] - 2 * p1[0] + p2[0], p0[1] - 2 * p1[1] + p2[1]),
                                 length(p1[0] - 2 * p2[0] + p3[0], p1[1] - 2 * p2[1] + p3[1]));
    int chords = chordCount(difference, 3, flattener.deviation);
    for (int i = 1; i <= chords; i++) {
        double t = static_cast<double>(i) / chords, s = 1.0 - t;
        double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
        addPoint(flattener, {a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0],
                             a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1], 0.0});
    }
    return 0;
}

// Drops the closing point that repeats the first, and contours too small to enclose anything.
void tidyContours(std::vector<Contour>& contours) {
    for (Contour& contour : contours) {
        while (contour.size() > 1 && contour.back()[0] == contour.front()[0] &&
               contour.back()[1] == contour.front()[1]) {
            contour.pop_back();
        }
    }
    contours.erase(std::remove_if(contours.begin(), contours.end(),
                                  [](const Contour& contour) { return contour.size() < 3; }),
                   contours.end());
}

// Vertices made where contours cross; they must keep their addresses until the polygon is
// finished, so they go into blocks never filled past the capacity they were made with (a vector
// of vectors rather than a deque: the presentation has the vector code already).
constexpr size_t combinedBlockVertices = 64;
using CombinedVertices = std::vector<Contour>;

// The triangles of the glyph being built (x, y, z per corner), filled by the tessellator's
// callbacks and by the side walls.
std::vector<float>* glyphCorners = nullptr;

void keepCorner(double x, double y, double z) {
    for (double coordinate : {x, y, z}) glyphCorners->push_back(static_cast<float>(coordinate));
}

void GLAPIENTRY tessVertex(void* vertex) {
    const GLdouble* corner = static_cast<const GLdouble*>(vertex);
    keepCorner(corner[0], corner[1], corner[2]);
}

// With an edge-flag callback the tessellator gives plain triangles only, no fans or strips.
void GLAPIENTRY tessEdgeFlag(GLboolean) {}

void GLAPIENTRY tessCombine(GLdouble coords[3], void* neighbours[4], GLfloat weights[4],
                            void** result, void* polygonData) {
    (void)neighbours;
    (void)weights;
    CombinedVertices& combined = *static_cast<CombinedVertices*>(polygonData);
    if (combined.empty() || combined.back().size() == combinedBlockVertices) {
        combined.emplace_back().reserve(combinedBlockVertices);
    }
    combined.back().push_back({coords[0], coords[1], coords[2]});
    *result = combined.back().back().data();
}

void GLAPIENTRY tessError(GLenum error) {
    (void)error;  // a glyph that cannot be tessellated simply draws less
}

// One face as triangles, counter-clockwise seen from the side its normal points to.
void keepFace(GLUtesselator* tessellator, std::vector<Contour>& contours, double normalZ) {
    CombinedVertices combined;
    gluTessNormal(tessellator, 0.0, 0.0, normalZ);
    gluTessBeginPolygon(tessellator, &combined);
    for (Contour& contour : contours) {
        gluTessBeginContour(tessellator);
        for (Vertex& vertex : contour) {
            gluTessVertex(tessellator, vertex.data(), vertex.data());
        }
        gluTessEndContour(tessellator);
    }
    gluTessEndPolygon(tessellator);
}

// Side walls between the faces, two triangles each, counter-clockwise seen from outside like
// the faces, so that the solid is closed and consistently wound (its back-facing polygons can
// be culled). solidOnRight says on which side of the travel direction the ink lies (TrueType
// outlines run clockwise, PostScript ones counter-clockwise).
void keepSides(const std::vector<Contour>& contours, double extrusion, bool solidOnRight) {
    for (const Contour& contour : contours) {
        for (size_t i = 0; i < contour.size(); i++) {
            const Vertex& a = contour[i];
            const Vertex& b = contour[(i + 1) % contour.size()];
            const Vertex& first = solidOnRight ? b : a;
            const Vertex& second = solidOnRight ? a : b;
            const Vertex wall[4] = {{first[0], first[1], 0.0},
                                    {first[0], first[1], -extrusion},
                                    {second[0], second[1], -extrusion},
                                    {second[0], second[1], 0.0}};
            for (int corner : {0, 1, 2, 0, 2, 3}) {
                keepCorner(wall[corner][0], wall[corner][1], wall[corner][2]);
            }
        }
    }
}

void drawLines(const std::vector<Contour>& contours) {
    for (const Contour& contour : contours) {
        glBegin(GL_LINE_LOOP);
        for (const Vertex& vertex : contour) {
            glVertex3dv(vertex.data());
        }
        glEnd();
    }
}

bool loadFace(OutlineFont& font, const char* faceName, int32_t weight, bool italic) {
    if (!freeTypeTried) {
        freeTypeTried = true;
        if (FT_Init_FreeType(&freeTypeLibrary) != 0) {
            freeTypeLibrary = nullptr;
        }
    }
    if (freeTypeLibrary == nullptr) {
        return false;
    }
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) {
        return false;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faceName));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) {
        return false;
    }
    FcChar8* file = nullptr;
    int faceIndex = 0;
    bool loaded = false;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        std::strlen(reinterpret_cast<const char*>(file)) < sizeof font.filePath) {
        FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex);
        FT_Face face = nullptr;
        if (FT_New_Face(freeTypeLibrary, reinterpret_cast<const char*>(file), faceIndex, &face) ==
            0) {
            if (FT_IS_SCALABLE(face) && face->units_per_EM > 0) {
                FT_Select_Charmap(face, FT_ENCODING_UNICODE);
                font.face = face;
                std::strcpy(font.filePath, reinterpret_cast<const char*>(file));
                loaded = true;
            } else {
                FT_Done_Face(face);
            }
        }
    }
    FcPatternDestroy(match);
    return loaded;
}

}  // namespace

OutlineFont* fontCreate(int32_t height, int32_t weight, bool italic, const char* faceName) {
    // Windows' 0 is "don't care", which it takes as normal.
    int32_t usedWeight = weight <= 0 ? 400 : std::min(weight, 1000);
    OutlineFont* font = new OutlineFont{nullptr, height, usedWeight, {}, {}};
    if (faceName != nullptr) {
        loadFace(*font, faceName, usedWeight, italic);
    }
    return font;
}

void fontDelete(OutlineFont* font) {
    if (font == nullptr) return;
    if (font->face != nullptr) FT_Done_Face(font->face);
    delete font;
}

const std::vector<float>* glyphTriangles(const OutlineFont* font, uint32_t code) {
    return font != nullptr && code < 256 ? &font->triangles[code] : nullptr;
}

const char* fontFilePath(const OutlineFont* font) { return font != nullptr ? font->filePath : ""; }

bool useFontOutlines(DeviceContext deviceContext, uint32_t first, uint32_t count, uint32_t listBase,
                     float deviation, float extrusion, int format, GLYPHMETRICSFLOAT* metrics) {
    if (metrics != nullptr) {
        std::memset(metrics, 0, sizeof(GLYPHMETRICSFLOAT) * count);
    }
    OutlineFont* font = deviceContextFont(deviceContext);
    if (font == nullptr || font->face == nullptr) {
        return false;
    }
    FT_Face face = font->face;
    GLUtesselator* tessellator = gluNewTess();
    if (tessellator == nullptr) {
        return false;
    }
    gluTessCallback(tessellator, GLU_TESS_VERTEX, reinterpret_cast<_GLUfuncptr>(&tessVertex));
    gluTessCallback(tessellator, GLU_TESS_EDGE_FLAG, reinterpret_cast<_GLUfuncptr>(&tessEdgeFlag));
    gluTessCallback(tessellator, GLU_TESS_COMBINE_DATA,
                    reinterpret_cast<_GLUfuncptr>(&tessCombine));
    gluTessCallback(tessellator, GLU_TESS_ERROR, reinterpret_cast<_GLUfuncptr>(&tessError));
    gluTessProperty(tessellator, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);

    double emPerUnit = 1.0 / face->units_per_EM;
    FT_Outline_Funcs walker = {&moveTo, &lineTo, &conicTo, &cubicTo, 0, 0};
    for (uint32_t i = 0; i < count; i++) {
        uint32_t glyphIndex = FT_Get_Char_Index(face, unicodeForCode(first + i));
        // A code the face lacks gets its missing-glyph shape (index 0), as on Windows.
        bool loaded = FT_Load_Glyph(face, glyphIndex,
                                    FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP |
                                        FT_LOAD_IGNORE_TRANSFORM) == 0 &&
                      face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
        GLYPHMETRICSFLOAT glyphMetrics = {};
        Flattener flattener = {{}, emPerUnit, deviation > 0.0f ? deviation : emPerUnit, {}};
        bool solidOnRight = true;
        if (loaded) {
            const FT_Glyph_Metrics& m = face->glyph->metrics;
            glyphMetrics.gmfBlackBoxX = static_cast<float>(m.width * emPerUnit);
            glyphMetrics.gmfBlackBoxY = static_cast<float>(m.height * emPerUnit);
            glyphMetrics.gmfptGlyphOrigin.x = static_cast<float>(m.horiBearingX * emPerUnit);
            glyphMetrics.gmfptGlyphOrigin.y = static_cast<float>(m.horiBearingY * emPerUnit);
            glyphMetrics.gmfCellIncX = static_cast<float>(face->glyph->advance.x * emPerUnit);
            glyphMetrics.gmfCellIncY = static_cast<float>(face->glyph->advance.y * emPerUnit);
            FT_Outline& outline = face->glyph->outline;
            if (FT_Outline_Decompose(&outline, &walker, &flattener) != 0) {
                flattener.contours.clear();
            }
            solidOnRight = FT_Outline_Get_Orientation(&outline) != FT_ORIENTATION_POSTSCRIPT;
            tidyContours(flattener.contours);
        }
        if (metrics != nullptr) {
            metrics[i] = glyphMetrics;
        }
        glNewList(listBase + i, GL_COMPILE);
        uint32_t code = first + i;
        std::vector<float> scratch;  // for a code that has no place in the font's table
        glyphCorners = code < 256 ? &font->triangles[code] : &scratch;
        glyphCorners->clear();
        if (format == WGL_FONT_POLYGONS) {
            keepFace(tessellator, flattener.contours, 1.0);
            std::vector<Contour> back = flattener.contours;
            for (Contour& contour : back) {
                for (Vertex& vertex : contour) {
                    vertex[2] = -extrusion;
                }
            }
            keepFace(tessellator, back, -1.0);
            keepSides(flattener.contours, extrusion, solidOnRight);
            // The list holds the very triangles kept for the font: compiled from the array.
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(3, GL_FLOAT, 0, glyphCorners->data());
            glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(glyphCorners->size() / 3));
            glDisableClientState(GL_VERTEX_ARRAY);
        } else {
            drawLines(flattener.contours);
        }
        glyphCorners = nullptr;
        glTranslatef(glyphMetrics.gmfCellIncX, glyphMetrics.gmfCellIncY, 0.0f);
        glEndList();
    }
    gluDeleteTess(tessellator);
    return true;
}
