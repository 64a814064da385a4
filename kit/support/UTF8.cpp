#include <support/UTF8.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <support/ByteWords.h>
#include <support/EUCTables.h>
#include <support/UTF8CodePoint.h>

namespace {

using euc::IsCodeByte;

// U+FFFD REPLACEMENT CHARACTER, what an EUC sequence without a mapping becomes.
constexpr euc::UTF8Character kReplacement = {{char(0xEF), char(0xBF), char(0xBD)}, 3};

// What one EUC character at the front of the source turns into.
struct Decoded {
    const euc::UTF8Character* character; // null: the source ends inside the character
    int32 length;                        // source bytes it takes
};

// A lead byte followed by the right number of code bytes is one character even when glibc
// has no mapping for it, so that its second byte is not taken for the lead of another.
// A lead byte followed by anything else stands alone.
Decoded DecodeMultibyte(const euc::UTF8Character& mapped, const uint8* in, int32 available,
                        int32 length) {
    for (int32 i = 1; i < length; ++i) {
        if (i >= available)
            return {nullptr, 0};
        if (!IsCodeByte(in[i]))
            return {&kReplacement, 1};
    }
    return {mapped.length ? &mapped : &kReplacement, length};
}

Decoded DecodeEUC(const euc::DecodeTables& tables, const uint8* in, int32 available) {
    const uint8 lead = in[0];
    if (lead == euc::kSingleShift2) {
        if (available < 2)
            return {nullptr, 0};
        const euc::UTF8Character& kana = tables.halfwidth[in[1]];
        if (kana.length)
            return {&kana, 2};
        return {&kReplacement, IsCodeByte(in[1]) ? 2 : 1};
    }
    if (lead == euc::kSingleShift3) {
        const bool inTable = available >= 3 && IsCodeByte(in[1]) && IsCodeByte(in[2]);
        const euc::UTF8Character& mapped =
            inTable ? tables.jisx0212[euc::CellIndex(in[1], in[2])] : kReplacement;
        return DecodeMultibyte(mapped, in, available, 3);
    }
    if (IsCodeByte(lead)) {
        const bool inTable = available >= 2 && IsCodeByte(in[1]);
        const euc::UTF8Character& mapped =
            inTable ? tables.jisx0208[euc::CellIndex(lead, in[1])] : kReplacement;
        return DecodeMultibyte(mapped, in, available, 2);
    }
    const euc::UTF8Character& single = tables.single[lead];
    return {single.length ? &single : &kReplacement, 1};
}

// Copies one character; false when it does not fit. Where there is room the whole word is
// copied, and the bytes past the character's length are overwritten by the next one.
inline bool PutUTF8(const euc::UTF8Character& character, char*& out, char* end) {
    const int32 room = int32(end - out);
    if (room >= int32(sizeof character))
        std::memcpy(out, &character, sizeof character);
    else if (room >= character.length)
        std::memcpy(out, character.bytes, character.length);
    else
        return false;
    out += character.length;
    return true;
}

// ASCII as it stands, a word at a time, as far as the next byte that is not ASCII or the last
// whole word that fits; the bytes stored past the end of the run are overwritten by what
// follows.
void CopyASCII(const uint8*& source, const uint8* inEnd, char*& destination, const char* outEnd) {
    const uint8* in = source;
    char* out = destination;
    ptrdiff_t room = std::min(inEnd - in, outEnd - out);
    while (room >= words::kSize) {
        const words::Word word = words::Load(in);
        words::Store(out, word);
        const words::Word high = words::HighBytes(word);
        if (high != 0) {
            const int32 run = words::BytesBeforeMark(high);
            in += run;
            out += run;
            break;
        }
        in += words::kSize;
        out += words::kSize;
        room -= words::kSize;
    }
    source = in;
    destination = out;
}

// JIS X 0208 pairs up to the next byte that does not make one: up to four at a time where
// the source and the room allow (a pair is at most three bytes of UTF-8, and each is stored
// as a four-byte word), then one at a time. The positions are kept in locals so that the
// stores through out cannot make the compiler reload them.
void DecodePairs(const euc::DecodeTables& tables, const uint8*& source, const uint8* inEnd,
                 char*& destination, char* outEnd) {
    constexpr int32 kPairs = words::kSize / 2;
    const uint8* in = source;
    char* out = destination;
    while (inEnd - in >= words::kSize && outEnd - out >= 3 * kPairs + 1) {
        const words::Word notCode = words::NotEUCCodeBytes(words::Load(in));
        if (notCode == 0) {
            // Four pairs: the source advances by a constant, so the next load need not wait.
            for (int32 i = 0; i < kPairs; ++i) {
                const euc::UTF8Character& character =
                    tables.jisx0208[euc::CellIndex(in[2 * i], in[2 * i + 1])];
                std::memcpy(out, &character, sizeof character);
                out += character.length;
            }
            in += words::kSize;
            continue;
        }
        const int32 pairs = words::BytesBeforeMark(notCode) / 2;
        for (int32 i = 0; i < pairs; ++i) {
            const euc::UTF8Character& character =
                tables.jisx0208[euc::CellIndex(in[2 * i], in[2 * i + 1])];
            std::memcpy(out, &character, sizeof character);
            out += character.length;
        }
        in += 2 * pairs;
        break;
    }
    while (inEnd - in >= 2 && IsCodeByte(in[0]) && IsCodeByte(in[1])) {
        if (!PutUTF8(tables.jisx0208[euc::CellIndex(in[0], in[1])], out, outEnd))
            break;
        in += 2;
    }
    source = in;
    destination = out;
}

status_t EUCToUTF8(const char* source, int32* sourceLength, char* destination,
                   int32* destinationLength) {
    const euc::DecodeTables& tables = euc::EUCDecodeTables();
    const uint8* in = reinterpret_cast<const uint8*>(source);
    const uint8* const inEnd = in + *sourceLength;
    char* out = destination;
    char* const outEnd = destination + *destinationLength;
    while (in < inEnd) {
        // Runs of ASCII and of kanji take the short way; anything else, or a run that cannot
        // go on, one character at a time.
        const uint8* const runStart = in;
        if (*in < 0x80 && tables.asciiUnchanged)
            CopyASCII(in, inEnd, out, outEnd);
        else if (IsCodeByte(*in))
            DecodePairs(tables, in, inEnd, out, outEnd);
        if (in != runStart)
            continue;
        const Decoded decoded = DecodeEUC(tables, in, int32(inEnd - in));
        if (!decoded.character || !PutUTF8(*decoded.character, out, outEnd))
            break;
        in += decoded.length;
    }
    *sourceLength = int32(in - reinterpret_cast<const uint8*>(source));
    *destinationLength = int32(out - destination);
    return B_OK;
}

// Three-byte characters, which is all of Japanese, as far as the next character that is not
// one. Every EUC code is stored as two bytes; a one-byte code advances by one, and the byte
// after it is overwritten by what follows.
void EncodeThreeByteRun(const euc::EncodeTable& table, const uint8*& source, const uint8* inEnd,
                        char*& destination, const char* outEnd) {
    const uint8* in = source;
    char* out = destination;
    while (inEnd - in >= 3 && outEnd - out >= 2) {
        const uint8 lead = in[0];
        const uint8 second = in[1];
        const uint8 third = in[2];
        if ((lead & 0xF0) != 0xE0 || (second & 0xC0) != 0x80 || (third & 0xC0) != 0x80)
            break;
        const char32_t c =
            char32_t(lead & 0x0F) << 12 | char32_t(second & 0x3F) << 6 | char32_t(third & 0x3F);
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
            break; // overlong or a surrogate: the careful way decides
        const uint16 code = table.bmp[c];
        const bool oneByte = code < 0x100;
        out[0] = char(oneByte ? code : code >> 8);
        out[1] = char(code & 0xFF);
        out += oneByte ? 1 : 2;
        in += 3;
    }
    source = in;
    destination = out;
}

status_t UTF8ToEUC(const char* source, int32* sourceLength, char* destination,
                   int32* destinationLength) {
    const euc::EncodeTable& table = euc::EUCEncodeTable();
    const uint8* in = reinterpret_cast<const uint8*>(source);
    const uint8* const inEnd = in + *sourceLength;
    char* out = destination;
    char* const outEnd = destination + *destinationLength;
    while (in < inEnd) {
        const uint8* const runStart = in;
        if (in[0] < 0x80 && table.asciiUnchanged)
            CopyASCII(in, inEnd, out, outEnd);
        else if (in[0] >= 0xE0)
            EncodeThreeByteRun(table, in, inEnd, out, outEnd);
        if (in != runStart)
            continue;
        const utf8::CodePoint c = utf8::Decode(in, int32(inEnd - in));
        if (c.length == 0)
            break;
        const uint16 code = c.value < table.bmp.size() ? table.bmp[c.value] : table.substitute;
        const int32 length = code < 0x100 ? 1 : 2;
        if (outEnd - out < length)
            break;
        if (length == 1) {
            *out++ = char(code);
        } else {
            out[0] = char(code >> 8);
            out[1] = char(code & 0xFF);
            out += 2;
        }
        in += c.length;
    }
    *sourceLength = int32(in - reinterpret_cast<const uint8*>(source));
    *destinationLength = int32(out - destination);
    return B_OK;
}

bool ValidArguments(const char* source, const int32* sourceLength, const char* destination,
                    const int32* destinationLength) {
    return sourceLength && destinationLength && *sourceLength >= 0 && *destinationLength >= 0 &&
           (source || *sourceLength == 0) && (destination || *destinationLength == 0);
}

} // namespace

status_t convert_to_utf8(uint32 sourceEncoding, const char* source, int32* sourceLength,
                         char* destination, int32* destinationLength) {
    if (sourceEncoding != B_EUC_CONVERSION ||
        !ValidArguments(source, sourceLength, destination, destinationLength))
        return B_BAD_VALUE;
    return EUCToUTF8(source, sourceLength, destination, destinationLength);
}

status_t convert_from_utf8(uint32 destinationEncoding, const char* source, int32* sourceLength,
                           char* destination, int32* destinationLength) {
    if (destinationEncoding != B_EUC_CONVERSION ||
        !ValidArguments(source, sourceLength, destination, destinationLength))
        return B_BAD_VALUE;
    return UTF8ToEUC(source, sourceLength, destination, destinationLength);
}
