// Sphere sprite textures. Depends on: OpenGL, GLU.
#include "scenes/sphere_sprite.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdlib>

GLUquadric* spriteQuadrics[2] = {};

uint32_t makeBlankTexture(int32_t width, int32_t height) {
    // Sizes are the program's own (64); a negative one makes no image rather than a huge one.
    size_t texels = width > 0 && height > 0 ? static_cast<size_t>(width) * height : 0;
    void* image = std::calloc(texels > 0 ? texels : 1, 4);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    std::free(image);
    return name;
}

void buildSphereSprite(SphereSprite& sprite, int32_t size, float radius, int32_t slot) {
    sprite.texture = makeBlankTexture(size, size);
    GLUquadric* quadric = gluNewQuadric();
    if (slot == 0 || slot == 1) {
        spriteQuadrics[slot] = quadric;
    }
    gluQuadricNormals(quadric, GLU_SMOOTH);
    gluQuadricTexture(quadric, GL_TRUE);
    // The window's viewport, to give back afterwards: a drawable of another size than
    // 800 x 600 would otherwise be drawn into a corner or cut.
    GLint windowViewport[4];
    glGetIntegerv(GL_VIEWPORT, windowViewport);

    glPushMatrix();
    glViewport(0, 0, size, size);
    glTranslatef(0.0f, 0.0f, -3.0f);
    glEnable(GL_LIGHTING);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, 0);
    gluSphere(quadric, radius, 48, 48);
    glBindTexture(GL_TEXTURE_2D, sprite.texture);
    glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 0, 0, size, size, 0);
    glClearColor(0.0f, 0.0f, 0.0f, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(windowViewport[0], windowViewport[1], windowViewport[2], windowViewport[3]);
    glDisable(GL_LIGHTING);
    glPopMatrix();
}
