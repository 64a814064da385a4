// A text view with inline input-method editing: the unconfirmed text of the desktop's input
// method is shown at the caret, its clauses underlined and the clause being converted marked,
// until the input method commits it.
#pragma once

#include <string>
#include <vector>

#include <interface/TextView.h>

class InlineTextView : public BTextView {
public:
    InlineTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode,
                   uint32 flags);
    InlineTextView(BRect frame, const char* name, BRect textRect, const BFont* initialFont,
                   const rgb_color* initialColor, uint32 resizingMode, uint32 flags);
    ~InlineTextView() override;

    // True exactly while the input method holds unconfirmed text.
    bool HasMikakutei() const { return !preedit_.empty(); }

    void MessageReceived(BMessage* message) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void MouseDown(BPoint where) override;
    void MakeFocus(bool focus = true) override;

protected:
    void DrawOverlay(BRect updateRect) override;

private:
    struct Clause {
        int32 start; // bytes from the start of the unconfirmed text
        int32 end;
    };

    void HandleInputMethod(BMessage* message);
    void RemovePreedit();
    void ShowPreedit(const std::string& text, std::vector<Clause> clauses, Clause selected,
                     int32 caret);
    void Confirm(const std::string& text);

    std::string preedit_;
    int32 preeditStart_ = 0;
    std::vector<Clause> clauses_;
    Clause selected_ = {0, 0};
};
