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

// One character in UTF-8. A length of 0 marks a code that glibc does not map.
struct UTF8Character {
    char bytes[4];
    uint8 length;
};

struct DecodeTables {
    std::array<UTF8Character, 256> single;    // bytes that stand alone
    std::array<UTF8Character, 256> halfwidth; // the byte after 0x8E
    std::array<UTF8Character, kCodeBytes * kCodeBytes> jisx0208;
    std::array<UTF8Character, kCodeBytes * kCodeBytes> jisx0212; // the two bytes after 0x8F
};

// The EUC code of every character of the Basic Multilingual Plane, as far as 7-bit JIS can
// carry it: a value below 0x80 is one ASCII byte, anything else two bytes, high byte first
// (JIS X 0208, or 0x8E and a half-width katakana). What JIS cannot carry holds the code of
// the substitute, the geta mark; so does every invalid or unmapped code point.
struct EncodeTable {
    std::array<uint16, 0x10000> bmp;
    uint16 substitute;
};

// Built once, on first use, from any thread; read-only afterwards.
const DecodeTables& EUCDecodeTables();
const EncodeTable& EUCEncodeTable();

} // namespace euc
