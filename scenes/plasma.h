// The plasma: a flat grid of small quads whose corner colours are closed-form expressions of
// the cell position; one corner follows a phase that advances with the song time.
// Provides: plasmaPhase, plasmaCellStarts, drawPlasma. Depends on: OpenGL. Main thread only, GL
// context current.
#pragma once
#include <cstdint>
#include <vector>

extern float plasmaPhase;  // radians; 5 at start, back to exactly 0 once it reaches 6.28

// The cells' lower-left coordinates along one axis for an extent: from -(extent / 50) while
// below extent / 50, accumulated in single precision (128 gives 81, the last 1.9999985),
// followed by the last cell's far edge. Empty for extents below 50.
std::vector<float> plasmaCellStarts(int32_t extent);

// Draws the grid for extents width x height (cells of 0.05 from -(extent / 50) up to
// extent / 50), 3 units towards the viewer from the current frame, then advances the phase by
// advance * 0.0002 and flushes.
void drawPlasma(int32_t width, int32_t height, float advance);
