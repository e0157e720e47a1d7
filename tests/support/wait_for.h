// Waiting for a condition in tests: polled with a generous deadline, never a fixed sleep, since
// the machines are shared and noisy.
#pragma once
#include <chrono>
#include <thread>

template <typename Condition>
bool waitFor(Condition condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
