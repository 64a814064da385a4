#include "ui/KLabel.h"

#include <interface/Font.h>

#include "ui/KOrvellView.h"

KLabel::KLabel(BRect frame, const char* name, const std::string& text)
    : BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW), text_(text) {
    SetViewColor(KOrvellView::PanelColor());
}

void KLabel::Draw(BRect /*updateRect*/) {
    font_height height;
    BFont font;
    GetFont(&font);
    font.GetHeight(&height);
    // Centred on the height of the view, as the fields beside it are.
    const float baseline =
        (Bounds().Height() + 1 - (height.ascent + height.descent)) / 2 + height.ascent;
    SetHighColor(0, 0, 0);
    DrawString(text_.c_str(), BPoint(0, baseline));
}

void KLabel::SetText(const std::string& text) {
    text_ = text;
    Invalidate();
}
