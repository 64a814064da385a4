// Half-width katakana (JIS X 0201, as they follow 0x8E in EUC) and their full-width
// counterparts in JIS X 0208, with the voiced and semi-voiced sound marks composed in.
#pragma once

#include <string_view>

#include <support/SupportDefs.h>

// The full-width character as a JIS X 0208 code (row byte first, both bytes 0x21..0x7E), and
// how many bytes of the following text were composed into it: 2 when a sound mark (0x8E 0xDE
// or 0x8E 0xDF) was, otherwise 0.
struct FullwidthKana {
    uint16 jis;
    int32 markLength;
};

// code is a half-width character in 0xA1..0xDF; following is the EUC text after it. A code
// outside that range gives jis 0.
FullwidthKana HalfwidthToFullwidth(uint8 code, std::string_view following);
