// Where a scene frame's time goes, at 800 x 600 on the software GL of SDL's offscreen driver:
// the plasma alone and with its seven text rows; the blob cloud's field (as drawn and in its
// plain form), its sprites drawn in one call from ready arrays (the renderer's fill floor), the
// whole batched draw, a whole blob-scene frame, and the sprites drawn one matrix at a time.
// Wall-clock milliseconds, each with glFinish, since the renderer's own threads do the filling.
// Depends on: shell/window, scenes, tests/scenes/reference_scenes.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "scenes/blob_cloud.h"
#include "scenes/plasma.h"
#include "scenes/sphere_sprite.h"
#include "scenes/text_writer.h"
#include "shell/window.h"
#include "tests/scenes/reference_scenes.h"

namespace {

SphereSprite sprite;
// A typical blob frame: the positions after 30 s of the scene's motion (phase 60).
Blob frameBlobs[4] = {{0.154251456f, -0.988031626f, 0, 0.5f},
                      {0.650287867f, -0.759687901f, 0, 0.5f},
                      {-0.952412963f, -0.952412963f, 0, 0.5f},
                      {-1.04765427f, -1.08683479f, 0, 0.5f}};
BlobCloud frameCloud = {{&frameBlobs[0], &frameBlobs[1], &frameBlobs[2], &frameBlobs[3]}};

void wordRowsState() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void blobState() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glTranslatef(0.0f, 0.0f, -4.0f);
    glBindTexture(GL_TEXTURE_2D, sprite.texture);
}

// The seven rows of the longest word text at distance z.
void drawTextRows(float z) {
    for (float y : {1.0f, 0.0f, -1.0f, -2.0f, -3.0f, 2.0f, 3.0f}) {
        glPushMatrix();
        glTranslatef(0.0f, y, z);
        glColor3f(1.0f, 1.0f, 1.0f);
        printText("VestreBakkeVestreBakkeVestreBakke", 1);
        glPopMatrix();
    }
}

void drawPlasmaAt() {
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -6.0f);
    drawPlasma(128, 128, 16.0f * 3);
    glPopMatrix();
}

void wordRowsFrame(benchmark::State& state) {
    for (auto _ : state) {
        wordRowsState();
        drawPlasmaAt();
        drawTextRows(-10.0f);
        glFinish();
    }
}

// The seven rows far away, so that they cover almost no pixels: what the glyphs cost besides
// their fill.
void textRowsFar(benchmark::State& state) {
    for (auto _ : state) {
        wordRowsState();
        drawTextRows(-90.0f);
        glFinish();
    }
}

void textRows(benchmark::State& state) {
    for (auto _ : state) {
        wordRowsState();
        drawTextRows(-10.0f);
        glFinish();
    }
}

void plasmaFrame(benchmark::State& state) {
    for (auto _ : state) {
        wordRowsState();
        drawPlasmaAt();
        glFinish();
    }
}

void cloudField(benchmark::State& state) {
    std::vector<float> centres;
    for (auto _ : state) {
        cloudSpriteCentres(frameCloud, 0.05f, centres);
        benchmark::DoNotOptimize(centres.data());
    }
    state.counters["sprites"] = double(centres.size() / 3);
}

void cloudFieldPlain(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<float> centres = cloudCentresPlainly(frameCloud, 0.05f);
        benchmark::DoNotOptimize(centres.data());
    }
}

// The sprites' corners ready in arrays, drawn in one call: what no form of the frame can beat.
void cloudFillFloor(benchmark::State& state) {
    std::vector<float> centres, vertices, texCoords;
    cloudSpriteCentres(frameCloud, 0.05f, centres);
    const float corners[6][4] = {{0.05f, 0.05f, 1, 1},  {-0.05f, 0.05f, 0, 1},
                                 {0.05f, -0.05f, 1, 0}, {0.05f, -0.05f, 1, 0},
                                 {-0.05f, 0.05f, 0, 1}, {-0.05f, -0.05f, 0, 0}};
    for (size_t i = 0; i < centres.size(); i += 3) {
        for (const auto& corner : corners) {
            vertices.insert(vertices.end(),
                            {centres[i] + corner[0], centres[i + 1] + corner[1], centres[i + 2]});
            texCoords.insert(texCoords.end(), {corner[2], corner[3]});
        }
    }
    for (auto _ : state) {
        blobState();
        glColor4f(1.0f, 0.0f, 0.0f, 0.1f);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, vertices.data());
        glTexCoordPointer(2, GL_FLOAT, 0, texCoords.data());
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size() / 3));
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glFinish();
    }
}

void cloudBatched(benchmark::State& state) {
    for (auto _ : state) {
        blobState();
        drawCloud(frameCloud, 0.05f);
        glFinish();
    }
}

// A whole blob-scene frame at the same positions: clear, cloud, and its text.
void blobSceneFrame(benchmark::State& state) {
    for (auto _ : state) {
        blobState();
        drawCloud(frameCloud, 0.05f);
        glLoadIdentity();
        glBindTexture(GL_TEXTURE_2D, 0);
        glTranslatef(0.0f, -0.8f, -12.0f);
        glColor4f(1.0f, 1.0f, 1.0f, 0.5f);
        printText("Blodet fra sokken?", 1);
        glFinish();
    }
}

void cloudOneByOne(benchmark::State& state) {
    for (auto _ : state) {
        blobState();
        drawSpritesOneByOne(cloudCentresPlainly(frameCloud, 0.05f));
        glFinish();
    }
}

}  // namespace

BENCHMARK(plasmaFrame)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(wordRowsFrame)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(textRows)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(textRowsFar)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(cloudField)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(cloudFieldPlain)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(cloudFillFloor)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(cloudBatched)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(blobSceneFrame)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(cloudOneByOne)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    unsetenv("DISPLAY");
    if (openGlWindow("quietLanterns - 64k@rv02", 800, 600, 32, 0) != 1) return 1;
    buildSphereSprite(sprite, 64, 2.5f, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
