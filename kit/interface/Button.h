// A push button that sends its message to its target when pressed.
#pragma once

#include <memory>
#include <string>

#include <app/Message.h>
#include <interface/View.h>

class BButton : public BView {
public:
    BButton(BRect frame, const char* name, const char* label, BMessage* message,
            uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
            uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BButton() override;

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void KeyDown(const char* bytes, int32 numBytes) override;

    // Sends a copy of the message to the target (the window when none is set).
    void Invoke();
    void SetTarget(BHandler* target) { target_ = target; }
    void SetLabel(const char* label);
    const char* Label() const { return label_.c_str(); }
    void MakeDefault(bool isDefault);
    bool IsDefault() const { return default_; }
    // The width that shows the whole label.
    float PreferredWidth() const;

private:
    std::string label_;
    std::unique_ptr<BMessage> message_;
    BHandler* target_ = nullptr;
    bool default_ = false;
    bool pressed_ = false;
    bool inside_ = false;
};
