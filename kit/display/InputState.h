// What a window tells the display server about its focus view for the desktop's input method.
#pragma once

#include <string>

#include <interface/Rect.h>

struct DisplayInputState {
    bool enabled = false;
    BRect caret;             // in window coordinates
    std::string surrounding; // UTF-8 around the caret
    int32_t cursor = 0;      // byte offsets into surrounding
    int32_t anchor = 0;

    bool operator==(const DisplayInputState&) const = default;
};
