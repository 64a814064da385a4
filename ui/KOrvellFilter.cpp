#include "ui/KOrvellFilter.h"

#include <string>

#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/InlineTextView.h>
#include <interface/InterfaceDefs.h>

#include "connection/MessageCodes.h"
#include "ui/KFindField.h"
#include "ui/KOrvellView.h"
#include "ui/KOrvellWindow.h"
#include "ui/KWindowOrder.h"

namespace {

enum class Direction { Previous, Next };

// Command with these bytes switches windows; '<' and '>' are the shifted ',' and '.'.
struct SwitchKey {
    int8 byte;
    Direction direction;
};
constexpr SwitchKey kSwitchKeys[] = {
    {',', Direction::Previous},
    {'<', Direction::Previous},
    {'.', Direction::Next},
    {'>', Direction::Next},
};

// Modifier bits that the Tab test does not count as held keys.
constexpr uint32 kLockKeys = B_CAPS_LOCK | B_SCROLL_LOCK | B_NUM_LOCK;

// Unlocks the window however the filter leaves.
class WindowLock {
public:
    explicit WindowLock(KOrvellWindow* window) : window_(window), locked_(window->Lock()) {}
    ~WindowLock() {
        if (locked_)
            window_->Unlock();
    }
    WindowLock(const WindowLock&) = delete;
    WindowLock& operator=(const WindowLock&) = delete;
    bool Locked() const { return locked_; }

private:
    KOrvellWindow* window_;
    bool locked_;
};

} // namespace

KOrvellFilter::KOrvellFilter() : BMessageFilter(B_PROGRAMMED_DELIVERY, B_LOCAL_SOURCE) {}

KOrvellFilter::~KOrvellFilter() = default;

filter_result KOrvellFilter::Filter(BMessage* message, BHandler** target) {
    auto* window = dynamic_cast<KOrvellWindow*>(Looper());
    if (window == nullptr)
        return B_DISPATCH_MESSAGE;
    WindowLock lock(window);
    if (!lock.Locked() || message->what != B_KEY_DOWN)
        return B_DISPATCH_MESSAGE;

    int32 rawChar = 0;
    int32 modifierKeys = 0;
    int8 byte = 0;
    message->FindInt32("raw_char", &rawChar);
    message->FindInt32("modifiers", &modifierKeys);
    message->FindInt8("byte", &byte);

    filter_result result = B_DISPATCH_MESSAGE;
    if ((uint32(modifierKeys) & B_COMMAND_KEY) != 0 && SwitchWindow(window, byte, &result))
        return result;
    BHandler* handler = *target;
    if (handler == nullptr)
        return B_DISPATCH_MESSAGE;
    std::string name = handler->Name() != nullptr ? handler->Name() : "";
    if (ScrollKey(window, rawChar, name, target))
        return B_DISPATCH_MESSAGE;
    if (name == KOrvellView::kInputName) {
        if (auto* input = dynamic_cast<InlineTextView*>(handler))
            return InputKey(window, input, rawChar, uint32(modifierKeys));
    } else if (name == KOrvellView::kOutputName) {
        return OutputKey(window, rawChar, uint32(modifierKeys), target);
    }
    return B_DISPATCH_MESSAGE;
}

bool KOrvellFilter::SwitchWindow(KOrvellWindow* window, int8 byte, filter_result* result) {
    const SwitchKey* key = nullptr;
    for (const SwitchKey& candidate : kSwitchKeys) {
        if (candidate.byte == byte)
            key = &candidate;
    }
    if (key == nullptr)
        return false;
    // The key itself is still dispatched in this window, whether it switched or not.
    *result = B_DISPATCH_MESSAGE;
    const KWindowOrder* order = KWindowOrder::Current();
    if (order == nullptr)
        return true;
    BWindow* other = key->direction == Direction::Previous ? order->PreviousWindow(window)
                                                           : order->NextWindow(window);
    if (other != nullptr)
        KOrvellWindow::BringForward(other);
    return true;
}

bool KOrvellFilter::ScrollKey(KOrvellWindow* window, int32 rawChar, const std::string& name,
                              BHandler** target) {
    // The page keys (with Shift too) scroll the output pane from either pane and from the
    // find field, which keep the focus; Home and End do so in the output pane, End taking it
    // back to the newest line, which it then follows.
    bool page = rawChar == B_PAGE_UP || rawChar == B_PAGE_DOWN;
    bool homeEnd = rawChar == B_HOME || rawChar == B_END;
    bool fromPane = name == KOrvellView::kInputName || name == KOrvellView::kOutputName ||
                    name == KFindField::kName;
    if (!(page && fromPane) && !(homeEnd && name == KOrvellView::kOutputName))
        return false;
    BView* output = window->FindView(KOrvellView::kOutputName);
    if (output == nullptr)
        return false;
    *target = output;
    return true;
}

filter_result KOrvellFilter::InputKey(KOrvellWindow* window, InlineTextView* input, int32 rawChar,
                                      uint32 modifiers) {
    // The input method takes Enter to confirm its conversion, and Tab and the arrows for its
    // candidates.
    if (input->HasMikakutei())
        return B_DISPATCH_MESSAGE;
    const bool plain = (modifiers & ~kLockKeys) == 0;
    if (rawChar == B_TAB && plain) {
        // Nothing to complete leaves the line as it is: a tab is never typed into it.
        window->CompleteInput(input);
        return B_SKIP_MESSAGE;
    }
    if ((rawChar == B_UP_ARROW || rawChar == B_DOWN_ARROW) && plain) {
        window->WalkHistory(input, rawChar == B_UP_ARROW);
        return B_SKIP_MESSAGE;
    }
    if (rawChar != B_ENTER)
        return B_DISPATCH_MESSAGE;
    std::string text(input->Text(), size_t(input->TextLength()));
    BMessage send(kMsgSend);
    send.AddString(kFieldChannel, window->Target());
    send.AddString(kFieldText, text);
    window->Connection().connection.SendMessage(&send);
    input->Delete(0, input->TextLength());
    window->RememberSent(std::move(text));
    return B_SKIP_MESSAGE;
}

filter_result KOrvellFilter::OutputKey(KOrvellWindow* window, int32 rawChar, uint32 modifiers,
                                       BHandler** target) {
    auto* input = dynamic_cast<BTextView*>(window->FindView(KOrvellView::kInputName));
    if (input == nullptr)
        return B_DISPATCH_MESSAGE;
    if (rawChar == B_TAB && (modifiers & ~kLockKeys) == 0) {
        input->MakeFocus(true);
        return B_SKIP_MESSAGE;
    }
    // Command keys stay with the output pane, so that Copy works on its selection.
    if ((modifiers & B_COMMAND_KEY) != 0)
        return B_DISPATCH_MESSAGE;
    input->MakeFocus(true);
    *target = input;
    return B_DISPATCH_MESSAGE;
}
