// Lookup tables between Japanese EUC and Unicode, taken from glibc's iconv the first time they
// are asked for, so that the mapping is exactly glibc's "EUC-JP" and nothing of it is typed in.
#pragma once

#include <array>

#include <support/SupportDefs.h>

namespace euc {

// EUC-JP's structure: bytes 0xA1..0xFE make up the 94 x 94 code sets, 0x8E announces one
// half-width katakana, 0x8F one JIS X 0212 character.
constexpr uint8 kSingleShift2 = 0x8E;
constexpr uint8 kSingleShift3 = 0x8F;
constexpr uint8 kFirstCodeByte = 0xA1;
constexpr uint8 kLastCodeByte = 0xFE;
constexpr int kCodeBytes = kLastCodeByte - kFirstCodeByte + 1;

constexpr bool IsCodeByte(uint8 byte) {
    return byte >= kFirstCodeByte && byte <= kLastCodeByte;
}
constexpr int CellIndex(uint8 first, uint8 second) {
    return (first - kFirstCodeByte) * kCodeBytes + (second - kFirstCodeByte);
}

// One character in UTF-8, four bytes in all so that it can be copied as one word. Every EUC-JP
// character glibc knows is in the Basic Multilingual Plane, so three bytes are enough.
struct UTF8Character {
    char bytes[3];
    uint8 length;
};
static_assert(sizeof(UTF8Character) == 4);

// What each EUC character is in UTF-8. A well-formed code that glibc does not map is U+FFFD:
// a byte that stands alone, 0x8E or 0x8F followed by code bytes, a pair of code bytes. A
// length of 0 is left only where the entry is no character at all: on the lead bytes in
// single, and on the bytes after 0x8E that are not code bytes.
struct DecodeTables {
    std::array<UTF8Character, 256> single;    // bytes that stand alone
    std::array<UTF8Character, 256> halfwidth; // the byte after 0x8E
    std::array<UTF8Character, kCodeBytes * kCodeBytes> jisx0208;
    std::array<UTF8Character, kCodeBytes * kCodeBytes> jisx0212; // the two bytes after 0x8F
    bool asciiUnchanged; // every byte below 0x80 stands for itself
};

// The EUC code of every character of the Basic Multilingual Plane, as far as 7-bit JIS can
// carry it: a value below 0x80 is one ASCII byte, anything else two bytes, high byte first
// (JIS X 0208, or 0x8E and a half-width katakana). What JIS cannot carry holds the code of
// the substitute, the geta mark; so does every invalid or unmapped code point.
struct EncodeTable {
    std::array<uint16, 0x10000> bmp;
    // The same mapping for writing JIS straight away: where bmp holds a JIS X 0208 pair, its
    // two bytes without their high bits, as they lie in memory (row byte at the lower address);
    // 0 wherever bmp holds anything else.
    std::array<uint16, 0x10000> jisPairs;
    uint16 substitute;
    bool asciiUnchanged; // every code point below 0x80 is that one byte
};

// Built once, on first use, from any thread; read-only afterwards.
const DecodeTables& EUCDecodeTables();
const EncodeTable& EUCEncodeTable();

} // namespace euc
