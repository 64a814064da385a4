// Colours.
#pragma once

#include <cstdint>

// Holds a colour as four 8-bit channels, opaque unless an alpha is given.
struct rgb_color {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;

    constexpr bool operator==(const rgb_color&) const = default;
};

constexpr rgb_color make_color(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    return {r, g, b, a};
}
