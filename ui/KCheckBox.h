// A box that is ticked or not, with its label: the TLS choice of the first-run dialog. A click
// or the space key turns it over.
#pragma once

#include <string>

#include <interface/View.h>

class KCheckBox : public BView {
public:
    KCheckBox(BRect frame, const char* name, const std::string& label);

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void KeyDown(const char* bytes, int32 numBytes) override;

    bool Value() const { return value_; }
    void SetValue(bool value);

private:
    std::string label_;
    bool value_ = false;
};
