// A small program for the end-to-end window tests: it opens the presentation's window through
// openGlWindow on whatever X server DISPLAY names and does what the commands on its standard
// input say, answering on standard output, one line each:
//   open F            openGlWindow(title, 800, 600, 32, F)  -> "open R fullscreen=F"
//   restore           restoreDisplay                          -> "restored"
//   info              -> "info client=WxH drawable=WxH fullscreen=F active=A"
//   shot PATH TEXT    draws TEXT centred like the closing scene, swaps, saves the picture
//                     -> "shot INK LEFT RIGHT TOP BOTTOM" (ink extent in pixels)
//   list-make         a display list and a texture -> "list-made LIST TEXTURE"
//   list-check L T    -> "list-check ISLIST ISTEXTURE"
//   loop              a main loop (messages, drawing, swap; F1 switches the display mode)
//                     until the quit message or Escape -> "key VK S" on every change of a
//                     held key, "toggle fullscreen=F open=R" per F1, "loop-end quit|escape"
//   quit              ends the program
// Every message box shown is reported as "box CAPTION|TEXT|TYPE|ANSWER" (line breaks as \n).
// Depends on: shell/window, scenes/text_writer, tests/window/frame_image, OpenGL.
#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/message_box.h"
#include "platform/virtual_keys.h"
#include "scenes/text_writer.h"
#include "shell/window.h"
#include "tests/window/frame_image.h"

namespace {

const char* title = "quietLanterns - 64k@rv02";

void reportBox(const char* text, const char* caption, uint32_t type, int answer) {
    std::string escaped;
    for (const char* c = text; *c != '\0'; c++) {
        escaped += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    }
    std::printf("box %s|%s|%u|%d\n", caption, escaped.c_str(), type, answer);
}

void drawText(const std::string& text) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -12.0f);
    glColor3f(1.0f, 1.0f, 1.0f);
    printText(text.c_str(), 1);
    glPopMatrix();
}

// As the presentation's loop, with a wait between frames instead of an unbounded frame rate.
void runLoop(std::string& text) {
    uint8_t reported[256] = {};
    const char* end = nullptr;
    while (end == nullptr) {
        WindowMessage message;
        if (windowPeekMessage(&message)) {
            if (message.message == WM_QUIT) {
                end = "quit";
                break;
            }
            windowDispatchMessage(message);
            for (int key = 0; key < 256; key++) {
                if (keyDown[key] != reported[key]) {
                    reported[key] = keyDown[key];
                    std::printf("key %d %d\n", key, keyDown[key]);
                }
            }
            continue;
        }
        if (windowActive == 1) {
            drawText(text);
        }
        if (keyDown[VK_ESCAPE] == 1) {
            end = "escape";
            break;
        }
        windowSwapBuffers(deviceContext);
        if (keyDown[VK_F1] == 1) {
            keyDown[VK_F1] = 0;
            restoreDisplay();
            int opened = openGlWindow(title, 800, 600, 32, fullscreen == 1 ? 0 : 1);
            std::printf("toggle fullscreen=%d open=%d\n", fullscreen, opened);
            if (opened == 0) {
                end = "failed";
            }
        }
        windowWaitMessage(20);
    }
    std::printf("loop-end %s\n", end);
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    messageBoxObserve(&reportBox);
    std::string text = "WE MADE THIS IN";
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "open") {
            int flag = 0;
            words >> flag;
            int opened = openGlWindow(title, 800, 600, 32, static_cast<uint8_t>(flag));
            std::printf("open %d fullscreen=%d\n", opened, fullscreen);
        } else if (command == "restore") {
            restoreDisplay();
            std::printf("restored\n");
        } else if (command == "info") {
            int clientWidth, clientHeight, drawableWidth, drawableHeight;
            windowClientSize(windowHandle, &clientWidth, &clientHeight);
            windowDrawableSize(windowHandle, &drawableWidth, &drawableHeight);
            std::printf("info client=%dx%d drawable=%dx%d fullscreen=%d active=%d\n", clientWidth,
                        clientHeight, drawableWidth, drawableHeight,
                        windowIsFullscreen(windowHandle) ? 1 : 0, windowActive);
        } else if (command == "shot") {
            std::string path;
            words >> path;
            std::getline(words >> std::ws, text);
            drawText(text);
            int width, height;
            windowDrawableSize(windowHandle, &width, &height);
            FrameImage image = captureFrame(width, height, GL_BACK);
            windowSwapBuffers(deviceContext);
            writePng(path, image);
            InkExtent ink = inkExtent(image, 64);
            std::printf("shot %d %d %d %d %d\n", ink.pixels, ink.left, ink.right, ink.top,
                        ink.bottom);
        } else if (command == "list-make") {
            GLuint list = glGenLists(1);
            glNewList(list, GL_COMPILE);
            glEndList();
            GLuint texture = 0;
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            const uint8_t texel[4] = {255, 255, 255, 255};
            glTexImage2D(GL_TEXTURE_2D, 0, 4, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
            glBindTexture(GL_TEXTURE_2D, 0);
            std::printf("list-made %u %u\n", list, texture);
        } else if (command == "list-check") {
            GLuint list = 0, texture = 0;
            words >> list >> texture;
            std::printf("list-check %d %d\n", glIsList(list) ? 1 : 0, glIsTexture(texture) ? 1 : 0);
        } else if (command == "loop") {
            runLoop(text);
        } else if (command == "quit") {
            break;
        } else {
            std::printf("unknown %s\n", command.c_str());
        }
    }
    restoreDisplay();
    return 0;
}
