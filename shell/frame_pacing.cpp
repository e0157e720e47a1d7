// Frame pacing. Depends on: the C++ clock and thread libraries.
#include "shell/frame_pacing.h"

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr Clock::duration framePeriod = std::chrono::microseconds(16667);  // 60 Hz
// A swap that waits for the display's refresh takes a good part of a frame; one that does not
// returns within a fraction of a millisecond.
constexpr double vsyncSwapMs = 2.0;

Clock::time_point swapStarted;      // when the latest swap began
Clock::time_point previousSwap;     // when the swap before it began
double averageSwapMs = 0.0;         // recent swaps' duration, decaying average
bool swapWaitsForDisplay = false;   // the average says the driver paces for us

}  // namespace

void waitForNextFrame() {
    Clock::time_point now = Clock::now();
    if (!swapWaitsForDisplay && previousSwap != Clock::time_point{}) {
        Clock::time_point due = swapStarted + framePeriod;
        if (now < due) {
            std::this_thread::sleep_until(due);
            now = Clock::now();
        }
    }
    previousSwap = swapStarted;
    swapStarted = now;
}

void frameSwapped() {
    double swapMs = std::chrono::duration<double, std::milli>(Clock::now() - swapStarted).count();
    averageSwapMs = averageSwapMs * 0.9 + swapMs * 0.1;
    swapWaitsForDisplay = averageSwapMs > vsyncSwapMs;
}
