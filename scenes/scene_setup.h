// The GL state that every scene assumes and the one font of the presentation: 3D outline glyphs
// of the face "Tahoma" (or what fontconfig offers in its place) in 256 display lists.
// Provides: fontListBase, glyphMetrics, fontHandle, initScene, buildFont.
// Depends on: platform/outline_font, platform/window (the current device context), OpenGL.
// Main thread only, with the GL context current.
#pragma once
#include <cstdint>

#include "platform/outline_font.h"

extern uint32_t fontListBase;                // list fontListBase + c draws code c and advances
extern GLYPHMETRICSFLOAT glyphMetrics[256];  // per code, em units; code 255 stays zero
extern OutlineFont* fontHandle;              // the font of the latest buildFont

// Sets the scene state and builds the font in the current context; always 1.
int initScene();
// Builds the font's lists for codes 0..254 from the current window's device context, after
// releasing the lists and the font of the previous build.
void buildFont();
