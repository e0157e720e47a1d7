// The window procedure. Depends on: shell/window, platform/window.
#include "shell/window_procedure.h"

#include "shell/window.h"

LRESULT windowProc(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE:
        setProjection(static_cast<int>(lParam & 0xFFFF), static_cast<int>((lParam >> 16) & 0xFFFF));
        return 0;
    case WM_ACTIVATE:
        // Only the minimised state counts: a window behind another still draws.
        windowActive = ((wParam >> 16) & 0xFFFF) == 0 ? 1 : 0;
        return 0;
    case WM_CLOSE:
        windowPostQuitMessage(0);
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
        // Virtual-key codes are below 256; a posted message might carry anything.
        if (wParam < sizeof keyDown) {
            keyDown[wParam] = message == WM_KEYDOWN ? 1 : 0;
            if (message == WM_KEYDOWN) keyStruck[wParam] = 1;
        }
        return 0;
    case WM_SYSCOMMAND:
        if (wParam == SC_SCREENSAVE || wParam == SC_MONITORPOWER) {
            return 0;
        }
        break;
    default:
        break;
    }
    return windowDefaultProcedure(window, message, wParam, lParam);
}
