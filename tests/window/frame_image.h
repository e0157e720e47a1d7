// Pictures of what the GL drew, for the window tests: the framebuffer read into an RGB image,
// saved as PNG (test artifacts), read from the binary PPM that screenshot tools print, and the
// extent of the drawn ink.
// Provides: FrameImage, captureFrame, writePng, readPpm, InkExtent, inkExtent. Depends on: OpenGL.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FrameImage {
    int width = 0;             // pixels
    int height = 0;            // pixels
    std::vector<uint8_t> rgb;  // width * height * 3 bytes, top row first
};

// Reads the given buffer (GL_BACK or GL_FRONT) of the current context.
FrameImage captureFrame(int width, int height, unsigned int buffer);
// Uncompressed PNG; false when the file cannot be written.
bool writePng(const std::string& path, const FrameImage& image);
// An 8-bit binary PPM ("P6") held in memory; false when it is not one or is cut short.
bool readPpm(const std::string& bytes, FrameImage& image);

struct InkExtent {
    int pixels = 0;   // pixels brighter than the threshold
    int left = 0;     // leftmost such column
    int right = -1;   // rightmost such column
    int top = 0;      // topmost such row
    int bottom = -1;  // lowest such row
};

// Where pixels with any channel above the threshold lie.
InkExtent inkExtent(const FrameImage& image, int threshold);
