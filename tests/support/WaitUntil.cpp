/*
 * Polls every 2 ms on the calling thread. The condition is tried before the clock, so it runs at
 * least once, and once more after the last sleep.
 */
#include "tests/support/WaitUntil.h"

#include <thread>

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}
