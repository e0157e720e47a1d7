// Scene looks by colour. Depends on: tests/window/frame_image.
#include "tests/show/scene_looks.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Red means a red level of at least 48 with green and blue each under half of it: (100, 49, 10) is
// red, but (100, 50, 10) is not, because 50 * 2 is not under 100.
bool isRed(const uint8_t* p) { return p[0] >= 48 && p[1] * 2 < p[0] && p[2] * 2 < p[0]; }

// Every failed verdict ends with these counts, so the message shows the numbers it was judged on.
std::string describe(const ColourCensus& c) {
    return " (of " + std::to_string(c.pixels) + " pixels: green " + std::to_string(c.green) +
           ", red " + std::to_string(c.red) + ", white " + std::to_string(c.white) + " with " +
           std::to_string(c.whiteAbove) + " above and " + std::to_string(c.whiteBelow) +
           " below the middle, gentle red steps " + std::to_string(c.redGentle) + ")";
}

}  // namespace

// The pass runs row by row over every pixel. Green and white can overlap: (200, 235, 200) counts
// as both. Red and white never can, since red needs green under half of red.
ColourCensus colourCensus(const FrameImage& image) {
    ColourCensus census;
    census.pixels = image.width * image.height;
    for (int y = 0; y < image.height; y++) {
        for (int x = 0; x < image.width; x++) {
            // The row offset is widened to size_t before multiplying, so large images index
            // correctly.
            const uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
            int r = p[0], g = p[1], b = p[2];
            if (g >= 64 && g > r + 32 && g > b + 32) census.green++;
            if (r >= 200 && g >= 200 && b >= 200 &&
                std::max({r, g, b}) - std::min({r, g, b}) <= 40) {
                census.white++;
                (y < image.height / 2 ? census.whiteAbove : census.whiteBelow)++;
            }
            if (isRed(p)) {
                census.red++;
                // The pair is only compared within one row; p + 3 is the next pixel to the right.
                if (x + 1 < image.width && isRed(p + 3)) {
                    // Only the red channels of the two pixels are compared.
                    int step = std::abs(p[3] - r);
                    if (step >= 1 && step <= 8) census.redGentle++;
                }
            }
        }
    }
    return census;
}

// With 800 x 600 = 480000 pixels, this needs at least 144000 green (three tenths), 1000 white and
// at most 4800 red (one hundredth).
std::string showsPlasma(const ColourCensus& c) {
    if (c.green * 10 < c.pixels * 3 || c.white < 1000 || c.red * 100 > c.pixels) {
        return "not the plasma: a third green, some white, no red" + describe(c);
    }
    return "";
}

std::string showsBlobCloud(const ColourCensus& c) {
    // For 480000 pixels this needs at least 24000 red and at most 4800 green.
    if (c.red * 20 < c.pixels || c.green * 100 > c.pixels) {
        return "not the blob cloud: a twentieth red, no green" + describe(c);
    }
    return "";
}

std::string showsClosingTexts(const ColourCensus& c) {
    // Each half needs 500 white pixels, and green plus red together must stay under one
    // two-hundredth of the picture.
    if (c.whiteAbove < 500 || c.whiteBelow < 500 || (c.green + c.red) * 200 > c.pixels) {
        return "not the closing texts: white lines above and below the middle, nothing coloured" +
               describe(c);
    }
    return "";
}

std::string redIsTextured(const ColourCensus& c) {
    // Measured textured sprites: about a third of the red pixels step gently to the next.
    if (c.red == 0 || c.redGentle * 7 < c.red) {
        return "red without texture: under a seventh of its pixels step gently" + describe(c);
    }
    return "";
}
