/*
 * Builds a small window from a text, an icon and up to three buttons, and hands the user's answer
 * to a thread waiting in another place. The constructor does the whole layout once, from the
 * measured text height down to the final window size. Go then shows the window and sleeps on a
 * shared outcome. A button message, Escape, the close box and the destructor all end in Finish,
 * where the first answer wins. Those answers come from the alert's own message handling, so the
 * thread that handles its messages must not be the one that calls Go.
 */
#include <interface/Alert.h>

#include <algorithm>
#include <cmath>

#include <app/AppDefs.h>
#include <interface/Button.h>
#include <interface/TextView.h>

#include "AlertIcon.h"
#include "DisplayProtocol.h"

namespace {

constexpr uint32 kButtonPressed = FourCC("_ABP");
constexpr float kWidth = 340;
constexpr float kMargin = 12;
constexpr float kIconSize = 32;
constexpr float kButtonHeight = 26;
constexpr float kButtonMinWidth = 75;
constexpr rgb_color kBackground = {232, 232, 232, 255};

} // namespace

// Held by shared pointer from both the alert and Go, so it outlives whichever ends first. An index
// of -1 means no answer yet.
struct BAlert::Outcome {
    std::mutex mutex;
    std::condition_variable done;
    int32 index = -1;
};

BAlert::BAlert(const char* title, const char* text, const char* button1, const char* button2,
               const char* button3, button_width width, alert_type type)
    : BWindow(BRect(0, 0, kWidth - 1, 100), title, B_MODAL_WINDOW_LOOK, B_MODAL_APP_WINDOW_FEEL,
              B_NOT_RESIZABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE),
      type_(type), outcome_(std::make_shared<Outcome>()) {
    const char* labels[3] = {button1, button2, button3};
    int32 count = 0;
    // Counting stops at the first null, so labels "OK", null, "Cancel" give one button.
    while (count < 3 && labels[count] != nullptr)
        count++;
    Layout(text, labels, count, width);
}

BAlert::~BAlert() {
    // An alert told to quit from outside, as every window is when the application ends,
    // answers its waiting caller as the close box would.
    Finish(std::max<int32>(buttonCount_ - 1, 0));
}

void BAlert::Layout(const char* text, const char* const* labels, int32 count, button_width width) {
    BView* back = new BView(Bounds(), "back", B_FOLLOW_ALL, B_WILL_DRAW);
    back->SetViewColor(kBackground);
    AddChild(back);

    float textLeft = kMargin;
    if (type_ != B_EMPTY_ALERT) {
        back->AddChild(new AlertIcon(
            BRect(kMargin, kMargin, kMargin + kIconSize - 1, kMargin + kIconSize - 1), type_));
        textLeft = kMargin * 2 + kIconSize;
    }
    // With an icon the text starts at 12 * 2 + 32 = 56 and is 340 - 56 - 12 = 272 wide; without
    // one it starts at 12 and is 316 wide.
    float textWidth = kWidth - textLeft - kMargin;
    BRect textFrame(textLeft, kMargin, textLeft + textWidth - 1, kMargin + 20);
    textView_ = new BTextView(textFrame, "_tv_", BRect(0, 0, textWidth - 1, 20),
                              B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
    textView_->SetViewColor(kBackground);
    textView_->MakeEditable(false);
    textView_->MakeSelectable(false);
    textView_->SetWordWrap(true);
    textView_->SetText(text != nullptr ? text : "");
    back->AddChild(textView_);
    // The height is only right once the width, the wrapping and the text are set. Text lower than
    // the icon counts as 32 high, so the buttons clear the icon: top is then 12 + 32 + 12 = 56 and
    // the window 56 + 26 + 12 = 94 high.
    float textHeight = std::ceil(textView_->TextHeight(0, textView_->CountLines() - 1));
    textView_->ResizeTo(textWidth - 1, std::max(textHeight, kIconSize) - 1);

    // Buttons, right-aligned, the last one the default.
    float top = kMargin + std::max(textHeight, kIconSize) + kMargin;
    // The widest label has to be known before any button is placed, hence two passes.
    float widest = kButtonMinWidth;
    std::vector<BButton*> buttons;
    for (int32 i = 0; i < count; i++) {
        BMessage* message = new BMessage(kButtonPressed);
        message->AddInt32("index", i);
        auto* button = new BButton(BRect(0, 0, kButtonMinWidth - 1, kButtonHeight - 1), labels[i],
                                   labels[i], message);
        widest = std::max(widest, button->PreferredWidth());
        buttons.push_back(button);
    }
    float right = kWidth - kMargin;
    // Placed from the right edge inwards: two buttons 75 wide start at 328 - 75 = 253 and, after a
    // gap of 6, at 247 - 75 = 172.
    for (int32 i = count - 1; i >= 0; i--) {
        float w = width == B_WIDTH_FROM_WIDEST
                      ? widest
                      : std::max(kButtonMinWidth, buttons[size_t(i)]->PreferredWidth());
        buttons[size_t(i)]->MoveTo(right - w, top);
        buttons[size_t(i)]->ResizeTo(w - 1, kButtonHeight - 1);
        right -= w + kMargin / 2;
        back->AddChild(buttons[size_t(i)]);
        buttons_[i] = buttons[size_t(i)];
    }
    buttonCount_ = count;
    if (count > 0) {
        buttons_[count - 1]->MakeDefault(true);
        buttons_[count - 1]->MakeFocus(true);
    }
    float height = top + kButtonHeight + kMargin;
    ResizeTo(kWidth - 1, height - 1);
    // Centred across the screen, a little above the middle.
    BRect screen = display_link().ScreenFrame();
    MoveTo(std::floor(screen.left + (screen.Width() - kWidth) / 2),
           std::floor(screen.top + (screen.Height() - height) / 3));
}

BButton* BAlert::ButtonAt(int32 index) const {
    return index >= 0 && index < buttonCount_ ? buttons_[index] : nullptr;
}

int32 BAlert::Go() {
    // This copy keeps the mutex and condition alive when the window is deleted during the wait.
    std::shared_ptr<Outcome> outcome = outcome_;
    Show();
    // From here on the alert may be gone; only the outcome is ours.
    std::unique_lock lock(outcome->mutex);
    // The condition is tested before sleeping, so an answer given before this line is not missed.
    outcome->done.wait(lock, [&] { return outcome->index >= 0; });
    return outcome->index;
}

// Later calls change nothing: after a press of button 0, the destructor's call with the last index
// is ignored.
void BAlert::Finish(int32 index) {
    {
        std::lock_guard lock(outcome_->mutex);
        if (outcome_->index >= 0)
            return;
        outcome_->index = index;
    }
    outcome_->done.notify_all();
}

void BAlert::DispatchMessage(BMessage* message, BHandler* handler) {
    // Caught before any handler sees the key. Without buttons Escape has no answer to give and is
    // dispatched as usual.
    if (message->what == B_KEY_DOWN && message->GetInt32("raw_char", 0) == B_ESCAPE &&
        buttonCount_ > 0) {
        Finish(0);
        Quit();
        return;
    }
    BWindow::DispatchMessage(message, handler);
}

void BAlert::MessageReceived(BMessage* message) {
    if (message->what == kButtonPressed) {
        // The answer is recorded before Quit, or the destructor could record the last button
        // instead.
        Finish(message->GetInt32("index", 0));
        Quit();
        return;
    }
    BWindow::MessageReceived(message);
}

bool BAlert::QuitRequested() {
    // The close box counts as the last button; an alert without buttons answers 0.
    Finish(std::max<int32>(buttonCount_ - 1, 0));
    return true;
}
