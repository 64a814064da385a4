/*
 * Searches the output pane next to it for the text typed here. Enter runs Step, which selects the
 * match in the output pane; that selection is also the only record of where the next search
 * starts. The result goes through SetFound, which switches the label and its colour, and an edit
 * of the text sets it back.
 */
#include "ui/KFindField.h"

#include <algorithm>
#include <string>

#include <app/Message.h>
#include <interface/InterfaceDefs.h>
#include <interface/Window.h>

#include "config/Localized.h"
#include "ui/KOrvellView.h"

namespace {

// TRANSLATORS: the label in front of the find field of a chat window.
constexpr const char* kFindLabel = Translatable("Find:");
// TRANSLATORS: the same label when the text typed in the find field is nowhere in the window.
constexpr const char* kNotFoundLabel = Translatable("Not found:");
// Between the label and the text.
constexpr float kLabelGap = 6;

} // namespace

KFindField::KFindField(BRect frame, const BFont& font, rgb_color text, rgb_color background)
    : BTextView(frame, kName, BRect(0, 1, frame.Width() - 1, frame.Height() - 1), &font, &text,
                B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM,
                B_WILL_DRAW | B_PULSE_NEEDED | B_FRAME_EVENTS) {
    SetViewColor(background);
    SetStylable(false);
    MakeSelectable(true);
    MakeEditable(true);
    SetDoesUndo(true);
    SetWordWrap(false);
    SetMaxBytes(KOrvellView::kInputMaxBytes);
    MakeResizable(true, nullptr);
    // Line feed, carriage return and tab are refused, which keeps the text on one line.
    for (uint32 character : {0x0Au, 0x0Du, 0x09u})
        DisallowChar(character);
    FitLabel();
}

KFindField::~KFindField() = default;

const char* KFindField::Label() const {
    return Localized(found_ ? kFindLabel : kNotFoundLabel);
}

// Moves the text to the right to leave room for the label that Draw paints. With a longer label 60
// wide, the text starts at 4 + 60 + 6 = 70.
void KFindField::FitLabel() {
    BFont font;
    GetFontAndColor(0, &font);
    // Room for the longer of the two labels, so that the text does not move between them.
    float label = std::max(font.StringWidth(Localized(kFindLabel)),
                           font.StringWidth(Localized(kNotFoundLabel)));
    BView::SetFont(&font); // the label's
    BRect text = TextRect();
    text.left = 4 + label + kLabelGap;
    text.right = Bounds().right - 1;
    SetTextRect(text);
}

void KFindField::Draw(BRect updateRect) {
    BTextView::Draw(updateRect);
    BFont font;
    rgb_color color;
    GetFontAndColor(0, &font, &color);
    font_height height;
    font.GetHeight(&height);
    SetHighColor(found_ ? color : make_color(192, 0, 0));
    SetLowColor(ViewColor());
    // The text's own top and ascent give the baseline, so the label lines up with the typed line.
    DrawString(Label(), BPoint(4, TextRect().top + height.ascent));
}

BTextView* KFindField::Output() const {
    BView* parent = Parent();
    return parent != nullptr ? dynamic_cast<BTextView*>(parent->FindView(KOrvellView::kOutputName))
                             : nullptr;
}

void KFindField::SetFound(bool found) {
    if (found == found_)
        return;
    found_ = found;
    Invalidate();
}

// An empty needle or a missing output pane returns early and leaves the label as it was.
bool KFindField::Step(bool backward) {
    BTextView* output = Output();
    std::string needle(Text(), size_t(TextLength()));
    if (output == nullptr || needle.empty())
        return false;
    // From the match shown, else from the end (up) or the start (down).
    int32 start = 0;
    int32 finish = 0;
    output->GetSelection(&start, &finish);
    bool shown = start != finish;
    // With a match shown at 10, a downward search starts at 11, so it cannot find the same one
    // again; an upward search starts at 10.
    int32 from = backward ? (shown ? start : output->TextLength()) : (shown ? start + 1 : 0);
    int32 at = output->FindText(needle, from, !backward);
    // Nothing further that way, so the search wraps round once from the opposite end; a sole match
    // can be found again like this.
    if (at < 0)
        at = output->FindText(needle, backward ? output->TextLength() : 0, !backward);
    SetFound(at >= 0);
    if (at < 0)
        return false;
    // Offsets are in bytes: a 3-byte needle found at 10 selects 10 to 13.
    output->Select(at, at + int32(needle.size()));
    output->ScrollToOffset(at);
    return true;
}

void KFindField::KeyDown(const char* bytes, int32 numBytes) {
    uint32 raw = numBytes > 0 ? uint8(bytes[0]) : 0;
    uint32 mods = modifiers();
    // The message being handled gives the key and modifiers as they were when it was sent; without
    // one, or without these fields, the byte and the current modifiers serve.
    if (BMessage* message = Window() != nullptr ? Window()->CurrentMessage() : nullptr) {
        raw = uint32(message->GetInt32("raw_char", int32(raw)));
        mods = uint32(message->GetInt32("modifiers", int32(mods)));
    }
    if (raw == B_ENTER) {
        // Plain Enter searches upwards, Shift+Enter downwards.
        Step((mods & B_SHIFT_KEY) == 0);
        return;
    }
    if (raw == B_ESCAPE) {
        if (auto* view = dynamic_cast<KOrvellView*>(Parent()))
            view->ShowFind(false);
        return;
    }
    BTextView::KeyDown(bytes, numBytes);
}

// Changed text has not been searched for yet, so a "not found" label no longer applies; DeleteText
// does the same.
void KFindField::InsertText(const char* text, int32 length, int32 offset,
                            const text_run_array* runs) {
    BTextView::InsertText(text, length, offset, runs);
    SetFound(true);
}

void KFindField::DeleteText(int32 fromOffset, int32 toOffset) {
    BTextView::DeleteText(fromOffset, toOffset);
    SetFound(true);
}
