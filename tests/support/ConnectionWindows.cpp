#include "tests/support/ConnectionWindows.h"

#include <algorithm>

#include "connection/KIRCConnection.h"
#include "ui/KOrvellWindow.h"

KOrvellWindow* WindowOf(const KIRCConnection& connection, const std::string& target) {
    BWindow* window = nullptr;
    connection.SharedWindows()->Find(target, &window);
    // Every window a connection of the program lists is a chat window; the cast does not follow
    // the pointer, which may have quit meanwhile.
    return static_cast<KOrvellWindow*>(window);
}

std::vector<BWindow*> SlotsOf(const KIRCConnection& connection) {
    return connection.SharedWindows()->Windows();
}

KOrvellWindow* WaitForWindow(const KIRCConnection& connection, const std::string& target,
                             std::chrono::milliseconds limit) {
    KOrvellWindow* found = nullptr;
    WaitUntil([&] { return (found = WindowOf(connection, target)) != nullptr; }, limit);
    return found;
}

bool WaitForNoWindow(const KIRCConnection& connection, const std::string& target,
                     std::chrono::milliseconds limit) {
    return WaitUntil(
        [&] {
            std::vector<std::string> targets = connection.SharedWindows()->Targets();
            return std::find(targets.begin(), targets.end(), target) == targets.end();
        },
        limit);
}
