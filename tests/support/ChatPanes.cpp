/*
 * Looks up a chat window's panes by view name and copies out their text or the focus view's name
 * as strings, which stay usable after the window is unlocked or gone.
 */
#include "tests/support/ChatPanes.h"

#include <functional>

#include <interface/InlineTextView.h>
#include <interface/TextView.h>

#include "tests/support/LooperCalls.h"
#include "ui/KOrvellView.h"
#include "ui/KOrvellWindow.h"

BTextView* OutputOf(KOrvellWindow* window) {
    return dynamic_cast<BTextView*>(window->FindView(KOrvellView::kOutputName));
}

InlineTextView* InputOf(KOrvellWindow* window) {
    return dynamic_cast<InlineTextView*>(window->FindView(KOrvellView::kInputName));
}

KOrvellView* ChatViewOf(KOrvellWindow* window) {
    return dynamic_cast<KOrvellView*>(window->FindView(kChatViewName));
}

namespace {

// The pane comes as a function so that the view is looked up only once the window is locked; a
// missing pane leaves the text empty.
std::string PaneText(KOrvellWindow* window, const std::function<BTextView*()>& pane) {
    std::string text;
    Locked(window, [&] {
        if (BTextView* view = pane())
            text = view->Text();
    });
    return text;
}

} // namespace

std::string OutputText(KOrvellWindow* window) {
    return PaneText(window, [&] { return OutputOf(window); });
}

std::string InputText(KOrvellWindow* window) {
    return PaneText(window, [&] { return InputOf(window); });
}

std::string FocusName(KOrvellWindow* window) {
    std::string name;
    Locked(window, [&] {
        BView* focus = window->CurrentFocus();
        // A view may have no name, and a std::string must not be assigned a null pointer.
        name = focus != nullptr && focus->Name() != nullptr ? focus->Name() : "";
    });
    return name;
}
