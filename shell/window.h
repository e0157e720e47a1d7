// The window of the presentation with its GL context: creation in fullscreen or windowed
// mode, the display restore, the projection, and the shell state that the window procedure
// keeps for the main loop.
// Provides: keyDown, keyStruck, windowActive, fullscreen, windowHandle, deviceContext,
// renderingContext, openGlWindow, restoreDisplay, setProjection. Depends on: platform/window,
// platform/message_box, scenes/scene_setup (initScene), OpenGL, GLU. Main thread only.
#pragma once
#include <cstdint>

#include "platform/window.h"

extern uint8_t keyDown[256];  // 1 while the key of that virtual-key code is held
// 1 once a key-down of that code has arrived since the main loop last cleared it: a key
// pressed and released between two passes leaves keyDown at 0, and a short tap of Escape or
// F1 during a slow frame would be lost.
extern uint8_t keyStruck[256];
extern uint8_t windowActive;         // 1 while the window is not minimised
extern uint8_t fullscreen;           // 1 while the display runs in the mode openGlWindow set
extern WindowHandle windowHandle;    // the window, null before the first
extern DeviceContext deviceContext;  // its device context; the main loop swaps its buffers
extern GlContext renderingContext;   // the GL context, current on the main thread

// Opens the window with a client area of width x height, fullscreen in a width x height x bits
// display mode when asked (offering a window instead if the display has no such mode), makes
// the GL context current, sets the projection and the scene state. 1 on success; 0 after a
// message box has told the user why not.
int openGlWindow(const char* title, int width, int height, int bits, uint8_t fullscreenFlag);
// Leaves the fullscreen mode (if in it) and shows the cursor again; the window stays.
void restoreDisplay();
// Viewport and 45 degree perspective for a drawable of width x height pixels.
void setProjection(int width, int height);
