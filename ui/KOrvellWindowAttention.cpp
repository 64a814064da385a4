// Highlights and notifications of a chat window: a display line that calls for the user, while
// the window is not active, raises a desktop notification, sets the urgency hint and marks the
// window in the Channel menu until the window is activated.
#include <string>
#include <string_view>

#include <interface/InterfaceDefs.h>

#include "config/KSettingsStore.h"
#include "ui/KAttentionMarks.h"
#include "ui/KOrvellWindow.h"

void KOrvellWindow::CallAttention(KAttention why, std::string_view text) {
    if (why == KAttention::kNone || IsActive())
        return;
    KAttentionMarks::Mark(this);
    SetUrgent(true);
    if (!KSettingsStore::Current()->notifications)
        return;
    std::string body(text);
    while (!body.empty() && (body.back() == '\n' || body.back() == '\t'))
        body.pop_back();
    notify_desktop(Title(), body);
}

void KOrvellWindow::WindowActivated(bool active) {
    if (active)
        KAttentionMarks::Clear(this);
}
