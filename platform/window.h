// The one window of the process on SDL2: window class, display-mode switch, window creation,
// the GL context kept for the whole run, buffer swap, and the message queue that turns SDL
// events into Windows-style messages for the class's window procedure.
// Provides: message numbers, WindowClass, PixelFormatRequest, WindowMessage, the window,
// device-context, GL-context and message-queue operations. Depends on: SDL2, OpenGL.
// Main thread only.
//
// Why a Windows shape on SDL: the shell is written against Windows' model of window classes,
// window procedures, messages, device contexts and virtual-key codes, because its behaviour is
// defined in those terms: which message arrives in which order, WM_QUIT ending the loop with its
// exit code, keys held by virtual-key code. Keeping the model lets the shell state that behaviour
// directly; this layer alone knows SDL and translates its events into those messages.
#pragma once
#include <cstdint>

struct PlatformWindow;
struct OutlineFont;

using WindowHandle = PlatformWindow*;
// The window's GL drawable; a font is selected into it for the outline-glyph build.
using DeviceContext = PlatformWindow*;
using GlContext = void*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WindowProcedure = LRESULT (*)(WindowHandle window, uint32_t message, WPARAM wParam,
                                    LPARAM lParam);

// Message numbers, with the Windows values so a message reads the same in either world.
constexpr uint32_t WM_SIZE = 0x0005;        // lParam: client width | height << 16, in pixels
constexpr uint32_t WM_ACTIVATE = 0x0006;    // wParam: WA_ state | minimised << 16
constexpr uint32_t WM_CLOSE = 0x0010;       // the user asks to close the window
constexpr uint32_t WM_QUIT = 0x0012;        // wParam: exit code; never dispatched
constexpr uint32_t WM_KEYDOWN = 0x0100;     // wParam: virtual-key code; lParam bit 30: repeat
constexpr uint32_t WM_KEYUP = 0x0101;       // wParam: virtual-key code
constexpr uint32_t WM_SYSCOMMAND = 0x0112;  // wParam: SC_ command
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;
constexpr WPARAM SC_SCREENSAVE = 0xF140;
constexpr WPARAM SC_MONITORPOWER = 0xF170;

struct WindowClass {
    const char* name;           // class name that windowCreate refers to
    WindowProcedure procedure;  // receives every dispatched message of the class's windows
};

// What the GL framebuffer must offer; every count is a minimum.
struct PixelFormatRequest {
    int32_t colourBits;      // 32 or 24: 8 bits per channel; 16: 5 or 6
    int32_t depthBits;       // depth buffer bits, 16 or more on this platform
    int32_t doubleBuffered;  // 1 for a back buffer
};

struct WindowMessage {
    WindowHandle window;  // addressee; null for WM_QUIT
    uint32_t message;     // WM_ number
    WPARAM wParam;        // first parameter, as for Windows
    LPARAM lParam;        // second parameter, as for Windows
};

// Starts the video system (once) and records the class; registering a name again replaces the
// procedure, so a second window of the run can be made the same way as the first.
bool windowClassRegister(const WindowClass& windowClass);

// Switches the display to a fullscreen mode of exactly width x height at the given colour depth,
// for the next fullscreen window; false when the display offers no such mode.
bool displayModeChange(int width, int height, int bits);
// Back to the desktop mode; the window stays, as an ordinary window.
void displayModeRestore();
// The display's current mode, for checks; false without a display.
bool displayCurrentMode(int* width, int* height);

// Creates the window with a client area of width x height: covering the screen in the mode of
// displayModeChange when fullscreen, else decorated at (0, 0). Replaces (destroys) an earlier
// window; the GL context survives and is made current on the new one by glContextMakeCurrent.
// The window stays hidden until windowShow. Null on failure.
WindowHandle windowCreate(const char* className, const char* title, int width, int height,
                          bool fullscreen, const PixelFormatRequest& format);
void windowShow(WindowHandle window);  // shows, raises and focuses it
void windowClientSize(WindowHandle window, int* width, int* height);
void windowDrawableSize(WindowHandle window, int* width, int* height);  // in pixels
bool windowIsFullscreen(WindowHandle window);

DeviceContext windowDeviceContext(WindowHandle window);
// 1 for a request this platform can satisfy (RGBA, 15 to 32 colour bits, up to 32 depth bits),
// 0 otherwise.
int pixelFormatChoose(DeviceContext deviceContext, const PixelFormatRequest& format);
// As on Windows, a window's format is fixed once set: setting another one fails.
bool pixelFormatSet(DeviceContext deviceContext, int pixelFormat);
// The first call creates the context of the run; later calls return that same context.
GlContext glContextCreate(DeviceContext deviceContext);
bool glContextMakeCurrent(DeviceContext deviceContext, GlContext context);
void windowSwapBuffers(DeviceContext deviceContext);
// Returns the previously selected font.
OutlineFont* deviceContextSelectFont(DeviceContext deviceContext, OutlineFont* font);
OutlineFont* deviceContextFont(DeviceContext deviceContext);
// The device context of the current window, null before the first window.
DeviceContext currentDeviceContext();

void cursorShow(bool visible);

// Takes the oldest waiting message off the queue (posted messages and translated SDL events,
// in order of arrival); false when none waits.
bool windowPeekMessage(WindowMessage* message);
// Blocks until an SDL event or a posted message waits, or timeoutMs passes.
bool windowWaitMessage(int timeoutMs);
// Calls the window procedure of the message's window; 0 when it has none.
LRESULT windowDispatchMessage(const WindowMessage& message);
// What a window procedure hands on for messages it does not handle: WM_SYSCOMMAND SC_CLOSE
// sends WM_CLOSE to the window procedure, SC_MINIMIZE and SC_RESTORE act on the window,
// SC_SCREENSAVE and SC_MONITORPOWER let the screen saver run; everything else returns 0.
LRESULT windowDefaultProcedure(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Queues a message; false when the queue is full.
bool windowPostMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam);
void windowPostQuitMessage(int exitCode);
