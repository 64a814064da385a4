// A small window with a text, buttons and an icon. Go() shows it and blocks the calling thread
// until a button is pressed, while every other window keeps working.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include <interface/Window.h>

enum alert_type {
    B_EMPTY_ALERT = 0,
    B_INFO_ALERT,
    B_IDEA_ALERT,
    B_WARNING_ALERT,
    B_STOP_ALERT,
};

enum button_width {
    B_WIDTH_AS_USUAL,
    B_WIDTH_FROM_WIDEST,
    B_WIDTH_FROM_LABEL,
};

class BButton;
class BTextView;

class BAlert : public BWindow {
public:
    // The last named button is the default one: Enter presses it, Escape presses the first.
    BAlert(const char* title, const char* text, const char* button1, const char* button2 = nullptr,
           const char* button3 = nullptr, button_width width = B_WIDTH_AS_USUAL,
           alert_type type = B_INFO_ALERT);
    ~BAlert() override;

    // Shows the alert, waits until a button is pressed and returns its index (0 for the first).
    // The alert is gone when it returns.
    int32 Go();

    void DispatchMessage(BMessage* message, BHandler* handler) override;
    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;
    BButton* ButtonAt(int32 index) const;
    BTextView* TextView() const { return textView_; }
    alert_type Type() const { return type_; }

private:
    struct Outcome;

    void Layout(const char* text, const char* const* labels, int32 count, button_width width);
    void Finish(int32 index);

    alert_type type_;
    BTextView* textView_ = nullptr;
    BButton* buttons_[3] = {};
    int32 buttonCount_ = 0;
    std::shared_ptr<Outcome> outcome_;
};
