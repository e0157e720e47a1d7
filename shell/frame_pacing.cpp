// Frame pacing. Depends on: OpenGL (glFinish), the C++ clock and thread libraries.
#include "shell/frame_pacing.h"

#include <GL/gl.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr Clock::duration framePeriod = std::chrono::microseconds(16667);  // 60 Hz
// With the drawing finished first, a swap that waits for the display's refresh takes on
// average half a frame or more; one that does not only hands the picture over.
constexpr double vsyncSwapMs = 2.0;

Clock::time_point previousSwap;    // when the latest swap began
Clock::time_point swapStarted;     // when the swap now under way began
double averageSwapMs = 0.0;        // recent swaps' duration, decaying average
bool swapWaitsForDisplay = false;  // the average says the display paces the swaps

}  // namespace

void waitForNextFrame() {
    // A software renderer does its deferred drawing inside the swap; finish it here so the
    // swap's own duration tells whether it waits for the display.
    glFinish();
    Clock::time_point now = Clock::now();
    if (!swapWaitsForDisplay && previousSwap != Clock::time_point{}) {
        Clock::time_point due = previousSwap + framePeriod;
        if (now < due) {
            std::this_thread::sleep_until(due);
            now = Clock::now();
        }
    }
    swapStarted = now;
}

void frameSwapped() {
    double swapMs = std::chrono::duration<double, std::milli>(Clock::now() - swapStarted).count();
    averageSwapMs = averageSwapMs * 0.9 + swapMs * 0.1;
    swapWaitsForDisplay = averageSwapMs > vsyncSwapMs;
    previousSwap = swapStarted;
}
