/*
 * Turns a mouse press and release, or Enter or Space, into a message posted to a target. The mouse
 * methods keep the press state and ask for a redraw when the look may change, and Draw paints from
 * that state alone. Both ways of pressing end in Invoke.
 */
#include <interface/Button.h>

#include <algorithm>
#include <cmath>

#include <interface/Window.h>

namespace {

constexpr rgb_color kFace = {236, 236, 236, 255};
constexpr rgb_color kPressedFace = {196, 196, 196, 255};
constexpr rgb_color kEdge = {110, 110, 110, 255};
constexpr rgb_color kDefaultEdge = {50, 90, 170, 255};
constexpr rgb_color kLabel = {0, 0, 0, 255};
// Both sides together: a label 50.2 wide asks for 75.
constexpr float kPadding = 24;

} // namespace

BButton::BButton(BRect frame, const char* name, const char* label, BMessage* message,
                 uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), label_(label != nullptr ? label : ""),
      message_(message) {
    SetViewColor(B_TRANSPARENT_COLOR);
}

BButton::~BButton() = default;

float BButton::PreferredWidth() const {
    return std::ceil(StringWidth(label_.c_str()) + kPadding);
}

void BButton::SetLabel(const char* label) {
    AssertLocked();
    label_ = label != nullptr ? label : "";
    Invalidate();
}

void BButton::MakeDefault(bool isDefault) {
    AssertLocked();
    default_ = isDefault;
    Invalidate();
}

void BButton::Draw(BRect) {
    BRect b = Bounds();
    // The rounded corners leave pixels outside the face, and the view has no background colour of
    // its own, so the parent's colour fills them.
    if (Parent() != nullptr) {
        SetHighColor(Parent()->ViewColor());
        FillRect(b);
    }
    // A default button's face shrinks by 2 on each side to make room for the ring.
    BRect face = b.InsetByCopy(default_ ? 2 : 0, default_ ? 2 : 0);
    if (default_) {
        SetHighColor(kDefaultEdge);
        SetPenSize(2);
        StrokeRoundRect(b.InsetByCopy(0.5, 0.5), 4, 4);
        SetPenSize(1);
    }
    SetHighColor(pressed_ && inside_ ? kPressedFace : kFace);
    FillRoundRect(face, 3, 3);
    SetHighColor(kEdge);
    StrokeRoundRect(face, 3, 3);
    font_height h;
    GetFontHeight(&h);
    float width = StringWidth(label_.c_str());
    float x = std::floor((b.left + b.right + 1 - width) / 2);
    // Bounds are inclusive, hence the + 1: a button 26 high ends at 25 and its middle is 13.
    float y = std::floor((b.top + b.bottom + 1 + h.ascent - h.descent) / 2);
    SetHighColor(kLabel);
    DrawString(label_.c_str(), BPoint(x, y));
}

void BButton::MouseDown(BPoint where) {
    pressed_ = true;
    inside_ = Bounds().Contains(where);
    Invalidate();
}

void BButton::MouseMoved(BPoint where, uint32, const BMessage*) {
    // Moves without a press that began here change nothing.
    if (!pressed_)
        return;
    bool inside = Bounds().Contains(where);
    if (inside != inside_) {
        inside_ = inside;
        Invalidate();
    }
}

void BButton::MouseUp(BPoint where) {
    // Decided before the state is cleared. A release counts only if the press began on this button
    // and ends inside it.
    bool invoke = pressed_ && Bounds().Contains(where);
    pressed_ = false;
    inside_ = false;
    Invalidate();
    if (invoke)
        Invoke();
}

void BButton::KeyDown(const char* bytes, int32 numBytes) {
    if (numBytes == 1 && (bytes[0] == B_ENTER || bytes[0] == B_SPACE))
        Invoke();
}

void BButton::Invoke() {
    if (message_ == nullptr || Window() == nullptr)
        return;
    // The button keeps its own message, so it can be pressed again. Nothing is sent without a
    // message or outside a window, even when a target is set.
    BMessage copy(*message_);
    BHandler* target = target_ != nullptr ? target_ : Window();
    Window()->PostMessage(&copy, target);
}
