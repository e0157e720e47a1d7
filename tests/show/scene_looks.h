// What a screenshot of the presentation shows, told by its colours: the plasma is green and
// reaches white, the blob cloud is red, the texts are white on black. A textured sprite fades
// from its centre, so its red changes in small steps; a flat square would change in steps of a
// whole sprite's colour.
// Provides: ColourCensus, colourCensus, showsPlasma, showsBlobCloud, showsClosingTexts,
// redIsTextured. Depends on: tests/window/frame_image.
#pragma once
#include <string>

#include "tests/window/frame_image.h"

struct ColourCensus {
    int pixels = 0;      // all of them
    int green = 0;       // clearly green
    int red = 0;         // clearly red
    int white = 0;       // near white
    int whiteAbove = 0;  // of those, in the upper half
    int whiteBelow = 0;  // and in the lower half
    int redGentle = 0;   // red pixels whose right neighbour is red and 1 to 8 levels apart
};

ColourCensus colourCensus(const FrameImage& image);
// Each says what is missing, or nothing when the picture shows it.
std::string showsPlasma(const ColourCensus& census);
std::string showsBlobCloud(const ColourCensus& census);
std::string showsClosingTexts(const ColourCensus& census);
std::string redIsTextured(const ColourCensus& census);
