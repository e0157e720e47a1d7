// The window procedure's table driven by platform events: SDL events pushed into SDL's queue
// (and Windows-style messages posted) go through the message queue and the dispatch that the
// main loop uses, on a real window of SDL's offscreen driver.
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/virtual_keys.h"
#include "platform/window.h"
#include "shell/window.h"
#include "shell/window_procedure.h"
#include "tests/window/headless_window.h"

namespace {

// Each test gets a new headless window, an empty event queue and cleared key tables. Events then
// go through windowPeekMessage and windowDispatchMessage just as they do in the main loop.
class WindowProcedure : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(openHeadlessWindow());
        pump();  // whatever opening the window queued
        // The tables are cleared after the pump, so keys reported while opening cannot leak into a
        // test.
        std::memset(keyDown, 0, sizeof keyDown);
        std::memset(keyStruck, 0, sizeof keyStruck);
        windowActive = 1;
        quitSeen = false;
        // 99 is a start value distinct from the 0 that close requests are expected to post.
        quitCode = 99;
    }

    // Events are stamped with the id of the window whose GL context is current, the one
    // openHeadlessWindow made.
    static Uint32 ourWindowId() { return SDL_GetWindowID(SDL_GL_GetCurrentWindow()); }

    static void pushKey(SDL_Keycode key, bool down, bool repeat) {
        SDL_Event event = {};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = ourWindowId();
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat ? 1 : 0;
        event.key.keysym.sym = key;
        // SDL_PushEvent returns 1 once the event is queued. A failed ASSERT here returns only from
        // this helper, though it still fails the test.
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    static void pushWindowEvent(Uint8 kind, int data1 = 0, int data2 = 0) {
        SDL_Event event = {};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = ourWindowId();
        event.window.event = kind;
        event.window.data1 = data1;
        event.window.data2 = data2;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    // Handles waiting messages as the main loop does, up to and including the quit message.
    // SDL ends each poll cycle at a marker it queued, so events pushed after an unfinished
    // cycle show up in the next one, as they would in the loop's next pass.
    void pump() {
        // Up to three poll cycles run, so events that land behind SDL's end-of-cycle marker are
        // still handled within this one call.
        for (int cycle = 0; cycle < 3; cycle++) {
            WindowMessage message;
            while (windowPeekMessage(&message)) {
                if (message.message == WM_QUIT) {
                    quitSeen = true;
                    quitCode = static_cast<int>(message.wParam);
                    // Returning at the quit message leaves whatever follows it queued.
                    // MessagesBeforeTheQuitMessageAreHandledFirst depends on this.
                    return;
                }
                windowDispatchMessage(message);
            }
        }
    }

    // Set only by pump when it meets the quit message. Tests reset it before each close they send.
    bool quitSeen = false;
    int quitCode = 99;
};

TEST_F(WindowProcedure, KeysAreHeldFromDownToUpThroughRepeats) {
    const struct {
        SDL_Keycode key;
        uint8_t virtualKey;
    } keys[] = {{SDLK_l, 0x4C},
                {SDLK_ESCAPE, VK_ESCAPE},
                {SDLK_F1, VK_F1},
                {SDLK_UP, VK_UP},
                {SDLK_5, '5'}};
    for (const auto& k : keys) {
        pushKey(k.key, true, false);
        pump();
        EXPECT_EQ(keyDown[k.virtualKey], 1) << "down " << k.key;
        // Auto-repeat downs carry repeat = 1 and must keep the key held.
        pushKey(k.key, true, true);
        pushKey(k.key, true, true);
        pump();
        EXPECT_EQ(keyDown[k.virtualKey], 1) << "auto-repeat " << k.key;
        // The loop clears F1 itself; a repeat sets it again.
        keyDown[k.virtualKey] = 0;
        pushKey(k.key, true, true);
        pump();
        EXPECT_EQ(keyDown[k.virtualKey], 1) << "repeat after clearing " << k.key;
        pushKey(k.key, false, false);
        pump();
        EXPECT_EQ(keyDown[k.virtualKey], 0) << "up " << k.key;
    }
    // A tap between two passes of the loop: gone from the held table, kept as struck.
    pushKey(SDLK_ESCAPE, true, false);
    pushKey(SDLK_ESCAPE, false, false);
    pump();
    EXPECT_EQ(keyDown[VK_ESCAPE], 0);
    EXPECT_EQ(keyStruck[VK_ESCAPE], 1) << "a short tap of Escape";
    keyStruck[VK_ESCAPE] = 0;
    // This key maps to 0 (see the VirtualKeys test). The loop below also checks code 0, so an
    // unmapped key is not recorded in slot 0.
    pushKey(SDLK_AC_HOME, true, false);  // a key without a virtual-key code
    pump();
    for (int code = 0; code < 256; code++) {
        EXPECT_EQ(keyDown[code], 0) << code;
    }
    EXPECT_FALSE(quitSeen);
}

TEST_F(WindowProcedure, MinimisingStopsDrawingAndRestoringResumesIt) {
    const struct {
        Uint8 event;
        const char* label;
        uint8_t active;
    } steps[] = {
        {SDL_WINDOWEVENT_FOCUS_LOST, "another program in front", 1},
        {SDL_WINDOWEVENT_FOCUS_GAINED, "back in front", 1},
        {SDL_WINDOWEVENT_MINIMIZED, "minimised", 0},
        {SDL_WINDOWEVENT_FOCUS_LOST, "focus lost while minimised", 0},
        {SDL_WINDOWEVENT_FOCUS_GAINED, "focus while still minimised", 0},
        {SDL_WINDOWEVENT_RESTORED, "restored", 1},
        {SDL_WINDOWEVENT_MINIMIZED, "minimised again", 0},
        {SDL_WINDOWEVENT_MAXIMIZED, "restored straight to maximised", 1},
    };
    for (const auto& step : steps) {
        pushWindowEvent(step.event);
        pump();
        EXPECT_EQ(windowActive, step.active) << step.label;
    }
}

TEST_F(WindowProcedure, ClosingPostsTheQuitMessage) {
    const struct {
        const char* label;
        void (*send)();
    } closes[] = {
        {"close button", [] { pushWindowEvent(SDL_WINDOWEVENT_CLOSE); }},
        {"termination signal",
         [] {
             SDL_Event event = {};
             event.type = SDL_QUIT;
             SDL_PushEvent(&event);
         }},
        {"system command SC_CLOSE",
         [] { windowPostMessage(windowHandle, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const auto& close : closes) {
        // quitCode is not reset here because each quit message that pump meets overwrites it.
        quitSeen = false;
        close.send();
        pump();
        EXPECT_TRUE(quitSeen) << close.label;
        EXPECT_EQ(quitCode, 0) << close.label;
    }
}

TEST_F(WindowProcedure, MessagesBeforeTheQuitMessageAreHandledFirst) {
    pushKey(SDLK_l, true, false);
    pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    pushKey(SDLK_j, true, false);
    pump();
    EXPECT_TRUE(quitSeen);
    EXPECT_EQ(keyDown['L'], 1);
    // pump stops at the quit message, so the J pushed after it waits for the second pump.
    EXPECT_EQ(keyDown['J'], 0) << "a key after the quit message waits for the next pass";
    pump();
    EXPECT_EQ(keyDown['J'], 1);
}

TEST_F(WindowProcedure, ResizingSetsTheProjection) {
    const struct {
        int width, height;
        GLint viewportHeight;
    } sizes[] = {{1024, 768, 768}, {640, 0, 1}, {800, 600, 600}};
    for (const auto& size : sizes) {
        pushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, size.width, size.height);
        pump();
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], size.width);
        EXPECT_EQ(viewport[3], size.viewportHeight);
        GLfloat projection[16];
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        // projection[5] / projection[0] is focal / (focal / aspect), which gives back the aspect,
        // for example 640 for the 640x0 case.
        double aspect = projection[5] / projection[0];
        EXPECT_NEAR(aspect, static_cast<double>(size.width) / size.viewportHeight, 1e-3 * aspect);
    }
}

TEST_F(WindowProcedure, ScreenSaverRequestsAreSwallowed) {
    ASSERT_FALSE(SDL_IsScreenSaverEnabled()) << "suppressed from the start";
    for (WPARAM command : {SC_SCREENSAVE, SC_MONITORPOWER}) {
        windowPostMessage(windowHandle, WM_SYSCOMMAND, command, 0);
        pump();
        EXPECT_FALSE(SDL_IsScreenSaverEnabled()) << std::hex << command;
        // Called directly, the procedure also answers 0 to these commands.
        EXPECT_EQ(windowProc(windowHandle, WM_SYSCOMMAND, command, 0), 0);
    }
    // Handed to the default procedure, the same request would let the saver run.
    windowDefaultProcedure(windowHandle, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
    // The saver is suppressed again, so later tests start in the state asserted above.
    SDL_DisableScreenSaver();
}

TEST_F(WindowProcedure, PostedKeyCodesOutsideTheTableAreIgnored) {
    // 0x141 lies above the 256-entry table. Its low byte is 0x41, so an unchanged keyDown['A']
    // shows the code was not cut to a byte.
    windowPostMessage(windowHandle, WM_KEYDOWN, 0x141, 0);
    pump();
    EXPECT_EQ(keyDown[0x41], 0);
}

TEST(VirtualKeys, SdlKeysMapToTheirWindowsCodes) {
    const struct {
        SDL_Keycode key;
        uint8_t virtualKey;
    } pairs[] = {
        {SDLK_a, 'A'},         {SDLK_z, 'Z'},      {SDLK_0, '0'},       {SDLK_9, '9'},
        {SDLK_ESCAPE, 0x1B},   {SDLK_F1, 0x70},    {SDLK_F12, 0x7B},    {SDLK_F13, 0x7C},
        {SDLK_F24, 0x87},      {SDLK_LEFT, 0x25},  {SDLK_DOWN, 0x28},   {SDLK_RETURN, 0x0D},
        {SDLK_KP_ENTER, 0x0D}, {SDLK_SPACE, 0x20}, {SDLK_LSHIFT, 0x10}, {SDLK_RSHIFT, 0x10},
        {SDLK_RALT, 0x12},     {SDLK_KP_0, 0x60},  {SDLK_KP_9, 0x69},   {SDLK_SEMICOLON, 0xBA},
        {SDLK_QUOTE, 0xDE},    {SDLK_AC_HOME, 0},  {SDLK_UNKNOWN, 0},
    };
    // The key name in the message identifies which pair failed.
    for (const auto& pair : pairs) {
        EXPECT_EQ(virtualKeyForKeycode(pair.key), pair.virtualKey) << SDL_GetKeyName(pair.key);
    }
}

}  // namespace
