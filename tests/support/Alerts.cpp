/*
 * Picks an alert out of the application's windows by its type, polls until one is visible, and
 * builds the key message that closes it.
 */
#include "tests/support/Alerts.h"

#include <interface/Alert.h>
#include <interface/InterfaceDefs.h>

#include "tests/support/AppWindows.h"
#include "tests/support/LooperCalls.h"

BAlert* FindAlert() {
    BAlert* found = nullptr;
    ForEachWindow([&](BWindow* window) {
        if (found == nullptr)
            found = dynamic_cast<BAlert*>(window);
    });
    return found;
}

BAlert* WaitForAlert(std::chrono::milliseconds limit) {
    BAlert* alert = nullptr;
    bool shown = WaitUntil(
        [&] {
            // Looked up afresh on each poll, as an earlier alert may have gone; one that cannot be
            // locked stays "hidden" and the wait goes on.
            alert = FindAlert();
            bool hidden = true;
            if (alert != nullptr)
                Locked(alert, [&] { hidden = alert->IsHidden(); });
            return !hidden;
        },
        limit);
    return shown ? alert : nullptr;
}

BMessage EscapeKey() {
    BMessage escape(B_KEY_DOWN);
    escape.AddInt32("raw_char", B_ESCAPE);
    escape.AddInt32("modifiers", 0);
    escape.AddInt8("byte", B_ESCAPE);
    return escape;
}
