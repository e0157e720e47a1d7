// Questions to a running X server for the window tests, through the X command-line tools
// (xwininfo, xrandr, xdotool, ImageMagick's import): the top-level windows, the screen size, key
// presses, screenshots.
// Provides: XWindowInfo, findTopWindow, screenSize, awaitScreenSize, sendKey, screenshot. Depends
// on: tests/window/x_server, tests/window/child_process, tests/window/frame_image.
#pragma once
#include <string>

#include "tests/window/frame_image.h"
#include "tests/window/x_server.h"

struct XWindowInfo {
    std::string id;    // "0x..." as the tools print it
    std::string name;  // its title
    int x = 0;         // position of the client area on the screen, pixels
    int y = 0;
    int width = 0;  // client area, pixels
    int height = 0;
};

// Waits up to timeoutMs for a mapped top-level window with exactly this title.
bool findTopWindow(const XServer& server, const std::string& name, XWindowInfo& window,
                   int timeoutMs);
// The size of the screen (follows RandR mode changes).
bool screenSize(const XServer& server, int& width, int& height);
// Waits for the screen to reach the size (a mode change may land a moment after the program
// asked for it); says what it is instead when it does not.
bool awaitScreenSize(const XServer& server, int width, int height, int timeoutMs);
// Sends a key to the window through xdotool: action "key" (press and release), "keydown" or
// "keyup"; key is an X key name (Return, Escape, F1, l). xdotool presses the server's keyboard
// when the window has the focus, else sends the window a synthetic event that leaves the
// keyboard as it was. With an empty windowId it always uses the keyboard: the way to release a
// key whose window has since been replaced.
bool sendKey(const XServer& server, const std::string& windowId, const std::string& action,
             const std::string& key);
// What the screen shows in the rectangle of width x height pixels at (x, y), as a user would see
// it: the root window's contents, whichever client drew them.
bool screenshot(const XServer& server, int x, int y, int width, int height, FrameImage& image);
