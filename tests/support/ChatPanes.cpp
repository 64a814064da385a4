#include "tests/support/ChatPanes.h"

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

std::string OutputText(KOrvellWindow* window) {
    std::string text;
    Locked(window, [&] {
        if (BTextView* output = OutputOf(window))
            text = output->Text();
    });
    return text;
}

std::string InputText(KOrvellWindow* window) {
    std::string text;
    Locked(window, [&] {
        if (InlineTextView* input = InputOf(window))
            text = input->Text();
    });
    return text;
}

std::string FocusName(KOrvellWindow* window) {
    std::string name;
    Locked(window, [&] {
        BView* focus = window->CurrentFocus();
        name = focus != nullptr && focus->Name() != nullptr ? focus->Name() : "";
    });
    return name;
}
