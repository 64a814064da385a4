// Finding the alerts the application shows, and the key that closes one.
#pragma once

#include <chrono>

#include <app/Message.h>

#include "tests/support/WaitUntil.h"

class BAlert;

// The first alert among the application's windows, or null. Each window is looked at under
// its lock, so one that is going away meanwhile is passed over.
BAlert* FindAlert();
// The first alert once one is shown; null at the limit.
BAlert* WaitForAlert(std::chrono::milliseconds limit = kWaitLimit);

// Escape as the display server posts it to a window's focus: an alert closes on it.
BMessage EscapeKey();
