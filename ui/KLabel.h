// Text on a panel: the labels and the message line of the first-run dialog. Text wider than
// the view goes on onto further lines, broken between characters.
#pragma once

#include <string>
#include <vector>

#include <interface/View.h>

class BFont;

class KLabel : public BView {
public:
    KLabel(BRect frame, const char* name, const std::string& text);

    void Draw(BRect updateRect) override;
    void SetText(const std::string& text);
    const std::string& Text() const { return text_; }
    // The lines the text is drawn on.
    std::vector<std::string> Lines() const;

    // The text in lines no wider than `width` in `font`. A line breaks after its last '/' or
    // space when it has one, else before the character that would not fit; a character wider
    // than the whole width gets a line of its own. Never splits a character.
    static std::vector<std::string> Wrapped(const std::string& text, float width,
                                            const BFont& font);

private:
    std::string text_;
};
