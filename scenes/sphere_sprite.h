// The sprite texture of the blob cloud, made at run time: a lit GLU sphere rendered into the
// back buffer and copied into a luminance texture.
// Provides: SphereSprite, spriteQuadrics, makeBlankTexture, buildSphereSprite.
// Depends on: OpenGL, GLU. Main thread only, GL context current.
#pragma once
#include <cstdint>

struct GLUquadric;

struct SphereSprite {
    uint32_t texture;  // GL texture name of the rendered sphere, 0 before the build
};

extern GLUquadric* spriteQuadrics[2];  // by slot; a build replaces its slot's handle

// A new texture of width x height zeroed RGBA texels with linear filtering, left bound.
uint32_t makeBlankTexture(int32_t width, int32_t height);
// Renders a sphere of the radius into the lower-left size x size pixels of the back buffer and
// copies them into the sprite's new texture (one luminance channel), which is left bound.
// Overwrites the back buffer, leaves lighting off and the clear colour at (0, 0, 0, 0.5).
void buildSphereSprite(SphereSprite& sprite, int32_t size, float radius, int32_t slot);
