// Text writer. Depends on: scenes/scene_setup, OpenGL.
#include "scenes/text_writer.h"

#include <GL/gl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "scenes/scene_setup.h"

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
    glPushAttrib(GL_LIST_BIT);
    glListBase(fontListBase);
    glCallLists(static_cast<GLsizei>(length), GL_UNSIGNED_BYTE, textBuffer);
    glPopAttrib();
}
