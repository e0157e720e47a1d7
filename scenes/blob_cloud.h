// The blob cloud: four point sources of a scalar field sampled on a regular grid around them;
// every grid point where the field lies in a fixed band gets a small red textured square.
// Provides: Blob, BlobCloud, blobCloud, blobCount, CloudBox, cloudBox, cloudFieldInBand,
// cloudSpriteCentres, drawCloud, cloudSpritesDrawn. Depends on: OpenGL. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

struct Blob {
    float x, y, z;   // position in the caller's modelview frame
    float strength;  // source strength, 0.5 at start
};

struct BlobCloud {
    Blob* blobs[4];  // in the fixed order 0 to 3, never null
};

// Built by static initialisation, before the entry point runs.
extern BlobCloud blobCloud;
// Sprites that the latest drawCloud drew.
extern int32_t cloudSpritesDrawn;

int32_t blobCount(const BlobCloud& cloud);

// The sampled box: each axis from start while below end, in steps of the grid step.
struct CloudBox {
    double start[3];  // x, y, z: the blobs' least coordinate minus the margin
    double end[3];    // x, y, z: their greatest plus the margin (largest strength + 0.2)
};
CloudBox cloudBox(const BlobCloud& cloud);

// Whether the field at the point (the mean over the blobs of strength / squared distance) lies
// in the band 0.6..1 inclusive; false on a blob, where the field is not finite.
bool cloudFieldInBand(const BlobCloud& cloud, double x, double y, double z);

// The single-precision centres (x, y, z) of every grid point whose field lies in the band, in
// grid order, for a grid of the given step around the blobs.
void cloudSpriteCentres(const BlobCloud& cloud, float step, std::vector<float>& centres);

// Draws the cloud: one 0.1 x 0.1 square with texture coordinates 0..1 per centre, coloured
// (1, 0, 0, 0.1), facing the viewer. The caller binds the sprite texture and sets up blending.
void drawCloud(const BlobCloud& cloud, float step);
