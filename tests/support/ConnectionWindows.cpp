#include "tests/support/ConnectionWindows.h"

#include <algorithm>
#include <vector>

#include "connection/KIRCConnection.h"

KOrvellWindow* WaitForWindow(const KIRCConnection& connection, const std::string& target,
                             std::chrono::milliseconds limit) {
    KOrvellWindow* found = nullptr;
    WaitUntil(
        [&] {
            std::vector<std::string> targets = connection.WindowTargets();
            std::vector<KOrvellWindow*> slots = connection.WindowSlots();
            for (size_t i = 0; i < targets.size() && i < slots.size() && found == nullptr; i++) {
                if (targets[i] == target)
                    found = slots[i];
            }
            return found != nullptr;
        },
        limit);
    return found;
}

bool WaitForNoWindow(const KIRCConnection& connection, const std::string& target,
                     std::chrono::milliseconds limit) {
    return WaitUntil(
        [&] {
            std::vector<std::string> targets = connection.WindowTargets();
            return std::find(targets.begin(), targets.end(), target) == targets.end();
        },
        limit);
}
