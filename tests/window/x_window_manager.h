// What a window manager does for the user, done by the tests themselves: no window manager runs
// on the test servers, so a request such as xdotool's windowminimize would go unanswered. Each
// call speaks Xlib to the server directly and waits until the server has handled it.
// Provides: requestWindowClose, minimiseWindow, restoreWindow. Depends on: Xlib,
// tests/window/x_server.
#pragma once
#include <string>

#include "tests/window/x_server.h"

// The close button: WM_PROTOCOLS / WM_DELETE_WINDOW sent to the window, as a window manager sends
// it. False when the window is gone or does not take that protocol.
bool requestWindowClose(const XServer& server, const std::string& windowId);
// Iconifies the way a window manager does on the user's request: the window is unmapped and its
// WM_STATE set to iconic.
bool minimiseWindow(const XServer& server, const std::string& windowId);
// Maps it again with WM_STATE normal.
bool restoreWindow(const XServer& server, const std::string& windowId);
