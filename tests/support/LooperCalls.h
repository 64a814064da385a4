// Calls from a test's thread into a looper or a window: work under its lock, wait until it has
// handled what it was sent, close it.
#pragma once

#include <chrono>
#include <functional>

#include "tests/support/WaitUntil.h"

class BLooper;
class BWindow;

// Runs f with the looper locked; false, without running it, when the looper has gone.
bool Locked(BLooper* looper, const std::function<void()>& f);

// A message that the looper does not handle, answered once everything sent to it before has
// been handled; false when no answer came within the limit (or the looper has gone).
bool RoundTrip(BLooper* looper, std::chrono::milliseconds limit = kWaitLimit);

// Waits until the window's queue is empty and its last message handled, what the display server
// still held for it included.
bool Settle(BWindow* window);

// Closes a window the test made: quits it from this thread.
void Close(BWindow* window);
