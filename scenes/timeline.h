// The schedule of the presentation: once per frame, the song time, the elapsed time since the
// previous frame, the sprite texture on the first frame, and the one scene whose time window
// holds the song time (word rows over the plasma, the blob cloud, the closing texts).
// Provides: frameTimeMs, frameDeltaMs, spritesBuilt, spriteSphere, blobPhase, Scene, sceneAt,
// drawFrame. Depends on: player/audio_output (songTime), shell/demo_song, scenes/plasma,
// scenes/blob_cloud, scenes/sphere_sprite, scenes/text_writer, OpenGL.
// Main thread only, GL context current.
#pragma once
#include <cstdint>

#include "scenes/sphere_sprite.h"

extern double frameTimeMs;         // song time of the current frame, ms
extern double frameDeltaMs;        // frameTimeMs minus its value in the previous frame, ms
extern bool spritesBuilt;          // the sprite texture exists
extern SphereSprite spriteSphere;  // the texture of the blob cloud's sprites
extern float blobPhase;            // drives the blob motion; advances 0.002 per ms of song time

enum Scene : uint8_t { sceneNone, sceneRows1, sceneRows2, sceneRows3, sceneBlob, sceneClosing };

// The scene whose open time window holds t: none at the boundaries, at 0 and from 50000 ms on.
Scene sceneAt(double songTimeMs);

// Draws one frame for the song time being heard; always 1 (0 would end the main loop).
int drawFrame();
