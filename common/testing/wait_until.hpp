#pragma once
// Waiting in tests for something another process or thread does: the
// condition is checked until it holds or the deadline passes, so a
// regression fails the test instead of hanging it.

#include <chrono>
#include <thread>

namespace mervana::testing {

// Whether condition() held before the deadline; it is checked once more at
// the deadline.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

}  // namespace mervana::testing
