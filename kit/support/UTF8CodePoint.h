// One code point at the front of UTF-8 text, read strictly; shared by the conversions so that
// every way through them splits ill-formed text at the same bytes.
#pragma once

#include <support/SupportDefs.h>

namespace utf8 {

constexpr char32_t kInvalid = 0xFFFFFFFF;

struct CodePoint {
    char32_t value; // kInvalid for an ill-formed sequence
    int32 length;   // 0: the source ends inside a sequence that is well-formed so far
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. An ill-formed
// sequence is as long as its longest well-formed beginning (at least one byte), the way
// Unicode recommends, so the byte that breaks it starts the next one. available is at least 1.
inline CodePoint Decode(const uint8* in, int32 available) {
    const uint8 lead = in[0];
    if (lead < 0x80)
        return {lead, 1};
    int32 length;
    char32_t value;
    uint8 low = 0x80, high = 0xBF; // range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {kInvalid, 1};
    }
    for (int32 i = 1; i < length; ++i) {
        if (i >= available)
            return {kInvalid, 0};
        const uint8 next = in[i];
        if (next < low || next > high)
            return {kInvalid, i};
        value = value << 6 | (next & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {value, length};
}

} // namespace utf8
