// Scene state and font. Depends on: platform/outline_font, platform/window, OpenGL.
#include "scenes/scene_setup.h"

#include <GL/gl.h>

uint32_t fontListBase = 0;
GLYPHMETRICSFLOAT glyphMetrics[256] = {};
OutlineFont* fontHandle = nullptr;

int initScene() {
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_TEXTURE_2D);
    // Additive blending, switched on by the scenes that want it.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    buildFont();

    const GLfloat light0Position[] = {1.0f, 1.0f, 0.0f, 0.0f};  // w 0: directional
    const GLfloat light0Colour[] = {1.0f, 1.0f, 0.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, light0Position);
    glLightfv(GL_LIGHT0, GL_AMBIENT, light0Colour);
    glLightfv(GL_LIGHT0, GL_SPECULAR, light0Colour);
    const GLfloat light1Values[] = {1.0f, 1.0f, 1.0f, 1.0f};
    glLightfv(GL_LIGHT1, GL_POSITION, light1Values);
    glLightfv(GL_LIGHT1, GL_AMBIENT, light1Values);
    glLightfv(GL_LIGHT1, GL_SPECULAR, light1Values);
    glLightf(GL_LIGHT0, GL_CONSTANT_ATTENUATION, 0.0f);
    glLightf(GL_LIGHT0, GL_LINEAR_ATTENUATION, 50.0f);
    glLightf(GL_LIGHT0, GL_QUADRATIC_ATTENUATION, 10.5f);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    return 1;
}

void buildFont() {
    // A new window keeps the run's one GL context: what the previous build made is still there.
    if (fontHandle != nullptr) {
        glDeleteLists(fontListBase, 256);
        fontDelete(fontHandle);
    }
    fontListBase = glGenLists(256);
    // Height -12 is a 12-unit character height; weight 1 asks for the thinnest cut.
    fontHandle = fontCreate(-12, 1, false, "Tahoma");
    DeviceContext context = currentDeviceContext();
    deviceContextSelectFont(context, fontHandle);
    // Codes 0 to 254: the list of code 255 is reserved but stays empty, its metrics zero.
    useFontOutlines(context, 0, 255, fontListBase, 0.1f, 0.2f, WGL_FONT_POLYGONS, glyphMetrics);
}
