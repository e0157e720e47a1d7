// Message boxes on SDL2. SDL shows them without initialising its video system, so the question
// before the first window works too. Depends on: SDL2.
#include "platform/message_box.h"

#include <SDL2/SDL.h>

#include <cstdio>

namespace {

MessageBoxObserver boxObserver = nullptr;  // told about every box, or null

// SDL has no question icon; information is the nearest.
Uint32 sdlIconFlags(uint32_t type) {
    switch (type & 0xF0) {
    case MB_ICONSTOP:
        return SDL_MESSAGEBOX_ERROR;
    case MB_ICONEXCLAMATION:
        return SDL_MESSAGEBOX_WARNING;
    default:
        return SDL_MESSAGEBOX_INFORMATION;
    }
}

}  // namespace

int messageBox(const char* text, const char* caption, uint32_t type) {
    if (text == nullptr) {
        text = "";
    }
    if (caption == nullptr) {
        caption = "Error";
    }
    bool yesNo = (type & 0x0F) == MB_YESNO;
    // Left to right as Windows places them; Return takes the first, Escape the last.
    SDL_MessageBoxButtonData buttons[2];
    int buttonCount = 0;
    if (yesNo) {
        buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
        buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
        buttonCount = 2;
    } else {
        buttons[0] = {
            SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK,
            "OK"};
        buttonCount = 1;
    }
    SDL_MessageBoxData data = {};
    data.flags = sdlIconFlags(type) | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
    data.window = nullptr;
    data.title = caption;
    data.message = text;
    data.numbuttons = buttonCount;
    data.buttons = buttons;
    int pressed = -1;
    int answer = 0;
    if (SDL_ShowMessageBox(&data, &pressed) == 0) {
        // Closing the box without a button counts as the Escape button.
        answer = pressed >= 0 ? pressed : (yesNo ? IDNO : IDOK);
    } else {
        std::fprintf(stderr, "%s: %s\n", caption, text);
    }
    if (boxObserver != nullptr) {
        boxObserver(text, caption, type, answer);
    }
    return answer;
}

void messageBoxObserve(MessageBoxObserver observer) { boxObserver = observer; }
