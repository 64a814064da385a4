// A line of text on a panel: the labels and the message line of the first-run dialog.
#pragma once

#include <string>

#include <interface/View.h>

class KLabel : public BView {
public:
    KLabel(BRect frame, const char* name, const std::string& text);

    void Draw(BRect updateRect) override;
    void SetText(const std::string& text);
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};
