// Modal message boxes with a caption, OK or Yes/No buttons and an icon, as the shell tells the
// user about start-up failures and asks its questions.
// Provides: the MB_ and ID constants, messageBox, messageBoxObserve. Depends on: SDL2.
// Windows' flags and answers, with their values, for the reason window.h gives.
#pragma once
#include <cstdint>

constexpr uint32_t MB_OK = 0x00;
constexpr uint32_t MB_YESNO = 0x04;
constexpr uint32_t MB_ICONSTOP = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr int IDOK = 1;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows the box with no owner window and waits for the answer: IDOK, IDYES or IDNO (Return
// picks the first button, Escape the last). 0 when no box can be shown; the text then goes to
// standard error so the user still learns it.
int messageBox(const char* text, const char* caption, uint32_t type);

// Called after every box with what was shown and answered; for programs that log what the
// user was told (the window tests). Null stops it.
using MessageBoxObserver = void (*)(const char* text, const char* caption, uint32_t type,
                                    int answer);
void messageBoxObserve(MessageBoxObserver observer);
