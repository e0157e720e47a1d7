// Outline fonts as 3D glyphs in GL display lists: a face found by name with fontconfig, loaded
// with FreeType, each glyph's outline flattened, tessellated with the GLU tessellator (nonzero
// winding) and extruded, one list per character code that ends by moving by the advance.
// Provides: GLYPHMETRICSFLOAT, fontCreate, fontDelete, fontFilePath, useFontOutlines,
// glyphTriangles.
// Depends on: fontconfig, FreeType, GLU, OpenGL, platform/window (the selected font).
// The metrics records and useFontOutlines keep the shape of the Windows outline-font call, for
// the reason window.h gives: the scenes lay out text with exactly those metrics.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/window.h"

struct POINTFLOAT {
    float x;  // em units
    float y;  // em units, up
};

// Metrics of one glyph in em units (the em square is 1.0).
struct GLYPHMETRICSFLOAT {
    float gmfBlackBoxX;           // ink width
    float gmfBlackBoxY;           // ink height
    POINTFLOAT gmfptGlyphOrigin;  // upper-left corner of the ink, from the glyph's origin
    float gmfCellIncX;            // advance to the next glyph's origin, horizontal
    float gmfCellIncY;            // advance, vertical (0 for horizontal text)
};

constexpr int WGL_FONT_LINES = 0;     // outlines as line loops in the z = 0 plane
constexpr int WGL_FONT_POLYGONS = 1;  // filled, extruded glyphs

// The scalable face that fontconfig gives for the name, weight (1..1000, 0 for normal) and
// slant; the character height is kept for the record (glyphs are built in em units).
// Never null; a font whose face could not be loaded builds empty glyphs.
OutlineFont* fontCreate(int32_t height, int32_t weight, bool italic, const char* faceName);
// Frees the font with its face and glyph triangles (null: nothing); lists built from it stay.
void fontDelete(OutlineFont* font);
// The font file behind a font, "" when none was loaded.
const char* fontFilePath(const OutlineFont* font);

// Builds lists listBase .. listBase + count - 1 for character codes first .. first + count - 1
// (Windows-1252 codes) from the font selected into the device context: each draws the glyph
// (front face at z = 0, back face at z = -extrusion, side walls) with the outline flattened to
// within deviation em of the curves (0: one font unit), then translates by the advance. The
// glyph is one array of triangles, wound counter-clockwise seen from outside and without
// normals: the texts are drawn unlit.
// The metrics, when not null, get one record per code. Without a loaded font it builds
// nothing, zeroes the metrics and returns false.
bool useFontOutlines(DeviceContext deviceContext, uint32_t first, uint32_t count, uint32_t listBase,
                     float deviation, float extrusion, int format, GLYPHMETRICSFLOAT* metrics);

// The triangles that the filled list of a code draws before its advance (x, y, z per corner, em
// units), as the latest useFontOutlines on this font made them: a whole text can then be drawn
// in one call instead of one list, and one matrix change, per character. Empty for a code
// without ink; null for a code above 255 or no font.
const std::vector<float>* glyphTriangles(const OutlineFont* font, uint32_t code);
