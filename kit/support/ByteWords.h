// Eight bytes at a time: the text conversions scan runs of plain bytes a word at a time.
// Loads and stores go through memcpy, so any alignment will do.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace words {

using Word = uint64_t;
constexpr int kSize = sizeof(Word);

constexpr Word EveryByte(uint8_t byte) {
    return Word(byte) * 0x0101010101010101ULL;
}

inline Word Load(const uint8_t* p) {
    Word word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

inline void Store(char* p, Word word) {
    std::memcpy(p, &word, sizeof word);
}

// The high bit of every byte below limit (a limit up to 0x80). A borrow can mark bytes above
// the first marked one as well, but the first one is always right, and a word without a byte
// below the limit gets no mark at all.
constexpr Word BytesBelow(Word word, uint8_t limit) {
    return (word - EveryByte(limit)) & ~word & EveryByte(0x80);
}

// The high bit of every byte with its high bit set.
constexpr Word HighBytes(Word word) {
    return word & EveryByte(0x80);
}

// The high bit of every byte that is not an EUC code byte (0xA1..0xFE), first one right.
constexpr Word NotEUCCodeBytes(Word word) {
    const Word jis = word ^ EveryByte(0x80); // code bytes become 0x21..0x7E
    return HighBytes(jis) | BytesBelow(jis, 0x21) | BytesBelow(jis ^ EveryByte(0x7F), 1);
}

// Marks on the bytes at even offsets only, the first bytes of the pairs of a word that starts
// on a pair.
constexpr Word EvenBytes(Word marks) {
    if constexpr (std::endian::native == std::endian::little)
        return marks & 0x0080008000800080ULL;
    else
        return marks & 0x8000800080008000ULL;
}

// How many bytes come before the first marked one: 0..7, or 8 when none is marked.
constexpr int BytesBeforeMark(Word marks) {
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(marks) / 8;
    else
        return std::countl_zero(marks) / 8;
}

} // namespace words
