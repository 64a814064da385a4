/*
 * Shows text that an input method is still composing inside the view's own text. Each input method
 * event first takes the old preedit out, then applies a replacement, then inserts the commit, then
 * puts the new preedit in, so no step works on text that still holds the old one. DrawOverlay
 * underlines the preedit from the offsets that ShowPreedit stored. A click or the loss of focus
 * turns the preedit into confirmed text.
 */
#include <interface/InlineTextView.h>

#include <algorithm>

#include <app/AppDefs.h>
#include <interface/Window.h>

#include "DisplayProtocol.h"

InlineTextView::InlineTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode,
                               uint32 flags)
    : BTextView(frame, name, textRect, resizingMode, flags) {}

InlineTextView::InlineTextView(BRect frame, const char* name, BRect textRect,
                               const BFont* initialFont, const rgb_color* initialColor,
                               uint32 resizingMode, uint32 flags)
    : BTextView(frame, name, textRect, initialFont, initialColor, resizingMode, flags) {}

InlineTextView::~InlineTextView() = default;

void InlineTextView::MessageReceived(BMessage* message) {
    if (message->what == B_INPUT_METHOD_EVENT) {
        HandleInputMethod(message);
        return;
    }
    BTextView::MessageReceived(message);
}

void InlineTextView::HandleInputMethod(BMessage* message) {
    if (!IsEditable())
        return;
    std::string commit;
    std::string preedit;
    message->FindString("commit", &commit);
    message->FindString("preedit", &preedit);
    RemovePreedit();

    // The input method may replace text around the caret (bytes relative to it).
    int32 replaceLength = message->GetInt32("replace_length", 0);
    if (replaceLength > 0) {
        int32 start = 0;
        GetSelection(&start, nullptr);
        // With the caret at 10, a replace_start of -3 and a replace_length of 3 remove bytes 7 to
        // 10. Clamping keeps both ends inside the text.
        int32 from = std::clamp(start + message->GetInt32("replace_start", 0), 0, TextLength());
        int32 to = std::clamp(from + replaceLength, from, TextLength());
        ReplaceRaw(from, to, nullptr, 0);
    }
    if (!commit.empty())
        Confirm(commit);

    if (!preedit.empty()) {
        std::vector<Clause> clauses;
        int32 start = 0;
        int32 end = 0;
        for (int32 i = 0; message->FindInt32("clause_start", i, &start) == B_OK &&
                          message->FindInt32("clause_end", i, &end) == B_OK;
             i++)
            clauses.push_back({start, end});
        Clause selected{message->GetInt32("selected_start", 0),
                        message->GetInt32("selected_end", 0)};
        // Without a caret from the input method, it goes to the end of the preedit.
        int32 caret = message->GetInt32("caret", int32(preedit.size()));
        ShowPreedit(preedit, std::move(clauses), selected, caret);
    }
}

void InlineTextView::Confirm(const std::string& text) {
    InsertTyped(text.data(), int32(text.size()), true);
}

void InlineTextView::RemovePreedit() {
    if (preedit_.empty())
        return;
    int32 start = preeditStart_;
    // Worked out before preedit_ is cleared, since it needs its size, and held to the text's end
    // in case the text is now shorter.
    int32 end = std::min(TextLength(), start + int32(preedit_.size()));
    preedit_.clear();
    clauses_.clear();
    ReplaceRaw(start, end, nullptr, 0);
}

void InlineTextView::ShowPreedit(const std::string& text, std::vector<Clause> clauses,
                                 Clause selected, int32 caret) {
    int32 start = 0;
    int32 finish = 0;
    GetSelection(&start, &finish);
    // The preedit takes the place of a selection; the start is read again below because clearing
    // can move the caret.
    if (start != finish)
        Clear();
    GetSelection(&start, nullptr);
    preeditStart_ = start;
    int32 length = int32(text.size());
    // Shown at the caret, outside the undo and the limits: it is not the text's yet.
    ReplaceRaw(start, start, text.data(), length);
    preedit_ = text;
    // Clause offsets count bytes from the preedit's start. In a preedit of 9 bytes, a clause from
    // 6 to 12 becomes 6 to 9, and one that ends before it starts becomes empty.
    for (Clause& c : clauses) {
        c.start = std::clamp(c.start, 0, length);
        c.end = std::clamp(c.end, c.start, length);
    }
    // Without clauses the whole preedit counts as one, so that it is still underlined.
    if (clauses.empty())
        clauses.push_back({0, length});
    clauses_ = std::move(clauses);
    selected_ = {std::clamp(selected.start, 0, length), std::clamp(selected.end, 0, length)};
    caret = std::clamp(caret, 0, length);
    Select(start + caret, start + caret);
    Invalidate();
    ScrollToOffset(start + caret);
}

void InlineTextView::DrawOverlay(BRect) {
    if (preedit_.empty())
        return;
    BFont font;
    rgb_color color;
    GetFontAndColor(preeditStart_, &font, &color);
    SetHighColor(color);
    for (const Clause& clause : clauses_) {
        // The clause that matches the selected range exactly gets a filled bar, the others a line.
        // An empty selected range matches none.
        bool chosen = clause.start == selected_.start && clause.end == selected_.end &&
                      selected_.end > selected_.start;
        // A small gap between clauses shows where one ends and the next begins.
        for (BRect r : RangeRects(preeditStart_ + clause.start, preeditStart_ + clause.end)) {
            // A rectangle from 10 to 20 is underlined from 11 to 19; one too narrow for both gaps
            // keeps a right edge equal to the left.
            float left = r.left + 1;
            float right = r.right - 1;
            if (right < left)
                right = left;
            if (chosen)
                FillRect(BRect(left, r.bottom - 1, right, r.bottom));
            else
                StrokeLine(BPoint(left, r.bottom), BPoint(right, r.bottom));
        }
    }
    // A selected range that is not exactly one clause, such as part of one, gets its bar here,
    // over the lines already drawn.
    if (selected_.end > selected_.start) {
        bool isClause = std::any_of(clauses_.begin(), clauses_.end(), [&](const Clause& c) {
            return c.start == selected_.start && c.end == selected_.end;
        });
        if (!isClause)
            for (BRect r :
                 RangeRects(preeditStart_ + selected_.start, preeditStart_ + selected_.end))
                FillRect(BRect(r.left, r.bottom - 1, r.right, r.bottom));
    }
}

void InlineTextView::KeyDown(const char* bytes, int32 numBytes) {
    // While the input method composes, its keys are its own.
    if (HasMikakutei())
        return;
    BTextView::KeyDown(bytes, numBytes);
}

void InlineTextView::MouseDown(BPoint where) {
    if (HasMikakutei()) {
        // Clicking away keeps what was being composed, as typed.
        std::string text = preedit_;
        // The text was copied first because this empties preedit_; Confirm then inserts the copy
        // as typed text.
        RemovePreedit();
        Confirm(text);
        if (Window() != nullptr)
            display_link().ResetInputMethod(Window()->DisplayId());
    }
    // Passed on last, so that the base class handles the click with the preedit already settled.
    BTextView::MouseDown(where);
}

void InlineTextView::MakeFocus(bool focus) {
    // Composing ends with the focus, in the same way as on a click, before the base class learns
    // of the change.
    if (!focus && HasMikakutei()) {
        std::string text = preedit_;
        RemovePreedit();
        Confirm(text);
        if (Window() != nullptr)
            display_link().ResetInputMethod(Window()->DisplayId());
    }
    BTextView::MakeFocus(focus);
}
