// Windows virtual-key codes for SDL key codes, so the shell's held-key table is indexed the way
// the rest of the program names keys ('A' to 'Z', '0' to '9', VK_ESCAPE, VK_F1, ...).
// Provides: the VK_ constants the program uses, virtualKeyForKeycode. Depends on: nothing.
#pragma once
#include <cstdint>

constexpr uint8_t VK_BACK = 0x08;
constexpr uint8_t VK_TAB = 0x09;
constexpr uint8_t VK_RETURN = 0x0D;
constexpr uint8_t VK_SHIFT = 0x10;
constexpr uint8_t VK_CONTROL = 0x11;
constexpr uint8_t VK_MENU = 0x12;  // Alt
constexpr uint8_t VK_ESCAPE = 0x1B;
constexpr uint8_t VK_SPACE = 0x20;
constexpr uint8_t VK_LEFT = 0x25;
constexpr uint8_t VK_UP = 0x26;
constexpr uint8_t VK_RIGHT = 0x27;
constexpr uint8_t VK_DOWN = 0x28;
constexpr uint8_t VK_NUMPAD0 = 0x60;
constexpr uint8_t VK_F1 = 0x70;

// The virtual-key code of an SDL key code (SDL_Keycode), or 0 for a key that has none.
// Letters give the capital ('A'..'Z') whatever the shift state, as Windows reports them.
uint8_t virtualKeyForKeycode(int32_t sdlKeycode);
