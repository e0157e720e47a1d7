// Text writer. Depends on: scenes/scene_setup, OpenGL.
#include "scenes/text_writer.h"

#include <GL/gl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "scenes/scene_setup.h"

namespace {

std::vector<float> textCorners;  // the text's triangles, each glyph moved by the advances before it

// What glCallLists on the font's lists would draw, as one array: the software renderer spends
// far more on a draw and a matrix change per glyph than on the glyphs themselves. The matrix is
// then moved glyph by glyph as the lists would have moved it.
void drawGlyphs(const unsigned char* text, size_t length) {
    size_t floats = 0;
    for (size_t i = 0; i < length; i++) {
        const std::vector<float>* glyph = glyphTriangles(fontHandle, text[i]);
        floats += glyph != nullptr ? glyph->size() / 3 * 3 : 0;
    }
    textCorners.resize(floats);
    float* corner = textCorners.data();
    float advance = 0.0f;
    for (size_t i = 0; i < length; i++) {
        const std::vector<float>* glyph = glyphTriangles(fontHandle, text[i]);
        for (size_t at = 0; glyph != nullptr && at + 2 < glyph->size(); at += 3) {
            *corner++ = (*glyph)[at] + advance;
            *corner++ = (*glyph)[at + 1];
            *corner++ = (*glyph)[at + 2];
        }
        advance += glyphMetrics[text[i]].gmfCellIncX;
    }
    if (!textCorners.empty()) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, textCorners.data());
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(textCorners.size() / 3));
        glDisableClientState(GL_VERTEX_ARRAY);
    }
    for (size_t i = 0; i < length; i++) {
        glTranslatef(glyphMetrics[text[i]].gmfCellIncX, glyphMetrics[text[i]].gmfCellIncY, 0.0f);
    }
}

}  // namespace

void printText(const char* format, ...) {
    if (format == nullptr) {
        return;
    }
    char textBuffer[256];
    va_list arguments;
    va_start(arguments, format);
    va_list switchArgument;
    va_copy(switchArgument, arguments);
    unsigned char centre = static_cast<unsigned char>(va_arg(switchArgument, int));
    va_end(switchArgument);
    // vsnprintf cuts the text to fit; its result is the uncut length, so measure what is there.
    if (std::vsnprintf(textBuffer, sizeof textBuffer, format, arguments) < 0) {
        textBuffer[0] = '\0';
    }
    va_end(arguments);
    size_t length = std::strlen(textBuffer);

    if (centre != 0) {
        float width = 0.0f;
        for (size_t i = 0; i < length; i++) {
            // Codes above 127 index the table by their unsigned value.
            width += glyphMetrics[static_cast<unsigned char>(textBuffer[i])].gmfCellIncX;
        }
        glTranslatef(-0.5f * width, 0.0f, 0.0f);
    }
    drawGlyphs(reinterpret_cast<const unsigned char*>(textBuffer), length);
}
