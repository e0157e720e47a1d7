// Window creation, display restore and projection. Depends on: platform/window,
// platform/message_box, scenes/scene_setup, shell/window_procedure, OpenGL, GLU.
#include "shell/window.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include "platform/message_box.h"
#include "scenes/scene_setup.h"
#include "shell/window_procedure.h"

uint8_t keyDown[256] = {};
uint8_t keyStruck[256] = {};
uint8_t windowActive = 1;
uint8_t fullscreen = 1;
WindowHandle windowHandle = nullptr;
DeviceContext deviceContext = nullptr;
GlContext renderingContext = nullptr;

namespace {

// Filled by the first window and reused unchanged, so every later window gets a framebuffer
// compatible with the one GL context of the run.
PixelFormatRequest pixelFormat = {};
bool pixelFormatFilled = false;

// A window after the first gets the context of the run back as it was left; give it the state
// that the program changes back to what a new context starts with, so initScene finds what it
// would find on a fresh one. Textures and display lists stay.
void resetReusedContext() {
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
}

int failWindow(const char* text) {
    restoreDisplay();
    messageBox(text, "ERROR", MB_OK | MB_ICONEXCLAMATION);
    return 0;
}

}  // namespace

int openGlWindow(const char* title, int width, int height, int bits, uint8_t fullscreenFlag) {
    fullscreen = fullscreenFlag;
    if (!pixelFormatFilled) {
        pixelFormat = {bits, 16, 1};
        pixelFormatFilled = true;
    }

    if (!windowClassRegister({"OpenGL", &windowProc})) {
        messageBox("Failed To Register The Window Class.", "ERROR", MB_OK | MB_ICONEXCLAMATION);
        return 0;
    }

    if (fullscreen == 1 && !displayModeChange(width, height, bits)) {
        int answer = messageBox(
            "The Requested Fullscreen Mode Is Not Supported By\nYour Video Card. Use Windowed "
            "Mode Instead?",
            "Vexa GL", MB_YESNO | MB_ICONEXCLAMATION);
        if (answer != IDYES) {
            messageBox("Program Will Now Close.", "ERROR", MB_OK | MB_ICONSTOP);
            return 0;
        }
        fullscreen = 0;
    }
    if (fullscreen == 1) {
        cursorShow(false);
    }

    // The platform sizes the client area itself, so there is no frame to add.
    windowHandle = windowCreate("OpenGL", title, width, height, fullscreen == 1, pixelFormat);
    if (windowHandle == nullptr) {
        return failWindow("Window Creation Error.");
    }
    deviceContext = windowDeviceContext(windowHandle);
    if (deviceContext == nullptr) {
        return failWindow("Can't Create A GL Device Context.");
    }
    int format = pixelFormatChoose(deviceContext, pixelFormat);
    if (format == 0) {
        return failWindow("Can't Find A Suitable PixelFormat.");
    }
    if (!pixelFormatSet(deviceContext, format)) {
        return failWindow("Can't Set The PixelFormat.");
    }
    GlContext earlierContext = renderingContext;
    renderingContext = glContextCreate(deviceContext);
    if (renderingContext == nullptr) {
        return failWindow("Can't Create A GL Rendering Context.");
    }
    if (!glContextMakeCurrent(deviceContext, renderingContext)) {
        return failWindow("Can't Activate The GL Rendering Context.");
    }
    if (renderingContext == earlierContext) {
        resetReusedContext();
    }

    windowShow(windowHandle);
    // The drawable can be larger than the client area on high-density displays.
    int drawableWidth = 0, drawableHeight = 0;
    windowDrawableSize(windowHandle, &drawableWidth, &drawableHeight);
    if (drawableWidth > 0 && drawableHeight > 0) {
        setProjection(drawableWidth, drawableHeight);
    } else {
        setProjection(width, height);
    }

    if (initScene() == 0) {
        return failWindow("Initialization Failed.");
    }
    return 1;
}

void restoreDisplay() {
    if (fullscreen == 1) {
        displayModeRestore();
        cursorShow(true);
    }
}

void setProjection(int width, int height) {
    if (height == 0) {
        height = 1;
    }
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The aspect is a single-precision quotient, the near plane the single-precision 0.1.
    float aspect = static_cast<float>(width) / static_cast<float>(height);
    gluPerspective(45.0, static_cast<double>(aspect), static_cast<double>(0.1f), 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
