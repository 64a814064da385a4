/*
 * Paints a tick box from value_ and the focus state. A click anywhere in the view and a lone space
 * both go through SetValue, which stores the state and invalidates the view so that a later Draw
 * shows it.
 */
#include "ui/KCheckBox.h"

#include <interface/Font.h>

#include "ui/KOrvellView.h"

namespace {

constexpr float kBoxSize = 12;
constexpr float kLabelGap = 6;

} // namespace

KCheckBox::KCheckBox(BRect frame, const char* name, const std::string& label)
    : BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW | B_NAVIGABLE), label_(label) {
    SetViewColor(KOrvellView::PanelColor());
}

void KCheckBox::Draw(BRect /*updateRect*/) {
    // Height() is one less than the number of pixel rows: in a view 20 rows high it is 19, so top
    // is 4 and the box covers rows 4 to 15.
    const float top = (Bounds().Height() + 1 - kBoxSize) / 2;
    const BRect box(1, top, kBoxSize, top + kBoxSize - 1);
    SetHighColor(255, 255, 255);
    FillRect(box);
    SetHighColor(IsFocus() ? make_color(0, 0, 229) : make_color(96, 96, 96));
    StrokeRect(box);
    if (value_) {
        SetHighColor(0, 0, 0);
        // The pen size stays with the view, so it goes back to 1 or the next frame would be
        // stroked thicker.
        SetPenSize(2);
        StrokeLine(BPoint(box.left + 3, box.top + 6), BPoint(box.left + 5, box.bottom - 3));
        StrokeLine(BPoint(box.left + 5, box.bottom - 3), BPoint(box.right - 2, box.top + 3));
        SetPenSize(1);
    }
    font_height height;
    BFont font;
    GetFont(&font);
    font.GetHeight(&height);
    const float baseline =
        (Bounds().Height() + 1 - (height.ascent + height.descent)) / 2 + height.ascent;
    SetHighColor(0, 0, 0);
    DrawString(label_.c_str(), BPoint(box.right + kLabelGap, baseline));
}

void KCheckBox::MouseDown(BPoint /*where*/) {
    MakeFocus(true);
    SetValue(!value_);
}

void KCheckBox::KeyDown(const char* bytes, int32 numBytes) {
    if (numBytes == 1 && bytes[0] == ' ')
        SetValue(!value_);
    else
        BView::KeyDown(bytes, numBytes);
}

void KCheckBox::SetValue(bool value) {
    value_ = value;
    Invalidate();
}
