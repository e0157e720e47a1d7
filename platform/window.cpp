// The window, display mode, GL context and message queue on SDL2.
// Depends on: SDL2, platform/virtual_keys.
//
// One GL context serves the whole run: a new window (the display-mode toggle makes one) gets
// the same framebuffer attributes, hence a compatible visual, and the context is made current
// on it, so textures and display lists made before the toggle keep working after it.
#include "platform/window.h"

#include <SDL2/SDL.h>

#include <malloc.h>

#include <cstring>

#include "platform/virtual_keys.h"

struct PlatformWindow {
    SDL_Window* sdlWindow;      // the SDL window
    uint32_t sdlWindowId;       // its id in SDL events
    WindowProcedure procedure;  // the class's procedure
    PixelFormatRequest format;  // framebuffer attributes it was created with
    int32_t pixelFormat;        // format number set on it, 0 before pixelFormatSet
    OutlineFont* selectedFont;  // font selected into its device context, or null
    bool minimised;             // as last reported in a WM_ACTIVATE
};

namespace {

constexpr int queueCapacity = 256;

bool videoStarted = false;          // SDL video initialised
char registeredClassName[64] = {};  // the one registered window class
WindowProcedure registeredProcedure = nullptr;
bool modeChangePending = false;           // displayModeChange succeeded for the next window
SDL_DisplayMode fullscreenMode = {};      // the mode it chose
PlatformWindow* currentWindow = nullptr;  // the window of the run, null before the first
GlContext runContext = nullptr;           // the GL context of the run
WindowMessage queue[queueCapacity];       // ring of waiting messages
int queueHead = 0;                        // index of the oldest waiting message
int queueCount = 0;                       // messages waiting

// The last slot is kept for the quit message, so a flooded queue still lets the program end.
bool queuePush(const WindowMessage& message) {
    int limit = message.message == WM_QUIT ? queueCapacity : queueCapacity - 1;
    if (queueCount >= limit) {
        return false;
    }
    queue[(queueHead + queueCount) % queueCapacity] = message;
    queueCount++;
    return true;
}

// Messages for a window that is going away would otherwise reach a freed record.
void queueDropWindow(PlatformWindow* window) {
    int kept = 0;
    for (int i = 0; i < queueCount; i++) {
        const WindowMessage& message = queue[(queueHead + i) % queueCapacity];
        if (message.window != window) {
            queue[(queueHead + kept) % queueCapacity] = message;
            kept++;
        }
    }
    queueCount = kept;
}

void postActivate(PlatformWindow* window, WPARAM state) {
    WPARAM minimisedWord = window->minimised ? 1 : 0;
    queuePush({window, WM_ACTIVATE, state | (minimisedWord << 16), 0});
}

void translateWindowEvent(const SDL_WindowEvent& event) {
    PlatformWindow* window = currentWindow;
    if (window == nullptr || event.windowID != window->sdlWindowId) {
        return;  // a window destroyed by the display-mode toggle
    }
    switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // Sizes in the event are in screen units; the viewport wants drawable pixels.
        int windowWidth = 0, windowHeight = 0, drawableWidth = 0, drawableHeight = 0;
        SDL_GetWindowSize(window->sdlWindow, &windowWidth, &windowHeight);
        SDL_GL_GetDrawableSize(window->sdlWindow, &drawableWidth, &drawableHeight);
        int64_t width = event.data1, height = event.data2;
        if (windowWidth > 0 && windowHeight > 0 && drawableWidth > 0 && drawableHeight > 0) {
            width = width * drawableWidth / windowWidth;
            height = height * drawableHeight / windowHeight;
        }
        LPARAM size = static_cast<LPARAM>((width & 0xFFFF) | ((height & 0xFFFF) << 16));
        queuePush({window, WM_SIZE, 0, size});
        break;
    }
    case SDL_WINDOWEVENT_MINIMIZED:
        window->minimised = true;
        postActivate(window, WA_INACTIVE);
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        // Both also end a minimised state; from an ordinary state neither changes activity.
        if (window->minimised) {
            window->minimised = false;
            postActivate(window, WA_ACTIVE);
        }
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        postActivate(window, WA_ACTIVE);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        postActivate(window, WA_INACTIVE);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        // The close button is a system command; the default procedure turns it into WM_CLOSE.
        queuePush({window, WM_SYSCOMMAND, SC_CLOSE, 0});
        break;
    default:
        break;
    }
}

void translateEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        uint8_t virtualKey = virtualKeyForKeycode(event.key.keysym.sym);
        if (virtualKey == 0 || currentWindow == nullptr) {
            return;
        }
        // lParam as Windows fills it: repeat count 1, bit 30 the previous state, bit 31 up.
        bool down = event.type == SDL_KEYDOWN;
        LPARAM flags = 1;
        if (!down || event.key.repeat != 0) {
            flags |= LPARAM{1} << 30;
        }
        if (!down) {
            flags |= LPARAM{1} << 31;
        }
        queuePush({currentWindow, down ? WM_KEYDOWN : WM_KEYUP, virtualKey, flags});
        return;
    }
    case SDL_WINDOWEVENT:
        translateWindowEvent(event.window);
        return;
    case SDL_QUIT:
        // A termination signal: close the way the close button does.
        if (currentWindow != nullptr) {
            queuePush({currentWindow, WM_CLOSE, 0, 0});
        } else {
            windowPostQuitMessage(0);
        }
        return;
    default:
        return;
    }
}

// Windows counts a 32-bit mode as 32 bits; SDL counts its 24 colour bits in 4-byte pixels.
bool modeHasDepth(const SDL_DisplayMode& mode, int bits) {
    return static_cast<int>(SDL_BITSPERPIXEL(mode.format)) == bits ||
           static_cast<int>(SDL_BYTESPERPIXEL(mode.format)) * 8 == bits;
}

void applyFormatAttributes(const PixelFormatRequest& format) {
    int channelBits = format.colourBits >= 24 ? 8 : 5;
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channelBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channelBits);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channelBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, format.doubleBuffered != 0 ? 1 : 0);
}

void destroyWindow(PlatformWindow* window) {
    queueDropWindow(window);
    // SDL detaches the context first when the window is its drawable; the context lives on.
    SDL_DestroyWindow(window->sdlWindow);
    delete window;
}

// Mesa's software renderer allocates and frees buffers of some hundred kilobytes on every draw
// (a text row is dozens of draws). Above glibc's thresholds each one would be a fresh mapping
// or a trimmed heap top, faulted in page by page again: that cost more than the drawing.
void keepDriverBuffersInHeap() {
    constexpr int largestMappedAllocation = 32 << 20;  // glibc's ceiling for the threshold
    constexpr int keptHeapTop = 64 << 20;
    mallopt(M_MMAP_THRESHOLD, largestMappedAllocation);
    mallopt(M_TRIM_THRESHOLD, keptHeapTop);
}

// Without a display SDL quietly falls back to a driver that shows nothing ("offscreen" or
// "dummy"): the show would run unseen, or fail later with a misleading message. Such a driver
// is taken only when asked for by name (the frame-capture tool and the headless tests do).
bool displayDriverUsable() {
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    bool invisible = driver != nullptr &&
                     (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    return !invisible || (asked != nullptr && SDL_strcasecmp(asked, driver) == 0);
}

}  // namespace

bool windowClassRegister(const WindowClass& windowClass) {
    if (windowClass.name == nullptr || windowClass.procedure == nullptr ||
        std::strlen(windowClass.name) >= sizeof registeredClassName) {
        return false;
    }
    if (!videoStarted) {
        keepDriverBuffersInHeap();
        // Closing the window goes through the window procedure, not through SDL's own quit.
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            return false;
        }
        if (!displayDriverUsable()) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        SDL_DisableScreenSaver();
        // SDL unloads the GL library, and with it the context, when its last GL window goes;
        // holding a reference keeps the context alive while the toggle replaces the window.
        // A failure here shows up as a failed window creation.
        SDL_GL_LoadLibrary(nullptr);
        videoStarted = true;
    }
    std::strcpy(registeredClassName, windowClass.name);
    registeredProcedure = windowClass.procedure;
    return true;
}

bool displayModeChange(int width, int height, int bits) {
    modeChangePending = false;
    if (!videoStarted) {
        return false;
    }
    int count = SDL_GetNumDisplayModes(0);
    // A negative count is an error and ends the search at once.
    for (int i = 0; i < count; i++) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) == 0 && mode.w == width && mode.h == height &&
            modeHasDepth(mode, bits)) {
            fullscreenMode = mode;
            modeChangePending = true;
            return true;
        }
    }
    return false;
}

void displayModeRestore() {
    modeChangePending = false;
    if (currentWindow != nullptr && windowIsFullscreen(currentWindow)) {
        SDL_SetWindowFullscreen(currentWindow->sdlWindow, 0);
    }
}

bool displayCurrentMode(int* width, int* height) {
    SDL_DisplayMode mode;
    if (!videoStarted || SDL_GetCurrentDisplayMode(0, &mode) != 0) {
        return false;
    }
    *width = mode.w;
    *height = mode.h;
    return true;
}

WindowHandle windowCreate(const char* className, const char* title, int width, int height,
                          bool fullscreen, const PixelFormatRequest& format) {
    if (!videoStarted || className == nullptr || registeredProcedure == nullptr ||
        std::strcmp(className, registeredClassName) != 0 || width <= 0 || height <= 0) {
        return nullptr;
    }
    if (currentWindow != nullptr) {
        destroyWindow(currentWindow);
        currentWindow = nullptr;
    }
    applyFormatAttributes(format);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (fullscreen) {
        // Without a mode change a fullscreen request is a borderless window of that size.
        flags |= modeChangePending ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_BORDERLESS;
    }
    SDL_Window* sdlWindow =
        SDL_CreateWindow(title != nullptr ? title : "", 0, 0, width, height, flags);
    if (sdlWindow == nullptr) {
        return nullptr;
    }
    if (fullscreen && modeChangePending &&
        SDL_SetWindowDisplayMode(sdlWindow, &fullscreenMode) != 0) {
        SDL_DestroyWindow(sdlWindow);
        return nullptr;
    }
    currentWindow = new PlatformWindow{
        sdlWindow, SDL_GetWindowID(sdlWindow), registeredProcedure, format, 0, nullptr, false};
    return currentWindow;
}

void windowShow(WindowHandle window) {
    if (window == nullptr) {
        return;
    }
    // Showing a fullscreen window is what switches the display mode.
    SDL_ShowWindow(window->sdlWindow);
    SDL_RaiseWindow(window->sdlWindow);
    // Without a window manager nobody else gives the window the keyboard.
    SDL_SetWindowInputFocus(window->sdlWindow);
}

void windowClientSize(WindowHandle window, int* width, int* height) {
    *width = 0;
    *height = 0;
    if (window != nullptr) {
        SDL_GetWindowSize(window->sdlWindow, width, height);
    }
}

void windowDrawableSize(WindowHandle window, int* width, int* height) {
    *width = 0;
    *height = 0;
    if (window != nullptr) {
        SDL_GL_GetDrawableSize(window->sdlWindow, width, height);
    }
}

bool windowIsFullscreen(WindowHandle window) {
    return window != nullptr &&
           (SDL_GetWindowFlags(window->sdlWindow) & SDL_WINDOW_FULLSCREEN) != 0;
}

DeviceContext windowDeviceContext(WindowHandle window) {
    if (window == nullptr || (SDL_GetWindowFlags(window->sdlWindow) & SDL_WINDOW_OPENGL) == 0) {
        return nullptr;
    }
    return window;
}

int pixelFormatChoose(DeviceContext deviceContext, const PixelFormatRequest& format) {
    if (deviceContext == nullptr || format.colourBits < 15 || format.colourBits > 32 ||
        format.depthBits < 0 || format.depthBits > 32) {
        return 0;
    }
    return 1;
}

bool pixelFormatSet(DeviceContext deviceContext, int pixelFormat) {
    if (deviceContext == nullptr || pixelFormat <= 0 ||
        (deviceContext->pixelFormat != 0 && deviceContext->pixelFormat != pixelFormat)) {
        return false;
    }
    deviceContext->pixelFormat = pixelFormat;
    return true;
}

GlContext glContextCreate(DeviceContext deviceContext) {
    if (deviceContext == nullptr || deviceContext->pixelFormat == 0) {
        return nullptr;
    }
    if (runContext == nullptr) {
        runContext = SDL_GL_CreateContext(deviceContext->sdlWindow);
    }
    return runContext;
}

bool glContextMakeCurrent(DeviceContext deviceContext, GlContext context) {
    if (deviceContext == nullptr || context == nullptr ||
        SDL_GL_MakeCurrent(deviceContext->sdlWindow, context) != 0) {
        return false;
    }
    // Pace frames by the display where it can; without vsync the frame rate is unbounded.
    SDL_GL_SetSwapInterval(1);
    return true;
}

void windowSwapBuffers(DeviceContext deviceContext) {
    if (deviceContext != nullptr) {
        SDL_GL_SwapWindow(deviceContext->sdlWindow);
    }
}

OutlineFont* deviceContextSelectFont(DeviceContext deviceContext, OutlineFont* font) {
    if (deviceContext == nullptr) {
        return nullptr;
    }
    OutlineFont* previous = deviceContext->selectedFont;
    deviceContext->selectedFont = font;
    return previous;
}

OutlineFont* deviceContextFont(DeviceContext deviceContext) {
    return deviceContext != nullptr ? deviceContext->selectedFont : nullptr;
}

DeviceContext currentDeviceContext() { return currentWindow; }

void cursorShow(bool visible) {
    if (videoStarted) {
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }
}

bool windowPeekMessage(WindowMessage* message) {
    if (videoStarted) {
        SDL_Event event;
        while (queueCount == 0 && SDL_PollEvent(&event) == 1) {
            translateEvent(event);
        }
    }
    if (queueCount == 0) {
        return false;
    }
    *message = queue[queueHead];
    queueHead = (queueHead + 1) % queueCapacity;
    queueCount--;
    return true;
}

bool windowWaitMessage(int timeoutMs) {
    if (queueCount > 0) {
        return true;
    }
    if (!videoStarted) {
        return false;
    }
    // Not SDL_WaitEventTimeout: on X11 it can return still holding the window it would wake,
    // and the next event queued (the toggle hiding that window) then sends it a wake-up message
    // over a second X connection. The server may run the window's destroy from the main
    // connection first, and the BadWindow error ends the process. Polling sends nothing.
    Uint64 deadlineMs = SDL_GetTicks64() + static_cast<Uint64>(timeoutMs);
    for (;;) {
        SDL_PumpEvents();
        if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
            return true;
        }
        if (timeoutMs >= 0 && SDL_GetTicks64() >= deadlineMs) {
            return false;
        }
        SDL_Delay(1);
    }
}

LRESULT windowDispatchMessage(const WindowMessage& message) {
    if (message.window == nullptr || message.window->procedure == nullptr) {
        return 0;
    }
    return message.window->procedure(message.window, message.message, message.wParam,
                                     message.lParam);
}

LRESULT windowDefaultProcedure(WindowHandle window, uint32_t message, WPARAM wParam,
                               LPARAM lParam) {
    (void)lParam;
    if (message != WM_SYSCOMMAND || window == nullptr) {
        return 0;
    }
    // The low four bits of a system command are used by Windows internally.
    switch (wParam & 0xFFF0) {
    case SC_CLOSE:
        return window->procedure != nullptr ? window->procedure(window, WM_CLOSE, 0, 0) : 0;
    case SC_MINIMIZE:
        SDL_MinimizeWindow(window->sdlWindow);
        return 0;
    case SC_RESTORE:
        SDL_RestoreWindow(window->sdlWindow);
        return 0;
    case SC_SCREENSAVE:
    case SC_MONITORPOWER:
        SDL_EnableScreenSaver();
        return 0;
    default:
        return 0;
    }
}

bool windowPostMessage(WindowHandle window, uint32_t message, WPARAM wParam, LPARAM lParam) {
    return queuePush({window, message, wParam, lParam});
}

void windowPostQuitMessage(int exitCode) {
    queuePush({nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<intptr_t>(exitCode)), 0});
}
