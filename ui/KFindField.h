// The find field of a chat window: one line over the bottom of the output pane, opened with
// Command+F. Enter steps to the match before the one shown (up the scrollback, the newest
// first), Shift+Enter to the one after it, both going round at the ends. ASCII letters match
// in either case. A match is selected in the output pane, drawn in the Selection colour and
// scrolled into view; Escape closes the field and gives the input line the focus again.
#pragma once

#include <interface/TextView.h>

class KFindField : public BTextView {
public:
    static constexpr const char* kName = "Find";

    KFindField(BRect frame, const BFont& font, rgb_color text, rgb_color background);
    ~KFindField() override;

    void KeyDown(const char* bytes, int32 numBytes) override;
    void Draw(BRect updateRect) override;
    // Keeps the text after the label when the font changes.
    void FitLabel();

    // Steps to the next match, up (backward) or down the output pane; false when there is
    // none, which the label then says.
    bool Step(bool backward);
    bool Found() const { return found_; }

protected:
    void InsertText(const char* text, int32 length, int32 offset,
                    const text_run_array* runs) override;
    void DeleteText(int32 fromOffset, int32 toOffset) override;

private:
    BTextView* Output() const;
    const char* Label() const;
    void SetFound(bool found);

    bool found_ = true;
};
