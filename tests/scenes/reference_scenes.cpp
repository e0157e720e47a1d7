// Plain forms of the scenes' drawing. Depends on: scenes/blob_cloud, OpenGL.
#include "tests/scenes/reference_scenes.h"

#include <GL/gl.h>

#include <cmath>

namespace {

// Shades the next vertex green-tinted: red is the shade plus 0.1, green the shade plus 0.5, blue
// the shade itself.
void colourAndVertex(double shade, float x, float y) {
    glColor3f(static_cast<float>(shade + 0.1), static_cast<float>(shade + 0.5),
              static_cast<float>(shade));
    glVertex3f(x, y, 0.0f);
}

}  // namespace

// Covers the span from -(width / 50) to width / 50, and likewise for height, with quads 0.05 wide
// moved 3 units along z. The integer division truncates, so width 820 gives -16 to 16, which is
// 640 columns. Each call moves phase on for the next frame.
void drawPlasmaPlainly(int32_t width, int32_t height, float advance, float& phase) {
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 3.0f);
    glBegin(GL_QUADS);
    int32_t xEnd = width / 50, yEnd = height / 50;
    double p = phase;
    for (float x = static_cast<float>(-(width / 50)); x < xEnd;
         x = static_cast<float>(static_cast<double>(x) + 0.05)) {
        for (float y = static_cast<float>(-(height / 50)); y < yEnd;
             y = static_cast<float>(static_cast<double>(y) + 0.05)) {
            float x2 = static_cast<float>(static_cast<double>(x) + 0.05);
            float y2 = static_cast<float>(static_cast<double>(y) + 0.05);
            double X = x, Y = y;
            // The plasma term maps sin + cos, which lies in -2..2, through * 63.5 + 127 and then *
            // 1/255 into 0..0.996; at 2 it gives 254 / 255.
            colourAndVertex(((std::sin(static_cast<double>(10.0f * x) * std::tan(p)) +
                              std::cos(static_cast<double>(10.0f * y) * std::tan(p))) *
                                 63.5 +
                             127) * 0.00392156862745098 +
                                1 - std::sqrt(X * X / std::atan2(p, X) - Y * Y / std::cos(p)),
                            x, y);
            colourAndVertex(1 - std::sqrt(std::sin(X * X) + std::atan(Y * Y)), x2, y);
            colourAndVertex(1 - std::sqrt(std::cos(X * X) + std::atan2(Y * Y, 1)), x2, y2);
            colourAndVertex(
                1 - std::sqrt(std::atan(X * X) + std::atan2(X * Y, std::exp(std::cos(X)))), x, y2);
        }
    }
    glEnd();
    // Phase grows by advance * 0.0002 and restarts at 0 once it reaches 6.28: phase 6.2 with
    // advance 1000 gives 6.4, so it becomes 0.
    float sum = advance * 0.0002f + phase;
    phase = sum >= 6.28 ? 0.0f : sum;
    glPopMatrix();
    glFlush();
}

// Scans a grid over the blobs' bounding box and returns the points where the averaged strength /
// distance² field lies between 0.6 and 1.0, as flat x, y, z triples. The sum reads four blobs and
// d holds four, so the cloud needs exactly four.
std::vector<float> cloudCentresPlainly(const BlobCloud& cloud, float step) {
    const int32_t count = blobCount(cloud);
    const Blob& first = *cloud.blobs[0];
    double minX = first.x, maxX = first.x, minY = first.y, maxY = first.y, minZ = first.z,
           maxZ = first.z;
    float strongest = first.strength;
    for (int32_t i = 0; i < count; i++) {
        const Blob& b = *cloud.blobs[i];
        if (b.x >= maxX) maxX = b.x;
        if (b.x <= minX) minX = b.x;
        if (b.y >= maxY) maxY = b.y;
        if (b.y <= minY) minY = b.y;
        if (b.z >= maxZ) maxZ = b.z;
        if (b.z <= minZ) minZ = b.z;
        if (b.strength >= strongest) strongest = b.strength;
    }
    // The box is widened on every side by the strongest blob's strength plus 0.2: a strongest
    // value of 1.0 scans 1.2 beyond each extreme.
    double m = static_cast<double>(strongest) + 0.2;
    std::vector<float> centres;
    for (double x = minX - m; x < maxX + m; x += step) {
        for (double y = minY - m; y < maxY + m; y += step) {
            for (double z = minZ - m; z < maxZ + m; z += step) {
                double d[4];
                for (int32_t i = 0; i < count; i++) {
                    const Blob& b = *cloud.blobs[i];
                    double dx = b.x - x, dy = b.y - y, dz = b.z - z;
                    d[i] = std::sqrt(dx * dx + dy * dy + dz * dz);
                }
                const Blob* const* s = cloud.blobs;
                double f = 0.25 * (s[3]->strength / (d[3] * d[3]) + s[2]->strength / (d[2] * d[2]) +
                                   s[1]->strength / (d[1] * d[1]) + s[0]->strength / (d[0] * d[0]));
                if (f >= 0.6 && f <= 1.0) {
                    centres.push_back(static_cast<float>(x));
                    centres.push_back(static_cast<float>(y));
                    centres.push_back(static_cast<float>(z));
                }
            }
        }
    }
    return centres;
}

void drawSpritesOneByOne(const std::vector<float>& centres) {
    glPushMatrix();
    // Each full triple draws one textured red square, 0.1 wide, at 0.1 alpha; the i + 2 test skips
    // a trailing incomplete triple.
    for (size_t i = 0; i + 2 < centres.size(); i += 3) {
        glColor4f(1.0f, 0.0f, 0.0f, 0.1f);
        glPushMatrix();
        glTranslatef(centres[i], centres[i + 1], centres[i + 2]);
        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2d(1, 1);
        glVertex3f(0.05f, 0.05f, 0.0f);
        glTexCoord2d(0, 1);
        glVertex3f(-0.05f, 0.05f, 0.0f);
        glTexCoord2d(1, 0);
        glVertex3f(0.05f, -0.05f, 0.0f);
        glTexCoord2d(0, 0);
        glVertex3f(-0.05f, -0.05f, 0.0f);
        glEnd();
        glPopMatrix();
    }
    glPopMatrix();
}
