// The scene timeline. Depends on: player/audio_output, shell/demo_song, scenes/plasma,
// scenes/blob_cloud, scenes/sphere_sprite, scenes/text_writer, OpenGL.
#include "scenes/timeline.h"

#include <GL/gl.h>

#include <cmath>

#include "player/audio_output.h"
#include "scenes/blob_cloud.h"
#include "scenes/plasma.h"
#include "scenes/text_writer.h"
#include "shell/demo_song.h"

double frameTimeMs = 0.0;
double frameDeltaMs = 0.0;
bool spritesBuilt = false;
SphereSprite spriteSphere = {};
float blobPhase = 0.0f;

namespace {

// A scene's open window of song time, in ms.
struct SceneWindow {
    double startMs, endMs;  // exclusive both
    Scene scene;
};
// clang-format off
constexpr SceneWindow sceneWindows[] = {
    {0.0, 10000.0, sceneRows1},     {10000.0, 20000.0, sceneRows2},
    {20000.0, 30000.0, sceneRows3}, {30000.0, 45000.0, sceneBlob},
    {45000.0, 50000.0, sceneClosing}};
// clang-format on

const char* const rowTexts[] = {"soveposesoveposesovepose", "tindremtindremtindrem",
                                "VestreBakkeVestreBakkeVestreBakke"};
const float rowHeights[] = {1, 0, -1, -2, -3, 2, 3};  // in the order the rows are drawn

void drawWordRows(const char* text) {
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -6.0f);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    // Until the first blob frame the sprite build's texture is still bound, and the plasma and
    // the glyphs carry no texture coordinates of their own: they would be darkened by whatever
    // texel the last coordinate picks.
    glBindTexture(GL_TEXTURE_2D, 0);
    drawPlasma(128, 128, static_cast<float>(frameDeltaMs * 3.0));
    glPopMatrix();
    // The rows are white and added at full alpha, so every pixel a glyph touches ends white
    // however often it is drawn; and each glyph is a closed solid, whose faces turned away from
    // the viewer lie behind those turned towards it. Skipping them halves the rows' cost.
    glEnable(GL_CULL_FACE);
    for (float y : rowHeights) {
        glPushMatrix();
        glTranslatef(0.0f, y, -10.0f);
        glColor3f(1.0f, 1.0f, 1.0f);
        printText(text, 1);
        glPopMatrix();
    }
    glDisable(GL_CULL_FACE);
}

// The blobs' next positions; they show in the next frame, the cloud being drawn first.
void moveBlobs(double phase) {
    Blob* const* blobs = blobCloud.blobs;
    blobs[0]->x = static_cast<float>(std::cos(phase / 2));
    blobs[0]->y = static_cast<float>(std::sin(phase / 2));
    blobs[1]->x = static_cast<float>(std::sin(phase / 4));
    blobs[1]->y = static_cast<float>(std::cos(phase / 4));
    blobs[2]->x = static_cast<float>(std::cos(phase));
    blobs[2]->y = static_cast<float>(std::cos(phase));
    blobs[3]->x = static_cast<float>(1.1 * std::cos(phase));
    blobs[3]->y = static_cast<float>(1.1 * std::sin(phase / 2));
}

void drawBlobScene() {
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -4.0f);
    glBindTexture(GL_TEXTURE_2D, spriteSphere.texture);
    drawCloud(blobCloud, 0.05f);
    blobPhase = static_cast<float>(frameDeltaMs * 0.002 + static_cast<double>(blobPhase));
    glPopMatrix();
    moveBlobs(static_cast<double>(blobPhase));
    glBindTexture(GL_TEXTURE_2D, 0);
    glPushMatrix();
    glTranslatef(0.0f, -0.8f, -12.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
    printText("Blodet fra sokken?", 1);
    glPopMatrix();
}

void drawClosing() {
    glPushMatrix();
    glTranslatef(0.0f, 1.0f, -12.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
    printText("WE MADE THIS IN", 1);
    glPopMatrix();
    glPushMatrix();
    glTranslatef(0.0f, -1.0f, -12.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
    printText("40 MINUTES", 1);
    glPopMatrix();
}

}  // namespace

Scene sceneAt(double songTimeMs) {
    for (const SceneWindow& window : sceneWindows) {
        if (songTimeMs > window.startMs && songTimeMs < window.endMs) return window.scene;
    }
    return sceneNone;
}

int drawFrame() {
    double previous = frameTimeMs;
    frameTimeMs = static_cast<double>(songTime(demoSong));
    frameDeltaMs = frameTimeMs - previous;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    if (!spritesBuilt) {
        buildSphereSprite(spriteSphere, 64, 2.5f, 0);
        spritesBuilt = true;
    }
    switch (sceneAt(frameTimeMs)) {
    case sceneRows1:
        drawWordRows(rowTexts[0]);
        break;
    case sceneRows2:
        drawWordRows(rowTexts[1]);
        break;
    case sceneRows3:
        drawWordRows(rowTexts[2]);
        break;
    case sceneBlob:
        drawBlobScene();
        break;
    case sceneClosing:
        drawClosing();
        break;
    case sceneNone:
        break;
    }
    return 1;
}
