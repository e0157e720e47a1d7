// The scenes' drawing in its plainest form: immediate mode, every corner evaluated, the field
// evaluated as written at every grid point, one matrix push, translation and strip per
// sprite. The tests hold the presentation's faster forms to these, value for value and pixel
// for pixel.
// Provides: drawPlasmaPlainly, cloudCentresPlainly, drawSpritesOneByOne.
// Depends on: scenes/blob_cloud, OpenGL.
#pragma once
#include <cstdint>
#include <vector>

#include "scenes/blob_cloud.h"

// drawPlasma on a phase of the caller's.
void drawPlasmaPlainly(int32_t width, int32_t height, float advance, float& phase);
// The single-precision centres (x, y, z) of the sprites drawCloud draws, in grid order.
std::vector<float> cloudCentresPlainly(const BlobCloud& cloud, float step);
// Each sprite with its own matrix, as drawCloud would draw the centres.
void drawSpritesOneByOne(const std::vector<float>& centres);
