// Offscreen window for the headless tests. Depends on: shell/window.
#include "tests/window/headless_window.h"

#include <cstdlib>

#include "shell/window.h"

bool openHeadlessWindow() {
    // No X server: and should one be around, no message box may pop up on it and block.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return openGlWindow("quietLanterns - 64k@rv02", 800, 600, 32, 0) == 1;
}
