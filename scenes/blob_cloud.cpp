// The blob cloud. The field is evaluated exactly as written (a square root per blob, each
// squared again) wherever that can decide the band test; elsewhere a cheaper bound already
// decides it with a margin far beyond any rounding. The sprites go to the GL as one array of
// pre-translated corners instead of one matrix push, translation and strip per sprite.
// Depends on: OpenGL, the C math library.
#include "scenes/blob_cloud.h"

#include <GL/gl.h>

#include <cmath>
#include <new>

namespace {

constexpr int32_t cloudBlobCount = 4;
constexpr double bandLow = 0.6;
constexpr double bandHigh = 1.0;
constexpr float spriteHalf = 0.05f;  // half the sprite's edge: twice the step, so sprites overlap
// Relative slack on the cheap bounds. Their rounding differs from the exact field's by a few
// units in the last place (about 1e-15), so this decides nothing the exact field would not.
constexpr double boundSlack = 1e-12;

// Used only when the heap cannot give a blob at start-up, so drawCloud always has four.
Blob fallbackBlobs[cloudBlobCount];

BlobCloud makeBlobCloud() {
    const Blob start[cloudBlobCount] = {{-1.0f, 0.0f, 0.0f, 0.5f},
                                        {10.0f, 0.0f, 0.0f, 0.5f},
                                        {0.0f, 1.0f, 0.0f, 0.5f},
                                        {0.0f, 0.0f, 0.0f, 0.5f}};
    BlobCloud cloud;
    for (int32_t i = 0; i < cloudBlobCount; i++) {
        Blob* blob = new (std::nothrow) Blob(start[i]);
        cloud.blobs[i] = blob != nullptr ? blob : &fallbackBlobs[i];
        *cloud.blobs[i] = start[i];
    }
    return cloud;
}

// Corners of one sprite as offsets from its centre, with their texture coordinates, in the
// order of the two triangles that the GL makes of the four-corner strip (1 2 3, then 3 2 4).
struct SpriteCorner {
    float dx, dy;  // offset from the centre
    float s, t;    // texture coordinate
};
// clang-format off
constexpr SpriteCorner spriteCorners[6] = {
    {spriteHalf, spriteHalf, 1, 1},  {-spriteHalf, spriteHalf, 0, 1}, {spriteHalf, -spriteHalf, 1, 0},
    {spriteHalf, -spriteHalf, 1, 0}, {-spriteHalf, spriteHalf, 0, 1}, {-spriteHalf, -spriteHalf, 0, 0}};
// clang-format on

std::vector<float> centres;          // sprite centres of the current frame
std::vector<float> spriteVertices;   // 6 corners x (x, y, z) per sprite
std::vector<float> spriteTexCoords;  // 6 corners x (s, t) per sprite

}  // namespace

BlobCloud blobCloud = makeBlobCloud();
int32_t cloudSpritesDrawn = 0;

namespace {

// The blobs widened to double, as the field takes them.
struct FieldSources {
    int32_t count;             // blobs in the cloud
    double x[cloudBlobCount];  // positions
    double y[cloudBlobCount];
    double z[cloudBlobCount];
    double strength[cloudBlobCount];
};

FieldSources fieldSources(const BlobCloud& cloud) {
    FieldSources sources;
    sources.count = blobCount(cloud);
    for (int32_t i = 0; i < sources.count; i++) {
        sources.x[i] = cloud.blobs[i]->x;
        sources.y[i] = cloud.blobs[i]->y;
        sources.z[i] = cloud.blobs[i]->z;
        sources.strength[i] = cloud.blobs[i]->strength;
    }
    return sources;
}

// The band test for a point given its squared distance to each blob (before the square root).
bool inBand(const FieldSources& sources, const double* square) {
    // The strength over the squared distance without the root: it differs from the field as
    // written by a few units in the last place, so it decides wherever it is clear of the band's
    // edges by far more than that.
    double estimate = 0.0, magnitude = 0.0;
    for (int32_t i = sources.count - 1; i >= 0; i--) {
        double term = sources.strength[i] / square[i];
        estimate += term;
        magnitude += std::fabs(term);
    }
    estimate *= 0.25;
    double slack = 0.25 * magnitude * boundSlack;
    if (estimate + slack < bandLow || estimate - slack > bandHigh) return false;
    if (estimate - slack >= bandLow && estimate + slack <= bandHigh) return true;
    // Near an edge, or on a blob (NaN and infinities fail both comparisons): the field as
    // written, blob 3 first, each distance squared again after its root.
    double sum = 0.0;
    for (int32_t i = sources.count - 1; i >= 0; i--) {
        double distance = std::sqrt(square[i]);
        sum += sources.strength[i] / (distance * distance);
    }
    double field = 0.25 * sum;
    return field >= bandLow && field <= bandHigh;
}

}  // namespace

int32_t blobCount(const BlobCloud&) { return cloudBlobCount; }

CloudBox cloudBox(const BlobCloud& cloud) {
    FieldSources sources = fieldSources(cloud);
    // Bounds from blob 0, widened by every blob.
    double least[3] = {sources.x[0], sources.y[0], sources.z[0]};
    double greatest[3] = {sources.x[0], sources.y[0], sources.z[0]};
    double strongest = sources.strength[0];
    for (int32_t i = 0; i < sources.count; i++) {
        const double position[3] = {sources.x[i], sources.y[i], sources.z[i]};
        for (int axis = 0; axis < 3; axis++) {
            if (position[axis] >= greatest[axis]) greatest[axis] = position[axis];
            if (position[axis] <= least[axis]) least[axis] = position[axis];
        }
        if (sources.strength[i] >= strongest) strongest = sources.strength[i];
    }
    double margin = strongest + 0.2;
    CloudBox box;
    for (int axis = 0; axis < 3; axis++) {
        box.start[axis] = least[axis] - margin;
        box.end[axis] = greatest[axis] + margin;
    }
    return box;
}

bool cloudFieldInBand(const BlobCloud& cloud, double x, double y, double z) {
    FieldSources sources = fieldSources(cloud);
    double square[cloudBlobCount];
    for (int32_t i = 0; i < sources.count; i++) {
        double dx = sources.x[i] - x, dy = sources.y[i] - y, dz = sources.z[i] - z;
        square[i] = dx * dx + dy * dy + dz * dz;
    }
    return inBand(sources, square);
}

void cloudSpriteCentres(const BlobCloud& cloud, float step, std::vector<float>& out) {
    out.clear();
    FieldSources sources = fieldSources(cloud);
    CloudBox box = cloudBox(cloud);
    double stepD = step;
    // A step that cannot move a coordinate would never end the loops.
    for (int axis = 0; axis < 3; axis++) {
        if (!(stepD > 0.0) || box.start[axis] + stepD == box.start[axis]) return;
    }

    double planeSquare[cloudBlobCount];  // (xi - x)^2 + (yi - y)^2 for the current column
    double square[cloudBlobCount];       // plus (zi - z)^2 for the current point
    for (double x = box.start[0]; x < box.end[0]; x += stepD) {
        for (double y = box.start[1]; y < box.end[1]; y += stepD) {
            // z only adds distance: when the x-y distances alone keep the field below the band,
            // no point of this column reaches it.
            double columnBound = 0.0;
            for (int32_t i = 0; i < sources.count; i++) {
                double dx = sources.x[i] - x, dy = sources.y[i] - y;
                planeSquare[i] = dx * dx + dy * dy;
                columnBound += std::fabs(sources.strength[i]) / planeSquare[i];
            }
            if (0.25 * columnBound * (1.0 + boundSlack) < bandLow) continue;
            for (double z = box.start[2]; z < box.end[2]; z += stepD) {
                for (int32_t i = 0; i < sources.count; i++) {
                    double dz = sources.z[i] - z;
                    square[i] = planeSquare[i] + dz * dz;
                }
                if (inBand(sources, square)) {
                    out.push_back(static_cast<float>(x));
                    out.push_back(static_cast<float>(y));
                    out.push_back(static_cast<float>(z));
                }
            }
        }
    }
}

void drawCloud(const BlobCloud& cloud, float step) {
    glPushMatrix();
    cloudSpriteCentres(cloud, step, centres);
    size_t sprites = centres.size() / 3;
    cloudSpritesDrawn = static_cast<int32_t>(sprites);
    if (sprites > 0) {
        spriteVertices.resize(sprites * 18);
        spriteTexCoords.resize(sprites * 12);
        float* vertex = spriteVertices.data();
        float* texCoord = spriteTexCoords.data();
        for (size_t i = 0; i < sprites; i++) {
            float x = centres[i * 3], y = centres[i * 3 + 1], z = centres[i * 3 + 2];
            for (const SpriteCorner& corner : spriteCorners) {
                *vertex++ = x + corner.dx;
                *vertex++ = y + corner.dy;
                *vertex++ = z;
                *texCoord++ = corner.s;
                *texCoord++ = corner.t;
            }
        }
        glColor4f(1.0f, 0.0f, 0.0f, 0.1f);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, spriteVertices.data());
        glTexCoordPointer(2, GL_FLOAT, 0, spriteTexCoords.data());
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(sprites * 6));
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        // Immediate mode would leave the last corner's texture coordinate current.
        glTexCoord2f(0.0f, 0.0f);
    }
    glPopMatrix();
}
