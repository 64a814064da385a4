// Waiting for a connection's window list to show a window, or to have lost it.
#pragma once

#include <chrono>
#include <string>

#include "tests/support/WaitUntil.h"

class KIRCConnection;
class KOrvellWindow;

// The window in the slot whose target is `target`, once there is one; null at the limit.
KOrvellWindow* WaitForWindow(const KIRCConnection& connection, const std::string& target,
                             std::chrono::milliseconds limit = kWaitLimit);
// True once no slot has the target `target`.
bool WaitForNoWindow(const KIRCConnection& connection, const std::string& target,
                     std::chrono::milliseconds limit = kWaitLimit);
