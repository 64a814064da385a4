/*
 * Implements an editable, styled text view on top of a text store, a line layout and a single undo
 * step. User edits go through ReplaceRange, which records the undo step and then calls DeleteText
 * and InsertText; those change the store and report to TextChanged, which updates the layout,
 * repaints and scrolls. Layout heights may be estimates for a while, so visible lines are measured
 * before use and the rest is wrapped in slices posted to the window. Changes that move lines take
 * a scroll anchor beforehand and restore it afterwards, so the reader's place is kept.
 */
#include <interface/TextView.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <app/AppDefs.h>
#include <app/Application.h>
#include <app/MessageRunner.h>
#include <interface/ScrollBar.h>
#include <interface/Window.h>
#include <kernel/OS.h>

#include "DisplayProtocol.h"
#include "LinkFinder.h"
#include "TextLayout.h"
#include "TextStore.h"
#include "TextUndo.h"
#include "Utf8Walk.h"
#include "WindowCanvas.h"

namespace {

// How much of the text fits in `room` bytes without cutting a character in two.
int32 WholeCharactersIn(const char* text, int32 length, int32 room) {
    if (length <= room)
        return length;
    // Room can be negative when the text is already over the limit; it then counts as none.
    int32 fit = std::max<int32>(room, 0);
    // text[fit] is the first byte left out. If it continues a character, that character began
    // before the cut and is dropped whole: for "aé", three bytes, with room for 2, fit goes from 2
    // to 1.
    while (fit > 0 && Utf8Walk::IsContinuation(uint8(text[fit])))
        fit--;
    return fit;
}

// The first colour is used while the view has the focus in an active window, the second otherwise;
// a colour given to SetSelectionColor replaces both.
constexpr rgb_color kSelectionActive = {181, 206, 245, 255};
constexpr rgb_color kSelectionInactive = {214, 214, 214, 255};
// How many lines a notch of the wheel scrolls when the desktop does not say.
constexpr float kWheelLines = 3;
// The mark of more text below: a bar along the bottom of the view and an arrow at its right.
constexpr float kMoreBelowBar = 3;
constexpr float kMoreBelowArrow = 12;
constexpr rgb_color kMoreBelowColor = {52, 101, 164, 255};
// The most text around the caret handed to the input method.
constexpr int32 kSurroundingLimit = 1024;
// The caret turns on or off every half second, and stays lit once it has blinked for ten
// seconds after the last key or caret move (as GTK's text fields do), an even count of turns.
constexpr bigtime_t kBlinkInterval = 500000;
constexpr int32 kBlinkTurns = 20;
constexpr uint32 kBlinkMessage = FourCC("_TCB");
// Wraps the rest of a long text again after a change of width or font, a slice at a time.
constexpr uint32 kRelayoutMessage = FourCC("_TRL");
// A larger slice finishes sooner but keeps the window's thread from handling other messages for
// longer, as a slice runs to its end within one message.
constexpr size_t kRelayoutSlice = 20000;

// Decides where words end for double clicks and for word-wise moves and deletions. In ASCII only
// letters, digits and the underscore count. Above it three gaps are left out, U+3000, U+3001 to
// U+303F and U+FF01 to U+FF0F, so an accented letter and a Han character both count.
bool IsWordCharacter(char32_t c) {
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '_';
    // Beyond ASCII everything but spaces and CJK punctuation is part of a word.
    return c != 0x3000 && !(c >= 0x3001 && c <= 0x303F) && !(c >= 0xFF01 && c <= 0xFF0F);
}

// The style comes in by value, so the table entry it was copied from stays as it is. Only the
// parts named by mode are taken from the font; a null font or colour leaves that part alone.
TextStyle Merge(TextStyle style, const BFont* font, uint32 mode, const rgb_color* color) {
    if (font != nullptr) {
        if (mode & B_FONT_FAMILY_AND_STYLE)
            style.font.SetFamilyAndStyle(font->Family().c_str(), font->Style().c_str());
        if (mode & B_FONT_SIZE)
            style.font.SetSize(font->Size());
    }
    if (color != nullptr)
        style.color = *color;
    return style;
}

} // namespace

BTextView::BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode,
                     uint32 flags)
    : BView(frame, name, resizingMode, flags) {
    Init(textRect, nullptr, nullptr);
}

BTextView::BTextView(BRect frame, const char* name, BRect textRect, const BFont* initialFont,
                     const rgb_color* initialColor, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags) {
    Init(textRect, initialFont, initialColor);
}

// Defined here, where the types owned through the pointers are complete, as deleting them
// requires.
BTextView::~BTextView() = default;

// The order matters: the layout is built over the store, so the store and its default style come
// first. The default style is what an empty text reports and what its first typed characters take.
void BTextView::Init(BRect textRect, const BFont* font, const rgb_color* color) {
    store_ = std::make_unique<TextStore>();
    undo_ = std::make_unique<TextUndo>();
    BFont initial = font != nullptr ? *font : BFont();
    BView::SetFont(&initial);
    TextStyle style{initial, color != nullptr ? *color : HighColor()};
    store_->SetDefaultStyle(store_->StyleIndex(style));
    textRect_ = textRect;
    layout_ = std::make_unique<TextLayout>(*store_);
    layout_->SetWidth(textRect.Width());
    // A tab is as wide as four spaces in the initial font until SetTabWidth is called; a later
    // change of font does not alter it.
    tabWidth_ = initial.StringWidth("    ");
    layout_->SetTabWidth(tabWidth_);
}

// Attaching and drawing.

void BTextView::AttachedToWindow() {
    // Set before RestartBlinking, which starts the timer only in an active window.
    active_ = Window()->IsActive();
    UpdateScrollBar();
    RestartBlinking();
}

void BTextView::DetachedFromWindow() {
    tracking_ = false;
    // The posted message may no longer arrive. If the flag stayed set, ScheduleRelayout would
    // return at once in the next window and the remaining text would not be wrapped.
    relayoutPosted_ = false;
    blinker_.reset();
}

// The margins count as content, so scrolling to the end shows the lower one too. With a bounds
// height of 199, a text rectangle from 5 to 194 and 400 of lines, the result is 5 + 400 + 5 = 410.
float BTextView::ContentHeight() const {
    float bottomInset = std::max(0.0f, Bounds().Height() - textRect_.bottom);
    return std::max(0.0f, textRect_.top) + layout_->Height() + bottomInset;
}

// Paints from back to front: selection, text and link underlines line by line, then the mark for
// more text, the caret and the overlay. Only paragraphs and lines that touch the update rectangle
// are drawn.
void BTextView::Draw(BRect update) {
    WindowCanvas* canvas = Canvas();
    if (canvas == nullptr)
        return;
    // Lines on screen are measured before they are drawn; if that moved any, the whole view
    // is drawn again next.
    if (layout_->HasStale() && FreshenVisible())
        Invalidate();
    // The layout counts from the top of the text, the view from its own origin; textRect_.top is
    // the difference.
    float y0 = update.top - textRect_.top;
    float y1 = update.bottom - textRect_.top;
    bool focused = IsFocus() && active_;
    rgb_color selectionColor = hasSelectionColor_ ? selectionColor_
                               : focused          ? kSelectionActive
                                                  : kSelectionInactive;
    std::vector<LinkFinder::Link> links;
    bool showSelection = selStart_ != selEnd_ && (selectable_ || editable_);
    for (size_t p = layout_->ParagraphAtY(std::max(0.0f, y0)); p < layout_->CountParagraphs();
         p++) {
        // Paragraphs are stacked downwards, so nothing after this one can reach the update area.
        if (layout_->ParagraphTop(p) > y1)
            break;
        TextLayout::Paragraph para = layout_->Layout(p);
        links.clear();
        if (detectsLinks_)
            LinkFinder::Find(para.text, &links);
        for (const TextLayout::Line& line : para.lines) {
            float top = textRect_.top + para.top + line.top;
            if (top > update.bottom || top + line.height < update.top)
                continue;
            int32 lineFrom = para.start + line.start;
            int32 lineTo = para.start + line.end;
            if (showSelection && selStart_ < lineTo && selEnd_ > lineFrom) {
                float x0 = layout_->XOf(para, line, std::max(selStart_, lineFrom) - para.start);
                // When the selection runs on past a wrapped line, the highlight fills the text
                // rectangle's width instead of stopping at the last glyph.
                float x1 = selEnd_ >= lineTo && &line != &para.lines.back()
                               ? std::max(line.width, textRect_.Width())
                               : layout_->XOf(para, line, std::min(selEnd_, lineTo) - para.start);
                // A selected newline has no glyph, so the highlight is made 4 wider at the
                // paragraph's last line. This also makes a selected empty line visible.
                if (selEnd_ >= lineTo && para.text.size() > 0 && para.text.back() == '\n' &&
                    &line == &para.lines.back())
                    x1 = x1 + 4;
                // Rectangles include their right and bottom edges, hence the - 1; without it,
                // neighbouring lines would overlap by a pixel.
                canvas->FillRect(
                    BRect(textRect_.left + x0, top, textRect_.left + x1 - 1, top + line.height - 1),
                    selectionColor);
            }
            for (const TextLayout::Piece& piece : layout_->Pieces(para, line)) {
                if (!piece.visible)
                    continue;
                const TextStyle& style = store_->Style(piece.style);
                canvas->DrawText(style.font, style.color, para.text.data() + piece.start,
                                 piece.end - piece.start,
                                 BPoint(textRect_.left + piece.x, top + line.ascent));
            }
            for (const LinkFinder::Link& link : links) {
                // A link may wrap over several lines; each line underlines only its own share, in
                // the colour of the text where that share begins.
                int32 from = std::max(link.start, line.start);
                int32 to = std::min(link.end, line.end);
                if (from >= to)
                    continue;
                float x0 = textRect_.left + layout_->XOf(para, line, from);
                float x1 = textRect_.left + layout_->XOf(para, line, to);
                float y = std::floor(top + line.ascent + 2);
                canvas->FillRect(BRect(x0, y, x1 - 1, y),
                                 store_->Style(store_->StyleAt(para.start + from)).color);
            }
        }
    }
    if (moreBelow_)
        DrawMoreBelow(canvas);
    if (CaretShown()) {
        BRect caret = CaretRect();
        // The caret takes the colour of the character before it, or of the first one at the start
        // of the text.
        const TextStyle& style =
            store_->Style(selStart_ > 0 ? store_->StyleAt(selStart_ - 1) : store_->StyleAt(0));
        canvas->FillRect(caret, style.color);
    }
    DrawOverlay(update);
}

bool BTextView::CaretShown() const {
    return editable_ && caretOn_ && active_ && IsFocus() && selStart_ == selEnd_;
}

// Left and right are equal, which makes a bar one pixel wide. The height is kept at 1 or more.
BRect BTextView::CaretRect() const {
    float height = 0;
    BPoint p = PointAt(selEnd_, &height);
    float x = std::floor(p.x);
    return BRect(x, p.y, x, p.y + std::max(height, 1.0f) - 1);
}

void BTextView::FrameResized(float, float) {
    // atEnd_ still holds what was noted at the last scroll, so a view that showed its end before
    // the resize is recognised below. ScrollTo limits the target, so the full content height
    // simply means the end.
    UpdateScrollBar();
    // Keep the scrolling inside the text, and a log that showed its end showing it.
    if (followsEnd_ && atEnd_)
        ScrollTo(BPoint(0, ContentHeight()));
    else
        ScrollTo(Bounds().LeftTop());
}

// The selection is repainted because its colour depends on active_, and the caret because it is
// hidden in an inactive window.
void BTextView::WindowActivated(bool active) {
    active_ = active;
    RestartBlinking();
    if (selStart_ != selEnd_)
        InvalidateRange(selStart_, selEnd_);
    InvalidateCaret();
}

void BTextView::MakeFocus(bool focus) {
    bool was = IsFocus();
    BView::MakeFocus(focus);
    // The base class may refuse or already have the requested state; only a real change needs the
    // repainting below.
    if (was == IsFocus())
        return;
    if (Window() != nullptr)
        active_ = Window()->IsActive();
    RestartBlinking();
    if (selStart_ != selEnd_)
        InvalidateRange(selStart_, selEnd_);
    InvalidateCaret();
}

void BTextView::Pulse() {
    // While the button is held outside the view, the text keeps scrolling towards the pointer.
    if (tracking_ && !Bounds().Contains(lastPointer_)) {
        AutoScroll(lastPointer_);
        SelectForClicks(OffsetAt(lastPointer_), trackClicks_, true);
    }
}

// Called after anything that moves the caret or changes whether it may show. The caret is lit at
// once, so that it can be seen while moving, and the timer runs only when there is an empty
// selection in an editable, focused view of an active window.
void BTextView::RestartBlinking() {
    caretOn_ = true;
    if (Window() == nullptr || !editable_ || !active_ || !IsFocus() || selStart_ != selEnd_) {
        blinker_.reset();
        return;
    }
    blinksLeft_ = kBlinkTurns;
    if (blinker_ != nullptr) {
        // The next turn an interval from now, and the full count again.
        blinker_->SetCount(kBlinkTurns);
        blinker_->SetInterval(kBlinkInterval);
        return;
    }
    blinker_ = std::make_unique<BMessageRunner>(BMessenger(this, Window()), BMessage(kBlinkMessage),
                                                kBlinkInterval, kBlinkTurns);
}

void BTextView::BlinkCaret() {
    if (blinker_ == nullptr)
        return; // a turn sent before the blinking stopped
    blinksLeft_ = std::max<int32>(blinksLeft_ - 1, 0);
    // Starting lit with 20 turns left, the caret goes dark on the first turn, and the twentieth
    // brings the count to 0 and lights it. Testing for 0 also keeps it lit if a late turn arrives
    // after that.
    caretOn_ = blinksLeft_ == 0 || !caretOn_;
    InvalidateCaret();
}

void BTextView::InvalidateCaret() {
    BRect caret = CaretRect();
    // One pixel more on both sides, so that no edge of the thin bar is left behind.
    caret.InsetBy(-1, 0);
    Invalidate(caret);
}

// Repaints whole rows from the upper line to the lower one across the full width, since a
// selection may cover every line between them entirely.
void BTextView::InvalidateRange(int32 start, int32 finish) {
    if (Window() == nullptr)
        return;
    float h0 = 0;
    float h1 = 0;
    BPoint a = PointAt(start, &h0);
    BPoint b = PointAt(finish, &h1);
    BRect bounds = Bounds();
    Invalidate(BRect(bounds.left, std::min(a.y, b.y), bounds.right, std::max(a.y + h0, b.y + h1)));
}

// Gives one rectangle for each wrapped line that the range touches, in view coordinates. An empty
// or reversed range gives none.
std::vector<BRect> BTextView::RangeRects(int32 start, int32 finish) const {
    std::vector<BRect> rects;
    if (start >= finish)
        return rects;
    for (size_t p = layout_->ParagraphAt(start); p < layout_->CountParagraphs(); p++) {
        if (layout_->ParagraphStart(p) >= finish)
            break;
        TextLayout::Paragraph para = layout_->Layout(p);
        for (const TextLayout::Line& line : para.lines) {
            int32 from = std::max(start, para.start + line.start);
            int32 to = std::min(finish, para.start + line.end);
            if (from >= to)
                continue;
            float x0 = layout_->XOf(para, line, from - para.start);
            float x1 = layout_->XOf(para, line, to - para.start);
            float top = textRect_.top + para.top + line.top;
            rects.push_back(
                BRect(textRect_.left + x0, top, textRect_.left + x1 - 1, top + line.height - 1));
        }
    }
    return rects;
}

// Text.

void BTextView::SetText(const char* text, const text_run_array* runs) {
    SetText(text, text != nullptr ? int32(std::strlen(text)) : 0, runs);
}

void BTextView::SetText(const char* text, int32 length, const text_run_array* runs) {
    AssertLocked();
    // DeleteText and InsertText leave the selection fields alone, so these may point past the text
    // until SetSelection below puts them at 0.
    DeleteText(0, TextLength());
    if (text != nullptr && length > 0)
        InsertText(text, WholeCharactersIn(text, length, maxBytes_), 0, runs);
    // The recorded offsets belong to the former text and would restore bytes in the wrong place.
    undo_->kind = TextUndo::Kind::None;
    SetSelection(0, 0, false);
    ScrollTo(0, 0);
}

void BTextView::Insert(const char* text, const text_run_array* runs) {
    Insert(text, text != nullptr ? int32(std::strlen(text)) : 0, runs);
}

// Inserts at the start of the selection without replacing it; the selected text moves along behind
// the new bytes.
void BTextView::Insert(const char* text, int32 length, const text_run_array* runs) {
    Insert(selStart_, text, length, runs);
}

void BTextView::Insert(int32 offset, const char* text, int32 length, const text_run_array* runs) {
    AssertLocked();
    if (text == nullptr || length <= 0)
        return;
    offset = std::clamp(offset, 0, TextLength());
    // An offset inside a character moves back to its first byte, so that the insertion cannot tear
    // it apart.
    while (offset > 0 && offset < TextLength() && Utf8Walk::IsContinuation(store_->ByteAt(offset)))
        offset--;
    length = WholeCharactersIn(text, length, maxBytes_ - TextLength());
    if (length == 0)
        return;
    int32 start = selStart_;
    int32 finish = selEnd_;
    InsertText(text, length, offset, runs);
    // An offset equal to the insertion point moves as well, which leaves a caret there after the
    // new text. With the caret at 5, inserting 3 bytes at 5 puts it at 8.
    if (start >= offset)
        start += length;
    if (finish >= offset)
        finish += length;
    if (start != selStart_ || finish != selEnd_) {
        selStart_ = start;
        selEnd_ = finish;
        anchor_ = start;
    }
}

void BTextView::InsertText(const char* text, int32 length, int32 offset,
                           const text_run_array* runs) {
    if (length <= 0)
        return;
    uint16 style;
    // The first case that applies decides the style: the default for a view with one style, the
    // first run given, the style chosen for the caret if the text goes in there, or the style of
    // the character before.
    if (!stylable_)
        style = store_->DefaultStyle();
    else if (runs != nullptr && runs->count > 0)
        style = StyleFor(runs->runs[0].font, runs->runs[0].color);
    else if (nullStyle_ >= 0 && offset == selStart_)
        style = uint16(nullStyle_);
    else
        style = offset > 0 ? store_->StyleAt(offset - 1) : store_->StyleAt(0);
    // All the bytes go in with the first run's style, and later runs are laid over it. For 8 bytes
    // with runs at 0 and 5, the second pass restyles only the last 3.
    store_->Insert(offset, text, length, style);
    if (stylable_ && runs != nullptr) {
        for (int32 i = 1; i < runs->count; i++) {
            int32 from = std::clamp(runs->runs[i].offset, 0, length);
            int32 to =
                i + 1 < runs->count ? std::clamp(runs->runs[i + 1].offset, from, length) : length;
            store_->SetStyle(offset + from, offset + to,
                             StyleFor(runs->runs[i].font, runs->runs[i].color));
        }
    }
    // Reported once the styles are final, because the layout measures with them.
    TextChanged(offset, offset, offset + length);
}

// Changes text and layout only. Callers must correct the selection and record the undo step
// themselves.
void BTextView::DeleteText(int32 fromOffset, int32 toOffset) {
    fromOffset = std::clamp(fromOffset, 0, TextLength());
    toOffset = std::clamp(toOffset, fromOffset, TextLength());
    if (fromOffset == toOffset)
        return;
    store_->Erase(fromOffset, toOffset);
    TextChanged(fromOffset, toOffset, fromOffset);
}

// The bytes in [start, oldEnd) have been replaced by those in [start, newEnd), and the store
// already holds the result. The layout does not know it yet, so its old height, paragraph count
// and scroll anchor have to be read before it is told.
void BTextView::TextChanged(int32 start, int32 oldEnd, int32 newEnd) {
    textCopyValid_ = false;
    float heightBefore = layout_->Height();
    size_t countBefore = layout_->CountParagraphs();
    size_t p = layout_->ParagraphAt(start);
    // Text above the changed paragraph does not move, so repainting can begin at this paragraph's
    // top.
    float top = textRect_.top + layout_->ParagraphTop(p);
    ScrollAnchor anchor{};
    int32 anchorStart = 0;
    if (followsEnd_) {
        anchor = AnchorNow();
        anchorStart = layout_->ParagraphStart(anchor.paragraph);
    }
    layout_->TextChanged(start, oldEnd, newEnd);
    // Whole paragraphs changed above the view: the same lines stay on screen, not redrawn.
    if (followsEnd_ && KeepAboveChange(anchor, anchorStart, start, oldEnd, countBefore))
        return;
    if (Window() == nullptr) {
        if (followsEnd_ && atEnd_)
            ScrollTo(BPoint(0, ContentHeight()));
        return;
    }
    BRect bounds = Bounds();
    float bottom;
    // Equal height and paragraph count mean that nothing below has moved, and the one paragraph is
    // enough to repaint. Otherwise everything down to the bottom is repainted, measured by the
    // taller of the two heights so that vacated lines are cleared.
    if (layout_->Height() == heightBefore && layout_->CountParagraphs() == countBefore) {
        p = layout_->ParagraphAt(start);
        bottom = textRect_.top + layout_->ParagraphTop(p) + layout_->ParagraphHeight(p);
    } else {
        bottom = std::max(bounds.bottom, textRect_.top + std::max(heightBefore, layout_->Height()));
    }
    // Lines below the visible part are left alone: nothing there is on screen.
    if (top <= bounds.bottom)
        Invalidate(BRect(bounds.left, top, bounds.right, std::min(bottom, bounds.bottom)));
    UpdateScrollBar();
    if (!followsEnd_)
        return;
    // A view at its end follows the new text. One scrolled up stays where it is, and added text
    // turns on the mark; a pure deletion does not.
    if (atEnd_) {
        ScrollTo(BPoint(0, ContentHeight()));
    } else if (newEnd > start && !moreBelow_) {
        moreBelow_ = true;
        Invalidate(MoreBelowRect());
    }
}

bool BTextView::KeepAboveChange(const ScrollAnchor& anchor, int32 anchorStart, int32 start,
                                int32 oldEnd, size_t countBefore) {
    // Only a change that began before the first paragraph on screen and ended at its start at
    // the latest, while scrolled.
    if (Bounds().top <= 0 || start >= anchorStart || oldEnd > anchorStart ||
        anchor.paragraph >= countBefore)
        return false;
    // Only text above the anchor changed, so its paragraph moves by the change in count. If the
    // first ten of 100 paragraphs are deleted, paragraph 50 becomes 40. Signed numbers are needed,
    // as the difference is often negative.
    long shifted = long(anchor.paragraph) + long(layout_->CountParagraphs()) - long(countBefore);
    if (shifted < 0)
        return false;
    ScrollAnchor moved = anchor;
    moved.paragraph = size_t(shifted);
    RestoreAnchor(moved);
    UpdateScrollBar();
    return true;
}

void BTextView::Delete() {
    Delete(selStart_, selEnd_);
}

// Deletes without recording an undo step, and carries the selection and the anchor along.
void BTextView::Delete(int32 start, int32 finish) {
    AssertLocked();
    start = std::clamp(start, 0, TextLength());
    finish = std::clamp(finish, start, TextLength());
    if (start == finish)
        return;
    DeleteText(start, finish);
    // After deleting [10, 20), offset 25 becomes 15, while 14 and 20 both become 10. Offsets up to
    // start do not change.
    auto adjust = [&](int32 at) {
        if (at >= finish)
            return at - (finish - start);
        return at > start ? start : at;
    };
    selStart_ = adjust(selStart_);
    selEnd_ = adjust(selEnd_);
    anchor_ = adjust(anchor_);
}

// Works even when the view is not editable, unlike Cut, and leaves the clipboard alone.
void BTextView::Clear() {
    AssertLocked();
    if (selStart_ == selEnd_)
        return;
    ReplaceRange(selStart_, selEnd_, nullptr, 0, nullptr, true, false, TextUndo::Kind::Clear);
}

// The whole text is copied on the first call after a change and the copy is reused until the next
// one. The returned pointer is good until Text() is called again after a change.
const char* BTextView::Text() const {
    if (!textCopyValid_) {
        textCopy_ = store_->Substring(0, store_->Length());
        textCopyValid_ = true;
    }
    return textCopy_.c_str();
}

int32 BTextView::TextLength() const {
    return store_->Length();
}

void BTextView::GetText(int32 offset, int32 length, char* buffer) const {
    if (buffer == nullptr || length < 0)
        return;
    offset = std::clamp(offset, 0, TextLength());
    // Cut to what the text holds. The buffer needs room for one byte more than length, for the
    // terminating zero.
    length = std::min(length, TextLength() - offset);
    store_->Copy(offset, length, buffer);
    buffer[length] = '\0';
}

uint8 BTextView::ByteAt(int32 offset) const {
    return store_->ByteAt(offset);
}

// Editing steps.

void BTextView::ReplaceRange(int32 start, int32 finish, const char* text, int32 length,
                             const text_run_array* runs, bool recordUndo, bool mergeUndo,
                             TextEditKind kind) {
    // The undo step is recorded first, because the removed bytes and their runs can only be read
    // while they are still in the store.
    if (recordUndo && doesUndo_) {
        TextUndo& u = *undo_;
        // Edits join into one step only while both are typing. With a step at offset 5 and 3 bytes
        // inserted, a character typed at 8 makes it 4, and a backspace over [7, 8) makes it 2
        // instead.
        bool merges =
            mergeUndo && u.kind == TextUndo::Kind::Typing && kind == TextUndo::Kind::Typing;
        if (merges && start == finish && start == u.offset + u.insertedLength) {
            u.insertedLength += length;
        } else if (merges && length == 0 && finish == u.offset + u.insertedLength &&
                   start >= u.offset) {
            // Backspace over what was typed.
            u.insertedLength -= finish - start;
        } else if (merges && length == 0 && finish == u.offset && u.insertedLength == 0) {
            // Backspace before it: the removed text grows at the front.
            TextUndo grown = u;
            // If "cd" was removed at 2 and a backspace now takes the "b" at 1, the step becomes
            // "bcd" at 1. The older runs move up by the length put in front, so that all offsets
            // are again relative to the new start.
            std::vector<TextStore::Run> runsBefore = store_->RunsIn(start, finish);
            for (auto& r : runsBefore)
                r.offset -= start;
            for (auto& r : grown.removedRuns)
                r.offset += finish - start;
            runsBefore.insert(runsBefore.end(), grown.removedRuns.begin(), grown.removedRuns.end());
            grown.removed = store_->Substring(start, finish) + grown.removed;
            grown.removedRuns = runsBefore;
            grown.offset = start;
            u = grown;
        } else {
            // An edit that cannot join replaces the earlier step; only one is kept.
            u.kind = kind;
            u.offset = start;
            u.removed = store_->Substring(start, finish);
            u.removedRuns = store_->RunsIn(start, finish);
            for (auto& r : u.removedRuns)
                r.offset -= start;
            u.insertedLength = length;
        }
    }
    // Chosen before the deletion: at offset 0 the style comes from the first byte being replaced,
    // which is gone afterwards. A value of -1 means that no style is needed or that the given runs
    // decide.
    int32 style = -1;
    if (runs == nullptr && stylable_ && length > 0) {
        style = nullStyle_ >= 0 ? nullStyle_
                                : (start > 0 ? store_->StyleAt(start - 1) : store_->StyleAt(0));
    }
    DeleteText(start, finish);
    if (length > 0) {
        int32 keep = nullStyle_;
        // nullStyle_ serves to hand the style to InsertText, which uses it only when the offset
        // equals selStart_. That is why selStart_ is moved to start first.
        nullStyle_ = style;
        selStart_ = start;
        InsertText(text, length, start, runs);
        nullStyle_ = keep;
    }
    // The style chosen for the caret holds for one edit; later typing takes it from the character
    // before.
    nullStyle_ = -1;
    SetSelection(start + length, start + length, false);
}

// Filters text from the keyboard or clipboard before it replaces the selection: disallowed
// characters are left out, and the rest is cut at the last whole character that fits.
std::string BTextView::Admissible(const char* text, int32 length) const {
    std::string out;
    // The selection is about to go, so its bytes count as free. With a limit of 10, a text of 9
    // and 3 selected, there is room for 4.
    int32 room = maxBytes_ - (TextLength() - (selEnd_ - selStart_));
    for (Utf8Walk walk(text, length); !walk.Done(); walk.Next()) {
        char32_t c = walk.Code();
        if (std::find(disallowed_.begin(), disallowed_.end(), uint32(c)) != disallowed_.end())
            continue;
        if (int32(out.size()) + walk.Size() > room)
            break;
        out.append(text + walk.Offset(), size_t(walk.Size()));
    }
    return out;
}

// Returns the number of bytes admitted, which may be fewer than length. When nothing is admitted,
// the selection stays untouched.
int32 BTextView::InsertTyped(const char* text, int32 length, bool mergeUndo) {
    std::string admitted = Admissible(text, length);
    if (admitted.empty())
        return 0;
    ReplaceRange(selStart_, selEnd_, admitted.data(), int32(admitted.size()), nullptr, true,
                 mergeUndo, mergeUndo ? TextUndo::Kind::Typing : TextUndo::Kind::Paste);
    ScrollToCaretIfNeeded();
    return int32(admitted.size());
}

// Goes past the undo step, the disallowed characters and the byte limit, and does not scroll to
// the caret; the caller answers for all of these.
void BTextView::ReplaceRaw(int32 start, int32 finish, const char* text, int32 length) {
    ReplaceRange(start, finish, text, length, nullptr, false, false, TextUndo::Kind::None);
}

// Clipboard and undo.

void BTextView::Cut() {
    AssertLocked();
    if (!editable_ || selStart_ == selEnd_)
        return;
    // The bytes have to reach the clipboard before they are removed.
    Copy();
    ReplaceRange(selStart_, selEnd_, nullptr, 0, nullptr, true, false, TextUndo::Kind::Cut);
    ScrollToCaretIfNeeded();
}

void BTextView::Copy() {
    if (selStart_ == selEnd_)
        return;
    display_link().SetClipboardText(store_->Substring(selStart_, selEnd_));
}

void BTextView::Paste() {
    AssertLocked();
    if (!editable_)
        return;
    std::string text = display_link().ClipboardText();
    // The handler sees the clipboard text unfiltered. If it returns true the paste is finished and
    // the text stays as it is.
    if (pasteHandler_ && pasteHandler_(text))
        return;
    std::string admitted = Admissible(text.data(), int32(text.size()));
    if (admitted.empty())
        return;
    ReplaceRange(selStart_, selEnd_, admitted.data(), int32(admitted.size()), nullptr, true, false,
                 TextUndo::Kind::Paste);
    ScrollToCaretIfNeeded();
}

bool BTextView::CanUndo() const {
    return doesUndo_ && undo_->kind != TextUndo::Kind::None;
}

void BTextView::Undo() {
    AssertLocked();
    if (!editable_ || !CanUndo())
        return;
    TextUndo& u = *undo_;
    int32 start = u.offset;
    // The text may have become shorter since the step was recorded, so its end is limited to the
    // present length.
    int32 finish = std::min(u.offset + u.insertedLength, TextLength());
    // What is about to be taken out is saved with its styles first; it becomes the content of the
    // next undo.
    std::string undone = store_->Substring(start, finish);
    std::vector<TextStore::Run> undoneRuns = store_->RunsIn(start, finish);
    for (auto& r : undoneRuns)
        r.offset -= start;
    std::string restore = u.removed;
    std::vector<TextStore::Run> restoreRuns = u.removedRuns;

    DeleteText(start, finish);
    if (!restore.empty()) {
        InsertText(restore.data(), int32(restore.size()), start, nullptr);
        // Each stored run reaches to the next one or to the end of the restored bytes. The stored
        // style numbers are still good, as the style table only grows.
        for (size_t i = 0; i < restoreRuns.size(); i++) {
            int32 from = restoreRuns[i].offset;
            int32 to =
                i + 1 < restoreRuns.size() ? restoreRuns[i + 1].offset : int32(restore.size());
            store_->SetStyle(start + from, start + to, restoreRuns[i].style);
        }
        // SetStyle went straight to the store after InsertText had reported the change, so the
        // layout has to hear of the restored styles separately.
        layout_->StylesChanged(start, start + int32(restore.size()));
    }
    // The swap makes the next undo redo.
    u.removed = undone;
    u.removedRuns = undoneRuns;
    u.insertedLength = int32(restore.size());
    // Keeps later typing from joining the swapped step, which would break the redo it now holds.
    if (u.kind == TextUndo::Kind::Typing)
        u.kind = TextUndo::Kind::Paste;
    SetSelection(start, start + int32(restore.size()), false);
    ScrollToCaretIfNeeded();
}

// Selection.

void BTextView::Select(int32 start, int32 finish) {
    AssertLocked();
    SetSelection(start, finish, false);
}

void BTextView::SelectAll() {
    AssertLocked();
    SetSelection(0, TextLength(), false);
}

void BTextView::GetSelection(int32* start, int32* finish) const {
    if (start != nullptr)
        *start = selStart_;
    if (finish != nullptr)
        *finish = selEnd_;
}

// The single place that moves the selection with full care: it orders and limits the ends, widens
// them to whole characters, repaints the old and new places and lights the caret. With keepAnchor
// false the anchor goes to the lower end.
void BTextView::SetSelection(int32 start, int32 finish, bool keepAnchor) {
    int32 length = TextLength();
    start = std::clamp(start, 0, length);
    finish = std::clamp(finish, 0, length);
    if (start > finish)
        std::swap(start, finish);
    while (start > 0 && start < length && Utf8Walk::IsContinuation(store_->ByteAt(start)))
        start--;
    while (finish < length && Utf8Walk::IsContinuation(store_->ByteAt(finish)))
        finish++;
    // The old selection or caret is marked for repainting while the fields still say where it was.
    if (Window() != nullptr) {
        if (selStart_ != selEnd_)
            InvalidateRange(selStart_, selEnd_);
        else
            InvalidateCaret();
    }
    selStart_ = start;
    selEnd_ = finish;
    if (!keepAnchor)
        anchor_ = start;
    RestartBlinking();
    // A style chosen for the caret belongs to the place where it was chosen, so any move drops it.
    nullStyle_ = -1;
    if (Window() != nullptr) {
        if (start != finish)
            InvalidateRange(start, finish);
        else
            InvalidateCaret();
    }
}

void BTextView::MoveCaret(int32 offset, bool extend) {
    if (extend) {
        int32 from = anchor_;
        // The anchor stays and the other end goes to offset, so the selection may flip over the
        // anchor: from 5, a move to 9 selects [5, 9) and a move to 2 selects [2, 5).
        SetSelection(std::min(from, offset), std::max(from, offset), true);
        anchor_ = from;
    } else {
        SetSelection(offset, offset, false);
    }
    ScrollToOffset(offset);
}

int32 BTextView::NextCharacter(int32 offset) const {
    int32 length = TextLength();
    if (offset >= length)
        return length;
    offset++;
    while (offset < length && Utf8Walk::IsContinuation(store_->ByteAt(offset)))
        offset++;
    return offset;
}

int32 BTextView::PreviousCharacter(int32 offset) const {
    if (offset <= 0)
        return 0;
    offset--;
    while (offset > 0 && Utf8Walk::IsContinuation(store_->ByteAt(offset)))
        offset--;
    return offset;
}

namespace {

// Four bytes are the longest UTF-8 character; near the end of the text fewer are read. The offset
// must lie before the end and on a first byte.
char32_t CodeAt(const TextStore& store, int32 offset) {
    char bytes[4] = {};
    int32 n = std::min<int32>(4, store.Length() - offset);
    store.Copy(offset, n, bytes);
    Utf8Walk walk(bytes, n);
    return walk.Code();
}

} // namespace

// In "one two" followed by two spaces, offset 9 first goes back over the spaces to 7 and then over
// the word to 4. Punctuation and newlines are skipped like spaces.
int32 BTextView::WordStart(int32 offset) const {
    // Skips the spaces before offset, then the word.
    int32 at = offset;
    while (at > 0) {
        int32 prev = PreviousCharacter(at);
        if (IsWordCharacter(CodeAt(*store_, prev)))
            break;
        at = prev;
    }
    while (at > 0) {
        int32 prev = PreviousCharacter(at);
        if (!IsWordCharacter(CodeAt(*store_, prev)))
            break;
        at = prev;
    }
    return at;
}

// Mirrors WordStart: first forward over what is not a word, then over the word. From the space at
// 3 in "one two" the result is 7.
int32 BTextView::WordEnd(int32 offset) const {
    int32 length = TextLength();
    int32 at = offset;
    while (at < length && !IsWordCharacter(CodeAt(*store_, at)))
        at = NextCharacter(at);
    while (at < length && IsWordCharacter(CodeAt(*store_, at)))
        at = NextCharacter(at);
    return at;
}

// The line meant here is one on screen, so in a wrapped paragraph this may lie in the middle of
// the paragraph.
int32 BTextView::LineStartOf(int32 offset) const {
    TextLayout::Paragraph para = layout_->Layout(layout_->ParagraphAt(offset));
    const TextLayout::Line& line = para.lines[TextLayout::LineFor(para, offset - para.start)];
    return para.start + line.start;
}

int32 BTextView::LineEndOf(int32 offset) const {
    TextLayout::Paragraph para = layout_->Layout(layout_->ParagraphAt(offset));
    size_t index = TextLayout::LineFor(para, offset - para.start);
    const TextLayout::Line& line = para.lines[index];
    int32 end = para.start + line.end;
    if (index + 1 == para.lines.size()) {
        if (!para.text.empty() && para.text.back() == '\n')
            end--;
    } else {
        // The end of a wrapped line is also the start of the next one, and a caret put there would
        // show on the next line. One character back keeps it on this line.
        end = PreviousCharacter(end);
    }
    // On a line holding no more than one character the step back must not pass the line's start.
    return std::max(end, para.start + line.start);
}

// One click marks a point, two a word and three or more a paragraph. Without extend, the range
// found is also remembered as the origin of a drag.
void BTextView::SelectForClicks(int32 offset, int32 clicks, bool extend) {
    int32 from = offset;
    int32 to = offset;
    if (clicks == 2) {
        // The word under the pointer: the characters of its kind on both sides.
        bool word = offset < TextLength() && IsWordCharacter(CodeAt(*store_, offset));
        from = offset;
        // A click between words selects the whole stretch of such characters. A newline stops the
        // search either way, so the selection stays within one paragraph.
        while (from > 0 && IsWordCharacter(CodeAt(*store_, PreviousCharacter(from))) == word &&
               CodeAt(*store_, PreviousCharacter(from)) != U'\n')
            from = PreviousCharacter(from);
        to = offset;
        while (to < TextLength() && IsWordCharacter(CodeAt(*store_, to)) == word &&
               CodeAt(*store_, to) != U'\n')
            to = NextCharacter(to);
    } else if (clicks >= 3) {
        size_t p = layout_->ParagraphAt(offset);
        from = layout_->ParagraphStart(p);
        to = layout_->ParagraphEnd(p);
    }
    if (extend) {
        // The range first pressed always stays selected. After a double click on [4, 7), dragging
        // to a word at [10, 13) selects [4, 13), and going back to one at [0, 3) selects [0, 7).
        int32 a = std::min(trackFrom_, from);
        int32 b = std::max(trackTo_, to);
        SetSelection(a, b, true);
    } else {
        trackFrom_ = from;
        trackTo_ = to;
        SetSelection(from, to, false);
    }
}

// Styles.

uint16 BTextView::StyleFor(const BFont& font, rgb_color color) {
    return store_->StyleIndex(TextStyle{font, color});
}

void BTextView::SetFontAndColor(const BFont* font, uint32 mode, const rgb_color* color) {
    SetFontAndColor(selStart_, selEnd_, font, mode, color);
}

// Acts in one of three ways: a view with one style changes all its text and its default whatever
// the range, an empty range only sets the style for the next insertion, and any other range is
// restyled run by run.
void BTextView::SetFontAndColor(int32 start, int32 finish, const BFont* font, uint32 mode,
                                const rgb_color* color) {
    AssertLocked();
    int32 length = TextLength();
    start = std::clamp(start, 0, length);
    finish = std::clamp(finish, start, length);
    // Taken before any style changes, since new line heights move the paragraphs it is measured
    // from.
    ScrollAnchor anchor = AnchorNow();
    if (!stylable_) {
        // One style for everything.
        uint16 style =
            store_->StyleIndex(Merge(store_->Style(store_->DefaultStyle()), font, mode, color));
        store_->SetDefaultStyle(style);
        store_->RestyleRange(0, length, [&](uint16) { return style; });
        layout_->RelayoutAll();
    } else if (start == finish) {
        uint16 base = nullStyle_ >= 0
                          ? uint16(nullStyle_)
                          : (start > 0 ? store_->StyleAt(start - 1) : store_->StyleAt(0));
        uint16 style = store_->StyleIndex(Merge(store_->Style(base), font, mode, color));
        // An empty text has no characters to take a style from, so the choice becomes the default
        // as well.
        if (length == 0)
            store_->SetDefaultStyle(style);
        nullStyle_ = style;
        return;
    } else {
        // Remembers the result for each old style number, so that a style used by thousands of
        // runs is merged and looked up once. 0xFFFF stands for not yet known, a number that
        // StyleIndex does not give out.
        std::vector<uint16> mapped(size_t(store_->CountStyles()), 0xFFFF);
        store_->RestyleRange(start, finish, [&](uint16 old) {
            if (old < mapped.size() && mapped[old] != 0xFFFF)
                return mapped[old];
            uint16 style = store_->StyleIndex(Merge(store_->Style(old), font, mode, color));
            if (old >= mapped.size())
                mapped.resize(size_t(old) + 1, 0xFFFF);
            mapped[old] = style;
            return style;
        });
        if (start == 0 && finish == length)
            layout_->RelayoutAll();
        else
            layout_->StylesChanged(start, finish);
    }
    LayoutChanged(anchor);
}

void BTextView::GetFontAndColor(int32 offset, BFont* font, rgb_color* color) const {
    const TextStyle& style = store_->Style(store_->StyleAt(offset));
    if (font != nullptr)
        *font = style.font;
    if (color != nullptr)
        *color = style.color;
}

// Reports the style of the first selected byte, and whether the rest agrees with it. For an empty
// selection it reports what typed text would take: the style chosen for the caret, or that of the
// character before.
void BTextView::GetFontAndColor(BFont* font, uint32* mode, rgb_color* color,
                                bool* sameColor) const {
    uint16 first;
    if (selStart_ == selEnd_)
        first = nullStyle_ >= 0
                    ? uint16(nullStyle_)
                    : (selStart_ > 0 ? store_->StyleAt(selStart_ - 1) : store_->StyleAt(0));
    else
        first = store_->StyleAt(selStart_);
    const TextStyle& style = store_->Style(first);
    bool sameFont = true;
    bool same = true;
    if (selStart_ != selEnd_) {
        for (const TextStore::Run& run : store_->RunsIn(selStart_, selEnd_)) {
            const TextStyle& other = store_->Style(run.style);
            sameFont = sameFont && other.font == style.font;
            same = same && other.color == style.color;
        }
    }
    if (font != nullptr)
        *font = style.font;
    if (mode != nullptr)
        *mode = sameFont ? uint32(B_FONT_ALL) : 0u;
    // The colour is filled in even when the selection mixes several; sameColor tells whether it
    // speaks for all of it.
    if (color != nullptr)
        *color = style.color;
    if (sameColor != nullptr)
        *sameColor = same;
}

void BTextView::SetRunArray(int32 start, int32 finish, const text_run_array* runs) {
    AssertLocked();
    if (runs == nullptr || runs->count <= 0)
        return;
    int32 length = TextLength();
    start = std::clamp(start, 0, length);
    finish = std::clamp(finish, start, length);
    // One style has to cover everything, so only the first run is used and the range is ignored.
    if (!stylable_) {
        SetFontAndColor(0, length, &runs->runs[0].font, B_FONT_ALL, &runs->runs[0].color);
        return;
    }
    for (int32 i = 0; i < runs->count; i++) {
        // Run offsets count from start. For start 10, finish 20 and runs at 0 and 4, the first
        // covers [10, 14) and the second [14, 20). Bytes before the first run's offset keep their
        // style.
        int32 from = start + std::max(0, runs->runs[i].offset);
        int32 to = i + 1 < runs->count ? start + runs->runs[i + 1].offset : finish;
        from = std::min(from, finish);
        to = std::clamp(to, from, finish);
        if (from < to)
            store_->SetStyle(from, to, StyleFor(runs->runs[i].font, runs->runs[i].color));
    }
    layout_->StylesChanged(start, finish);
    Invalidate();
    UpdateScrollBar();
}

text_run_array* BTextView::RunArray(int32 start, int32 finish, int32* length) const {
    int32 textLength = TextLength();
    start = std::clamp(start, 0, textLength);
    finish = std::clamp(finish, start, textLength);
    std::vector<TextStore::Run> runs = store_->RunsIn(start, finish);
    // An empty range still yields one run, so callers can rely on at least one entry. The array
    // belongs to the caller, who releases it with FreeRunArray.
    if (runs.empty())
        runs.push_back({start, store_->StyleAt(start)});
    text_run_array* array = AllocRunArray(int32(runs.size()), length);
    for (size_t i = 0; i < runs.size(); i++) {
        const TextStyle& style = store_->Style(runs[i].style);
        array->runs[i].offset = runs[i].offset - start;
        array->runs[i].font = style.font;
        array->runs[i].color = style.color;
    }
    return array;
}

text_run_array* BTextView::AllocRunArray(int32 count, int32* outSize) {
    count = std::max<int32>(count, 1);
    // The struct already contains one run, so 3 runs need its size plus two more. The added runs
    // lie beyond the declared array and are therefore constructed by hand below.
    size_t size = sizeof(text_run_array) + size_t(count - 1) * sizeof(text_run);
    void* memory = ::operator new(size);
    auto* array = new (memory) text_run_array;
    for (int32 i = 1; i < count; i++)
        new (&array->runs[i]) text_run;
    array->count = count;
    if (outSize != nullptr)
        *outSize = int32(size);
    return array;
}

// Takes only arrays made by AllocRunArray, and count must not have been changed since, as it
// decides how many runs are destroyed.
void BTextView::FreeRunArray(text_run_array* array) {
    if (array == nullptr)
        return;
    // Runs beyond the first were made by AllocRunArray; count says how many there are.
    for (int32 i = array->count - 1; i >= 1; i--)
        array->runs[i].~text_run();
    array->~text_run_array();
    ::operator delete(array);
}

// Lines and points.

int32 BTextView::CountLines() const {
    // Counts wrapped lines, not newlines, and asks for the layout of every paragraph. On a long
    // text this is slow, so it should not be called for each line in a loop.
    int32 count = 0;
    for (size_t p = 0; p < layout_->CountParagraphs(); p++)
        count += int32(layout_->Layout(p).lines.size());
    return count;
}

int32 BTextView::CurrentLine() const {
    return LineAt(selStart_);
}

// Adds up the lines of all paragraphs before the one holding offset, so its cost grows with the
// distance from the start.
int32 BTextView::LineAt(int32 offset) const {
    offset = std::clamp(offset, 0, TextLength());
    size_t target = layout_->ParagraphAt(offset);
    int32 line = 0;
    for (size_t p = 0; p < target; p++)
        line += int32(layout_->Layout(p).lines.size());
    TextLayout::Paragraph para = layout_->Layout(target);
    return line + int32(TextLayout::LineFor(para, offset - para.start));
}

int32 BTextView::LineAt(BPoint point) const {
    return LineAt(OffsetAt(point));
}

// Gives the upper left corner of the character in view coordinates, with the line's height if
// asked for. An offset outside the text is moved to the nearest end.
BPoint BTextView::PointAt(int32 offset, float* height) const {
    offset = std::clamp(offset, 0, TextLength());
    TextLayout::Paragraph para = layout_->Layout(layout_->ParagraphAt(offset));
    const TextLayout::Line& line = para.lines[TextLayout::LineFor(para, offset - para.start)];
    if (height != nullptr)
        *height = line.height;
    float x = layout_->XOf(para, line, offset - para.start);
    return BPoint(textRect_.left + x, textRect_.top + para.top + line.top);
}

int32 BTextView::OffsetAt(BPoint point) const {
    float y = point.y - textRect_.top;
    if (y < 0)
        y = 0;
    size_t p = layout_->ParagraphAtY(y);
    TextLayout::Paragraph para = layout_->Layout(p);
    // The last line is the answer when the point lies below all the lines, so a click under the
    // text lands in its last line.
    const TextLayout::Line* line = &para.lines.back();
    for (const TextLayout::Line& l : para.lines) {
        if (y < para.top + l.top + l.height) {
            line = &l;
            break;
        }
    }
    return para.start + layout_->OffsetAtX(para, *line, point.x - textRect_.left);
}

int32 BTextView::OffsetAt(int32 line) const {
    if (line <= 0)
        return 0;
    int32 seen = 0;
    for (size_t p = 0; p < layout_->CountParagraphs(); p++) {
        TextLayout::Paragraph para = layout_->Layout(p);
        if (seen + int32(para.lines.size()) > line)
            return para.start + para.lines[size_t(line - seen)].start;
        seen += int32(para.lines.size());
    }
    return TextLength();
}

float BTextView::LineWidth(int32 line) const {
    int32 offset = OffsetAt(line);
    TextLayout::Paragraph para = layout_->Layout(layout_->ParagraphAt(offset));
    return para.lines[TextLayout::LineFor(para, offset - para.start)].width;
}

float BTextView::LineHeight(int32 line) const {
    int32 offset = OffsetAt(line);
    float height = 0;
    PointAt(offset, &height);
    return height;
}

float BTextView::TextHeight(int32 startLine, int32 endLine) const {
    float height = 0;
    for (int32 line = std::max(startLine, 0); line <= endLine; line++) {
        int32 offset = OffsetAt(line);
        // An offset at the end may belong to an empty last line or to a line number beyond the
        // text. Only then is the costly CountLines asked to tell them apart.
        if (line > 0 && offset >= TextLength() && line >= CountLines())
            break;
        height += LineHeight(line);
    }
    return height;
}

// Settings.

void BTextView::SetTextRect(BRect rect) {
    AssertLocked();
    // The anchor has to be measured with the old rectangle and width; LayoutChanged then finds the
    // same place in the new layout.
    ScrollAnchor anchor = AnchorNow();
    textRect_ = rect;
    layout_->SetWidth(rect.Width());
    LayoutChanged(anchor);
}

void BTextView::SetTabWidth(float width) {
    AssertLocked();
    ScrollAnchor anchor = AnchorNow();
    tabWidth_ = width;
    // The layout says whether the width made a difference; if not, nothing is wrapped or painted
    // again.
    if (layout_->SetTabWidth(width))
        LayoutChanged(anchor);
}

void BTextView::SetMaxBytes(int32 max) {
    AssertLocked();
    maxBytes_ = std::max<int32>(max, 0);
    if (TextLength() > maxBytes_) {
        // Text over the new limit loses its end at a character's start, so the result may be a few
        // bytes below the limit.
        int32 cut = maxBytes_;
        while (cut > 0 && Utf8Walk::IsContinuation(store_->ByteAt(cut)))
            cut--;
        Delete(cut, TextLength());
    }
}

void BTextView::DisallowChar(uint32 character) {
    AssertLocked();
    if (std::find(disallowed_.begin(), disallowed_.end(), character) == disallowed_.end())
        disallowed_.push_back(character);
}

void BTextView::AllowChar(uint32 character) {
    AssertLocked();
    disallowed_.erase(std::remove(disallowed_.begin(), disallowed_.end(), character),
                      disallowed_.end());
}

void BTextView::MakeEditable(bool editable) {
    AssertLocked();
    editable_ = editable;
    RestartBlinking();
    // Needed in both directions: the caret appears or has to vanish, and RestartBlinking itself
    // does not repaint.
    InvalidateCaret();
}

void BTextView::MakeSelectable(bool selectable) {
    AssertLocked();
    selectable_ = selectable;
    if (selStart_ != selEnd_)
        InvalidateRange(selStart_, selEnd_);
}

// Changes only how later edits and style calls behave; runs already in the text stay as they are.
void BTextView::SetStylable(bool stylable) {
    AssertLocked();
    stylable_ = stylable;
}

void BTextView::SetWordWrap(bool wrap) {
    AssertLocked();
    ScrollAnchor anchor = AnchorNow();
    wordWrap_ = wrap;
    if (layout_->SetWrap(wrap))
        LayoutChanged(anchor);
}

void BTextView::SetDoesUndo(bool undo) {
    AssertLocked();
    doesUndo_ = undo;
    // The step would otherwise be offered again when undo is turned back on, after edits that were
    // not recorded.
    if (!undo)
        undo_->kind = TextUndo::Kind::None;
}

void BTextView::MakeResizable(bool resize, BView* resizeView) {
    AssertLocked();
    resizable_ = resize;
    resizeView_ = resizeView;
}

// Scrolling.

void BTextView::ScrollTo(BPoint where) {
    BRect bounds = Bounds();
    // A rectangle of height h covers h + 1 rows of pixels, hence the + 1. Content shorter than the
    // view gives 0, which means no scrolling.
    float maxY = std::max(0.0f, ContentHeight() - (bounds.Height() + 1));
    where.y = std::clamp(where.y, 0.0f, maxY);
    where.x = std::max(0.0f, where.x);
    // Wrapped lines fit the width, so there is nothing to reach sideways.
    if (wordWrap_)
        where.x = 0;
    // The mark hangs on the bounds, so its old place must be noted before they move.
    BRect markBefore = MoreBelowRect();
    BView::ScrollTo(BPoint(std::round(where.x), std::round(where.y)));
    // Scrolled into lines whose heights were only estimated: measured now, drawn anew.
    if (layout_->HasStale() && FreshenVisible())
        Invalidate();
    if (followsEnd_)
        NoteScrolled(markBefore);
}

void BTextView::NoteScrolled(BRect markBefore) {
    BRect bounds = Bounds();
    float maxY = std::max(0.0f, ContentHeight() - (bounds.Height() + 1));
    // The position was rounded to whole pixels and may fall short of the exact end by up to half a
    // pixel.
    atEnd_ = bounds.top >= maxY - 0.5f;
    if (!moreBelow_)
        return;
    // The mark's pixels moved with the text: drawn again where they went, and where the
    // mark now is.
    Invalidate(markBefore);
    if (atEnd_)
        moreBelow_ = false;
    Invalidate(MoreBelowRect());
}

BRect BTextView::MoreBelowRect() const {
    BRect bounds = Bounds();
    return BRect(bounds.left, bounds.bottom - kMoreBelowArrow - kMoreBelowBar, bounds.right,
                 bounds.bottom);
}

void BTextView::DrawMoreBelow(WindowCanvas* canvas) {
    BRect mark = MoreBelowRect();
    canvas->FillRect(BRect(mark.left, mark.bottom - kMoreBelowBar + 1, mark.right, mark.bottom),
                     kMoreBelowColor);
    // A downward arrow in the right corner, above the bar.
    float right = mark.right - 4;
    // The arrow's tip touches the top of the bar, and its flat side lies just inside the upper
    // edge of the rectangle that gets invalidated.
    float bottom = mark.bottom - kMoreBelowBar;
    BPoint arrow[3] = {BPoint(right - kMoreBelowArrow, mark.top + 1), BPoint(right, mark.top + 1),
                       BPoint(right - kMoreBelowArrow / 2, bottom)};
    canvas->FillPolygon(arrow, 3, kMoreBelowColor);
}

void BTextView::SetFollowsEnd(bool follow) {
    AssertLocked();
    followsEnd_ = follow;
    BRect bounds = Bounds();
    // Computed at once, because ScrollTo keeps atEnd_ up to date only while the view follows its
    // end.
    atEnd_ = bounds.top >= std::max(0.0f, ContentHeight() - (bounds.Height() + 1)) - 0.5f;
    if (!follow && moreBelow_) {
        moreBelow_ = false;
        Invalidate(MoreBelowRect());
    }
}

void BTextView::SetDetectsLinks(bool detect) {
    AssertLocked();
    detectsLinks_ = detect;
    Invalidate();
}

void BTextView::SetSelectionColor(rgb_color color) {
    AssertLocked();
    hasSelectionColor_ = true;
    selectionColor_ = color;
    if (selStart_ != selEnd_)
        InvalidateRange(selStart_, selEnd_);
}

int32 BTextView::CountParagraphs() const {
    return int32(layout_->CountParagraphs());
}

// Indexes outside the list are accepted: below 0 gives the start of the text, past the last
// paragraph its end.
int32 BTextView::ParagraphOffset(int32 index) const {
    if (index <= 0)
        return 0;
    if (size_t(index) >= layout_->CountParagraphs())
        return TextLength();
    return layout_->ParagraphStart(size_t(index));
}

void BTextView::KeepNewestLines(int32 limit) {
    AssertLocked();
    if (limit <= 0)
        return;
    // The paragraph after the last newline is not a line yet.
    int32 lines = CountParagraphs() - 1;
    if (lines <= limit)
        return;
    // Drops a little more than needed, so that a full log is not cut again at each new line. With
    // a limit of 1000 and 1001 lines, 1 + 15 = 16 go and 985 stay; the next cut comes 16 lines
    // later.
    int32 drop = std::min(lines, lines - limit + std::max<int32>(1, limit / 64));
    Delete(0, ParagraphOffset(drop));
}

int32 BTextView::FindText(std::string_view needle, int32 from, bool forward) const {
    return store_->FindCaseless(needle, from, forward);
}

// Finds the links of the paragraph under the point and compares the point with the part of each on
// that line. A link wrapped over lines is returned whole whichever part is hit; empty means there
// is none.
std::string BTextView::LinkAt(BPoint point) const {
    if (!detectsLinks_ || TextLength() == 0)
        return {};
    float y = point.y - textRect_.top;
    float x = point.x - textRect_.left;
    if (y < 0 || y >= layout_->Height() || x < 0)
        return {};
    TextLayout::Paragraph para = layout_->Layout(layout_->ParagraphAtY(y));
    std::vector<LinkFinder::Link> links = LinkFinder::Find(para.text);
    for (const TextLayout::Line& line : para.lines) {
        if (y < para.top + line.top || y >= para.top + line.top + line.height)
            continue;
        for (const LinkFinder::Link& link : links) {
            int32 from = std::max(link.start, line.start);
            int32 to = std::min(link.end, line.end);
            if (from < to && x >= layout_->XOf(para, line, from) &&
                x < layout_->XOf(para, line, to))
                return para.text.substr(size_t(link.start), size_t(link.end - link.start));
        }
    }
    return {};
}

void BTextView::NoteLinkUnder(BPoint where, uint32 transit) {
    bool over = transit != B_EXITED_VIEW && !LinkAt(where).empty();
    // The cursor is set only when the pointer crosses a link's edge, or on entering the view,
    // where another view may have changed it.
    if (over == overLink_ && transit != B_ENTERED_VIEW)
        return;
    overLink_ = over;
    if (be_app != nullptr && transit != B_EXITED_VIEW)
        be_app->SetCursor(over ? B_HAND_CURSOR : B_I_BEAM_CURSOR);
}

void BTextView::ScrollToOffset(int32 offset) {
    AssertLocked();
    // The lines around the offset are measured first; with estimated heights the position computed
    // next could be wrong.
    if (layout_->FreshenAt(std::clamp(offset, 0, TextLength())))
        Invalidate();
    float height = 0;
    BPoint p = PointAt(offset, &height);
    BRect bounds = Bounds();
    BPoint to = bounds.LeftTop();
    float bottomInset = std::max(0.0f, bounds.Height() - textRect_.bottom);
    // Scrolls just as far as needed: a line above the view goes to its top, one below goes to its
    // bottom, both with the margin included. With 100 visible rows from 0 and a line of 10 at 100,
    // the view moves by 10 plus the margin.
    if (p.y < bounds.top)
        to.y = p.y - std::max(0.0f, textRect_.top);
    else if (p.y + height > bounds.bottom + 1)
        to.y = p.y + height - (bounds.Height() + 1) + bottomInset;
    if (!wordWrap_) {
        float rightInset = std::max(0.0f, bounds.Width() - textRect_.right);
        if (p.x < bounds.left + textRect_.left)
            to.x = p.x - textRect_.left;
        else if (p.x > bounds.right - rightInset)
            to.x = p.x - (bounds.Width() - rightInset);
    }
    ScrollTo(to);
}

void BTextView::ScrollToSelection() {
    ScrollToOffset(selStart_);
}

void BTextView::ScrollToCaretIfNeeded() {
    // Follows the end of the selection that moves, which is the one away from the anchor.
    if (Window() != nullptr)
        ScrollToOffset(selEnd_ == anchor_ ? selStart_ : selEnd_);
}

void BTextView::UpdateScrollBar() {
    BScrollBar* bar = ScrollBar(B_VERTICAL);
    if (bar == nullptr)
        return;
    float visible = Bounds().Height() + 1;
    float content = ContentHeight();
    const TextStyle& style = store_->Style(store_->DefaultStyle());
    float line = std::max(1.0f, FontCache::Lookup(style.font).LineHeight());
    bar->SetRange(0, std::max(0.0f, content - visible));
    bar->SetProportion(content > 0 ? std::min(1.0f, visible / content) : 1.0f);
    // A page step leaves one line of the former page in view, but is never less than a line.
    bar->SetSteps(line, std::max(line, visible - line));
}

// The further the pointer is outside, the faster the text scrolls: by that distance, at least one
// line, and otherwise no more than half the view's height.
void BTextView::AutoScroll(BPoint where) {
    BRect bounds = Bounds();
    float line = FontCache::Lookup(store_->Style(store_->DefaultStyle()).font).LineHeight();
    if (where.y < bounds.top)
        ScrollBy(0, -std::max(line, std::min(bounds.top - where.y, bounds.Height() / 2)));
    else if (where.y > bounds.bottom)
        ScrollBy(0, std::max(line, std::min(where.y - bounds.bottom, bounds.Height() / 2)));
    if (!wordWrap_) {
        if (where.x < bounds.left)
            ScrollBy(-(bounds.left - where.x), 0);
        else if (where.x > bounds.right)
            ScrollBy(where.x - bounds.right, 0);
    }
}

void BTextView::HandleWheel(BMessage* message) {
    float delta = 0;
    if (message->FindFloat("delta_y", &delta) != B_OK || delta == 0)
        return;
    float line = FontCache::Lookup(store_->Style(store_->DefaultStyle()).font).LineHeight();
    int32 lines = message->GetInt32("wheel_lines", 0);
    // The number of lines comes with the message when the desktop gives one. A delta of 1 with the
    // fallback of 3 lines of height 14 scrolls by 42.
    ScrollBy(0, delta * (lines > 0 ? float(lines) : kWheelLines) * line);
}

// Layout changes of long texts.

BTextView::ScrollAnchor BTextView::AnchorNow() const {
    BRect bounds = Bounds();
    // The anchor names the paragraph at the top of the view and how far into it the view begins.
    // It stays useful when heights change above it, where a plain scroll position would not.
    float y = std::max(0.0f, bounds.top - textRect_.top);
    size_t p = layout_->ParagraphAtY(y);
    float maxY = std::max(0.0f, ContentHeight() - (bounds.Height() + 1));
    // A log knows whether it showed its end before its size changed.
    bool atEnd = followsEnd_ ? atEnd_ : bounds.top > 0 && bounds.top >= maxY - 1;
    return {p, y - layout_->ParagraphTop(p), atEnd};
}

void BTextView::RestoreAnchor(const ScrollAnchor& anchor) {
    BRect bounds = Bounds();
    float maxY = std::max(0.0f, ContentHeight() - (bounds.Height() + 1));
    float y = bounds.top;
    if (anchor.atEnd)
        y = maxY;
    else if (anchor.paragraph < layout_->CountParagraphs())
        y = std::clamp(layout_->ParagraphTop(anchor.paragraph) + anchor.within +
                           std::max(0.0f, textRect_.top),
                       0.0f, maxY);
    if (y != bounds.top)
        MoveOrigin(BPoint(bounds.left, std::round(y)));
}

bool BTextView::FreshenVisible() {
    BRect bounds = Bounds();
    float y0 = bounds.top - textRect_.top;
    return layout_->FreshenRange(y0, y0 + bounds.Height());
}

// Called after the layout's width, wrapping, tabs or styles have changed, with an anchor taken
// before. The visible lines are measured twice: first those now under the view, then, once the
// anchor has moved it, those that came into view.
void BTextView::LayoutChanged(const ScrollAnchor& anchor) {
    FreshenVisible();
    RestoreAnchor(anchor);
    FreshenVisible();
    Invalidate();
    UpdateScrollBar();
    ScheduleRelayout();
}

void BTextView::ScheduleRelayout() {
    // At most one such message is under way; the flag holds back more until RelayoutSlice has run.
    if (!layout_->HasStale() || relayoutPosted_)
        return;
    if (Window() == nullptr) {
        // Without a loop to carry it, the rest is wrapped now.
        layout_->RelayoutSome(SIZE_MAX);
        return;
    }
    relayoutPosted_ = true;
    Window()->PostMessage(kRelayoutMessage, this);
}

void BTextView::RelayoutSlice() {
    // Cleared first, or the ScheduleRelayout call at the end could not post the next slice.
    relayoutPosted_ = false;
    ScrollAnchor anchor = AnchorNow();
    layout_->RelayoutSome(kRelayoutSlice);
    // Paragraphs above the view may have changed from estimated to measured heights; the anchor
    // keeps the visible lines in place while the total height settles.
    RestoreAnchor(anchor);
    if (FreshenVisible())
        Invalidate();
    UpdateScrollBar();
    ScheduleRelayout();
}

// Keys, mouse and messages.

void BTextView::KeyDown(const char* bytes, int32 numBytes) {
    if (bytes == nullptr || numBytes <= 0)
        return;
    uint32 raw = uint8(bytes[0]);
    uint32 mods = modifiers();
    if (Window() != nullptr) {
        if (BMessage* message = Window()->CurrentMessage()) {
            // The message holds the key and modifiers as they were when the key was pressed, while
            // modifiers() tells the present state. Other messages do not carry them, and a direct
            // call falls back to the first byte.
            if (message->what == B_KEY_DOWN) {
                raw = uint32(message->GetInt32("raw_char", int32(raw)));
                mods = uint32(message->GetInt32("modifiers", int32(mods)));
            }
        }
    }
    HandleKey(bytes, numBytes, raw, mods);
}

void BTextView::HandleKey(const char* bytes, int32 numBytes, uint32 raw, uint32 mods) {
    bool shift = mods & B_SHIFT_KEY;
    bool command = mods & B_COMMAND_KEY;
    switch (raw) {
    case B_LEFT_ARROW:
    case B_RIGHT_ARROW:
    case B_UP_ARROW:
    case B_DOWN_ARROW:
        HandleArrowKey(raw, shift, command);
        return;
    case B_PAGE_UP:
    case B_PAGE_DOWN:
        HandlePageKey(raw, shift);
        return;
    case B_HOME:
    case B_END:
        HandleHomeEndKey(raw, shift, command);
        return;
    case B_BACKSPACE:
        HandleBackspace(command);
        return;
    case B_DELETE:
        HandleDelete(command);
        return;
    // Swallowed, so that their control bytes do not end up in the text.
    case B_ESCAPE:
    case B_INSERT:
    case B_FUNCTION_KEY:
        return;
    default:
        HandleAlphaKey(bytes, numBytes, command);
        return;
    }
}

// With [5, 9) selected and the anchor at 5 this is 9; with the anchor at 9 it is 5. An extending
// key therefore goes on from the end it moved last.
int32 BTextView::MovingEnd() const {
    // With a selection, the end away from the anchor.
    return selStart_ == selEnd_ ? selStart_ : (anchor_ == selStart_ ? selEnd_ : selStart_);
}

float BTextView::KeyLineHeight() const {
    return FontCache::Lookup(store_->Style(store_->DefaultStyle()).font).LineHeight();
}

void BTextView::HandleArrowKey(uint32 key, bool shift, bool command) {
    if (key == B_UP_ARROW || key == B_DOWN_ARROW) {
        float line = KeyLineHeight();
        ScrollOrMoveCaret(key == B_UP_ARROW ? -line : line, shift);
        return;
    }
    if (!editable_ && !selectable_)
        return;
    bool forward = key == B_RIGHT_ARROW;
    // A selection collapses to its near end first.
    if (!shift && selStart_ != selEnd_) {
        MoveCaret(forward ? selEnd_ : selStart_, false);
        return;
    }
    int32 moving = MovingEnd();
    if (forward)
        MoveCaret(command ? WordEnd(moving) : NextCharacter(moving), shift);
    else
        MoveCaret(command ? WordStart(moving) : PreviousCharacter(moving), shift);
}

void BTextView::HandlePageKey(uint32 key, bool shift) {
    // A page keeps one line of the last one in view.
    float page = Bounds().Height() + 1 - KeyLineHeight();
    ScrollOrMoveCaret(key == B_PAGE_UP ? -page : page, shift);
}

// Vertical keys scroll a view that cannot be edited and move the caret in one that can.
void BTextView::ScrollOrMoveCaret(float dy, bool extend) {
    if (!editable_) {
        ScrollBy(0, dy);
        return;
    }
    float line = KeyLineHeight();
    float height = 0;
    BPoint p = PointAt(MovingEnd(), &height);
    // Below 0 means that no column is remembered. Keeping the first one lets the caret pass a
    // short line and return to its old column on the next long one.
    if (caretX_ < 0)
        caretX_ = p.x;
    float keepX = caretX_;
    // Aims one pixel inside the target line. With a line height of 14, a caret line of 20 and a
    // step down of 14, the point is 20 + 14 - 14 + 1 = 21 below the caret's top, so a tall line is
    // left in one press.
    int32 target = OffsetAt(BPoint(keepX, p.y + (dy > 0 ? height + dy - line : dy) + 1));
    if (dy < 0 && p.y + dy < textRect_.top)
        target = 0;
    MoveCaret(target, extend);
    caretX_ = keepX;
}

void BTextView::HandleHomeEndKey(uint32 key, bool shift, bool command) {
    bool end = key == B_END;
    // Without a caret the keys scroll to the ends of the whole text, with or without the command
    // key.
    if (!editable_) {
        ScrollTo(0, end ? ContentHeight() : 0);
        return;
    }
    int32 moving = MovingEnd();
    if (end)
        MoveCaret(command ? TextLength() : LineEndOf(moving), shift);
    else
        MoveCaret(command ? 0 : LineStartOf(moving), shift);
}

void BTextView::HandleBackspace(bool command) {
    if (!editable_)
        return;
    if (selStart_ != selEnd_) {
        // Recorded as typing that may merge, so characters typed and then taken back form a single
        // undo step.
        ReplaceRange(selStart_, selEnd_, nullptr, 0, nullptr, true, true, TextUndo::Kind::Typing);
    } else if (selStart_ > 0) {
        int32 from = command ? WordStart(selStart_) : PreviousCharacter(selStart_);
        ReplaceRange(from, selStart_, nullptr, 0, nullptr, true, true, TextUndo::Kind::Typing);
    }
    ScrollToCaretIfNeeded();
}

void BTextView::HandleDelete(bool command) {
    if (!editable_)
        return;
    if (selStart_ != selEnd_) {
        // Forward deletion does not merge; each press becomes a step of its own and replaces the
        // one before.
        ReplaceRange(selStart_, selEnd_, nullptr, 0, nullptr, true, false, TextUndo::Kind::Delete);
    } else if (selStart_ < TextLength()) {
        int32 to = command ? WordEnd(selStart_) : NextCharacter(selStart_);
        ReplaceRange(selStart_, to, nullptr, 0, nullptr, true, false, TextUndo::Kind::Delete);
    }
    ScrollToCaretIfNeeded();
}

void BTextView::HandleAlphaKey(const char* bytes, int32 numBytes, bool command) {
    // Command keys are shortcuts, never text.
    if (command || !editable_)
        return;
    // Typing moves the caret sideways, so the remembered column no longer applies.
    caretX_ = -1;
    InsertTyped(bytes, numBytes, true);
}

void BTextView::MouseDown(BPoint where) {
    if (!IsFocus() && (editable_ || selectable_))
        MakeFocus(true);
    if (!selectable_)
        return;
    int32 clicks = 1;
    uint32 mods = modifiers();
    if (Window() != nullptr) {
        if (BMessage* message = Window()->CurrentMessage()) {
            clicks = message->GetInt32("clicks", 1);
            mods = uint32(message->GetInt32("modifiers", int32(mods)));
        }
    }
    int32 offset = OffsetAt(where);
    // Only a plain single click can open a link; shift or a repeated click means that the user is
    // selecting.
    pressedLink_ = clicks == 1 && (mods & B_SHIFT_KEY) == 0 ? LinkAt(where) : std::string();
    // Counts above 3 start over: a fourth click acts like the first, a fifth like the second and a
    // sixth like the third.
    trackClicks_ = clicks > 3 ? 1 + (clicks - 1) % 3 : clicks;
    tracking_ = true;
    caretX_ = -1;
    if ((mods & B_SHIFT_KEY) && clicks == 1) {
        // Shift extends from the anchor, so the origin of the drag is the empty range there
        // instead of the place clicked.
        trackFrom_ = anchor_;
        trackTo_ = anchor_;
        SelectForClicks(offset, 1, true);
        anchor_ = trackFrom_;
    } else {
        SelectForClicks(offset, trackClicks_, false);
    }
}

void BTextView::MouseMoved(BPoint where, uint32 transit, const BMessage*) {
    if (transit == B_ENTERED_VIEW && selectable_ && be_app != nullptr)
        be_app->SetCursor(B_I_BEAM_CURSOR);
    else if (transit == B_EXITED_VIEW && be_app != nullptr && !tracking_)
        be_app->SetCursor(B_CURSOR_SYSTEM_DEFAULT);
    // During a drag the cursor stays as it is, even when the pointer passes over links or leaves
    // the view.
    if (detectsLinks_ && !tracking_)
        NoteLinkUnder(where, transit);
    if (!tracking_)
        return;
    // Kept for Pulse, which goes on scrolling while the pointer rests outside and no further moves
    // arrive.
    lastPointer_ = where;
    AutoScroll(where);
    SelectForClicks(OffsetAt(where), trackClicks_, true);
}

void BTextView::MouseUp(BPoint where) {
    tracking_ = false;
    // A click that selected nothing, pressed and let go on the same address, opens it.
    std::string link = std::move(pressedLink_);
    // A string that was moved from may hold anything, so it is emptied explicitly.
    pressedLink_.clear();
    if (!link.empty() && selStart_ == selEnd_ && LinkAt(where) == link)
        open_with_desktop(link.c_str());
}

void BTextView::MessageReceived(BMessage* message) {
    switch (message->what) {
    case B_CUT:
        Cut();
        return;
    case B_COPY:
        Copy();
        return;
    case B_PASTE:
        Paste();
        return;
    case B_SELECT_ALL:
        if (selectable_ || editable_)
            SelectAll();
        return;
    case B_UNDO:
        Undo();
        return;
    case B_MOUSE_WHEEL_CHANGED:
        HandleWheel(message);
        return;
    // This message and the blink message are the view's own, sent from ScheduleRelayout and by the
    // blinker.
    case kRelayoutMessage:
        RelayoutSlice();
        return;
    case kBlinkMessage:
        BlinkCaret();
        return;
    default:
        BView::MessageReceived(message);
        return;
    }
}

// The input method.

void BTextView::FillInputState(DisplayInputState* state) const {
    state->enabled = editable_ && IsFocus();
    if (!state->enabled)
        return;
    state->caret = ConvertToWindow(CaretRect());
    size_t p = layout_->ParagraphAt(selEnd_);
    // At most half the limit on either side of the caret, and no further than its paragraph.
    int32 from = std::max(layout_->ParagraphStart(p), selEnd_ - kSurroundingLimit / 2);
    int32 to = std::min(layout_->ParagraphEnd(p), selEnd_ + kSurroundingLimit / 2);
    // The cut may fall inside a character, so both ends move inwards, towards the caret, to a
    // character's first byte.
    while (from < selEnd_ && Utf8Walk::IsContinuation(store_->ByteAt(from)))
        from++;
    while (to < TextLength() && to > selEnd_ && Utf8Walk::IsContinuation(store_->ByteAt(to)))
        to--;
    state->surrounding = store_->Substring(from, to);
    if (!state->surrounding.empty() && state->surrounding.back() == '\n')
        state->surrounding.pop_back();
    // Offsets are in bytes from the start of the surrounding text. A selection may begin before
    // that text, and the newline just removed may have shortened it, so both are limited to it.
    state->cursor = std::clamp(selEnd_ - from, 0, int32(state->surrounding.size()));
    state->anchor = std::clamp(selStart_ - from, 0, int32(state->surrounding.size()));
}
