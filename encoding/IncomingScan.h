// What the readers of a received line share, one reader for each width of scan the processor
// may have. Not for use outside the encoding library: IncomingLine.h is its face.
#pragma once

#include <string>
#include <string_view>

#include <support/SupportDefs.h>

namespace incoming {

constexpr uint8 kEscape = 0x1B;

// The lookup method of Keiser and Lemire ("Validating UTF-8 in less than one instruction per
// byte", 2021): three table lookups on the nibbles of each byte and of the byte before it flag
// every malformed pair, and the bytes two and three back say where a continuation must stand.
// These are the flags of a malformed pair and the three tables that give them.
constexpr uint8 kTooShort = 1 << 0;
constexpr uint8 kTooLong = 1 << 1;
constexpr uint8 kOverlong3 = 1 << 2;
constexpr uint8 kTooLarge = 1 << 3;
constexpr uint8 kSurrogate = 1 << 4;
constexpr uint8 kOverlong2 = 1 << 5;
constexpr uint8 kTooLarge1000 = 1 << 6;
constexpr uint8 kOverlong4 = 1 << 6;
constexpr uint8 kTwoConts = 1 << 7;
constexpr uint8 kCarry = kTooShort | kTooLong | kTwoConts;
constexpr uint8 kByte1High[16] = {kTooLong,
                                  kTooLong,
                                  kTooLong,
                                  kTooLong,
                                  kTooLong,
                                  kTooLong,
                                  kTooLong,
                                  kTooLong,
                                  kTwoConts,
                                  kTwoConts,
                                  kTwoConts,
                                  kTwoConts,
                                  kTooShort | kOverlong2,
                                  kTooShort,
                                  kTooShort | kOverlong3 | kSurrogate,
                                  kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
constexpr uint8 kByte1Low[16] = {kCarry | kOverlong3 | kOverlong2 | kOverlong4,
                                 kCarry | kOverlong2,
                                 kCarry,
                                 kCarry,
                                 kCarry | kTooLarge,
                                 kCarry | kTooLarge | kTooLarge1000,
                                 kCarry | kTooLarge | kTooLarge1000,
                                 kCarry | kTooLarge | kTooLarge1000,
                                 kCarry | kTooLarge | kTooLarge1000,
                                 kCarry | kTooLarge | kTooLarge1000,
                                 kCarry | kTooLarge | kTooLarge1000,
                                 kCarry | kTooLarge | kTooLarge1000,
                                 kCarry | kTooLarge | kTooLarge1000,
                                 kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
                                 kCarry | kTooLarge | kTooLarge1000,
                                 kCarry | kTooLarge | kTooLarge1000};
constexpr uint8 kByte2High[16] = {kTooShort,
                                  kTooShort,
                                  kTooShort,
                                  kTooShort,
                                  kTooShort,
                                  kTooShort,
                                  kTooShort,
                                  kTooShort,
                                  kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 |
                                      kOverlong4,
                                  kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
                                  kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
                                  kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
                                  kTooShort,
                                  kTooShort,
                                  kTooShort,
                                  kTooShort};

// The bytes no EUC text holds (0x80..0x8D, 0x90..0xA0; 0xFF is never UTF-8 and needs no
// look) by their nibbles: one bit for each high nibble, set for the low nibbles it takes.
constexpr uint8 kNotEUCHigh[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 0, 0, 0, 0, 0};
constexpr uint8 kNotEUCLow[16] = {7, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2};

// For each low nibble, the one 7-bit byte with it that does not read as it is from JIS (NUL,
// ESC, SO, SI), or 0xFF where there is none. A byte's lookup by itself (which gives 0 for an
// 8-bit byte) equals the byte just when it is one of the four.
constexpr uint8 kUnkeptByLow[16] = {0x00, 0xFF, 0xFF, 0xFF,    0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF, kEscape, 0xFF, 0xFF, 0x0E, 0x0F};

// A line that no wide scan passed on as it is: weighed when it is valid UTF-8 without an ESC
// and may be either UTF-8 or EUC, else converted from JIS into `room`.
std::string_view ReadOtherwise(std::string_view wire, std::string& room, bool weigh);

// A scan's constants, a block of Width bytes, loaded as they stand rather than built on every
// line: a byte everywhere, or a table of 16 in each lane, as the shuffles look it up.
template <int Width> struct alignas(Width) BlockConstant { uint8 b[Width]; };
template <int Width> constexpr BlockConstant<Width> EveryByte(uint8 v) {
    BlockConstant<Width> r{};
    for (uint8& b : r.b)
        b = v;
    return r;
}
template <int Width> constexpr BlockConstant<Width> InEachLane(const uint8 (&t)[16]) {
    BlockConstant<Width> r{};
    for (int i = 0; i < Width; ++i)
        r.b[i] = t[i % 16];
    return r;
}

} // namespace incoming
