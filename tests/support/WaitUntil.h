// Waiting with a deadline: a test that waits for something that never comes fails instead of
// hanging.
#pragma once

#include <chrono>
#include <functional>

using namespace std::chrono_literals;

// What comes at once on an idle machine comes within this on a loaded one.
inline constexpr std::chrono::seconds kWaitLimit{5};

// Polls until the condition holds or the limit passes; true when it held.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = kWaitLimit);
