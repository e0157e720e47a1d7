// The text writer: formats a text, optionally centres it on the current origin by its glyph
// advances, and draws it with the font's display lists. Moves the modelview matrix and leaves
// it moved; callers bracket it with glPushMatrix/glPopMatrix.
// Provides: printText. Depends on: scenes/scene_setup (font lists and metrics), OpenGL.
#pragma once

// format: printf language, may be null (then nothing happens). The first argument after it is
// the centring switch (its lowest byte, non-zero centres) and also the first value a
// conversion would print. Texts longer than 255 characters are cut.
void printText(const char* format, ...);
