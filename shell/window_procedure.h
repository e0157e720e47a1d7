// The window procedure of the "OpenGL" window class: held keys, the active flag, the quit
// request, the projection on resize, and the suppressed screen saver.
// Provides: windowProc. Depends on: shell/window, platform/window. Main thread only.
#pragma once
#include "platform/window.h"

LRESULT windowProc(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam);
