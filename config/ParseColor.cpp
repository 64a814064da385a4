/*
 * Turns six-character text into colour bytes, two characters to a channel; a bad digit affects
 * only its own channel, and text of any other length changes nothing.
 */
#include "config/ParseColor.h"

#include <cstring>

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A two-character group: its leading hexadecimal digits count; none gives 0.
uint8_t ParseGroup(const char* group) {
    int high = HexDigit(group[0]);
    if (high < 0)
        return 0;
    int low = HexDigit(group[1]);
    // "c0" gives 12 * 16 + 0 = 192; "7x" gives 7, not 112.
    return static_cast<uint8_t>(low < 0 ? high : high * 16 + low);
}

} // namespace

void ParseColor(const char* text, rgb_color& color) {
    if (text == nullptr || std::strlen(text) != 6)
        return;
    color.red = ParseGroup(text);
    color.green = ParseGroup(text + 2);
    color.blue = ParseGroup(text + 4);
}
