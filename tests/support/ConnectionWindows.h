// A connection's window list, read from a test's thread: the window of a target, every slot,
// and waiting for a window to come or go.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/WaitUntil.h"

class BWindow;
class KIRCConnection;
class KOrvellWindow;

// The chat window the connection lists for this target, or null. Any thread.
KOrvellWindow* WindowOf(const KIRCConnection& connection, const std::string& target);
// Every slot of the connection's window list, a free slot as null. Any thread.
std::vector<BWindow*> SlotsOf(const KIRCConnection& connection);

// The window in the slot whose target is `target`, once there is one; null at the limit.
KOrvellWindow* WaitForWindow(const KIRCConnection& connection, const std::string& target,
                             std::chrono::milliseconds limit = kWaitLimit);
// True once no slot has the target `target`.
bool WaitForNoWindow(const KIRCConnection& connection, const std::string& target,
                     std::chrono::milliseconds limit = kWaitLimit);
