// The presentation's window opened through openGlWindow on SDL's offscreen video driver: a
// real GL context and the whole window path without any X server.
// Provides: openHeadlessWindow. Depends on: shell/window.
#pragma once

// Windowed, 800 x 600, title as in the presentation. Each call opens the window anew (as the
// display-mode toggle does), so each test starts from freshly set scene state.
bool openHeadlessWindow();
