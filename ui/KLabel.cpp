/*
 * Draws text as lines in a block centred on the view's height. The lines are not stored: each draw
 * wraps the text again with the view's font and width, so a new text needs only a redraw.
 */
#include "ui/KLabel.h"

#include <interface/Font.h>
#include <interface/Utf8Walk.h>

#include "ui/KOrvellView.h"
#include "ui/WindowPlacement.h"

KLabel::KLabel(BRect frame, const char* name, const std::string& text)
    : BView(frame, name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW), text_(text) {
    SetViewColor(KOrvellView::PanelColor());
}

std::vector<std::string> KLabel::Wrapped(const std::string& text, float width, const BFont& font) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const char* line = text.data() + start;
        const int32 rest = int32(text.size() - start);
        int32 fits = 0;      // bytes of whole characters that fit
        int32 goodBreak = 0; // bytes up to and with the last '/' or space that fits
        for (Utf8Walk walk(line, rest); !walk.Done(); walk.Next()) {
            const int32 end = walk.Offset() + walk.Size();
            // The first character is taken even when too wide; with nothing taken, the outer loop
            // would never advance.
            if (fits > 0 && font.StringWidth(line, end) > width)
                break;
            fits = end;
            if (walk.Code() == U'/' || walk.Code() == U' ')
                goodBreak = end;
        }
        // A rest that fits is taken whole. If only "ab c" of "ab cd" fits, fits is 4 and goodBreak
        // 3, so "ab " is taken and "cd" starts the next line.
        const int32 taken = fits < rest && goodBreak > 0 ? goodBreak : fits;
        lines.emplace_back(line, size_t(taken));
        start += size_t(taken);
    }
    return lines;
}

std::vector<std::string> KLabel::Lines() const {
    BFont font;
    GetFont(&font);
    // A rectangle's width is one less than the pixels it covers. The first-run message, framed
    // kMessageWidth - 1 wide, thus wraps at the kMessageWidth its height was reckoned with.
    return Wrapped(text_, Bounds().Width() + 1, font);
}

void KLabel::Draw(BRect /*updateRect*/) {
    font_height height;
    BFont font;
    GetFont(&font);
    font.GetHeight(&height);
    const std::vector<std::string> lines = Lines();
    if (lines.empty())
        return;
    const float lineHeight = FontLineHeight(font);
    const float block = height.ascent + height.descent + float(lines.size() - 1) * lineHeight;
    // Centred on the height of the view, as the fields beside it are.
    float baseline = (Bounds().Height() + 1 - block) / 2 + height.ascent;
    SetHighColor(0, 0, 0);
    for (const std::string& line : lines) {
        DrawString(line.c_str(), BPoint(0, baseline));
        baseline += lineHeight;
    }
}

void KLabel::SetText(const std::string& text) {
    text_ = text;
    Invalidate();
}
