#include <support/UTF8.h>

#include <cstring>

#include <support/EUCTables.h>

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
        const int32 cell = available >= 3 ? euc::CellIndex(in[1], in[2]) : 0;
        const bool inTable = available >= 3 && IsCodeByte(in[1]) && IsCodeByte(in[2]);
        return DecodeMultibyte(inTable ? tables.jisx0212[cell] : kReplacement, in, available, 3);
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

status_t EUCToUTF8(const char* source, int32* sourceLength, char* destination,
                   int32* destinationLength) {
    const euc::DecodeTables& tables = euc::EUCDecodeTables();
    const uint8* in = reinterpret_cast<const uint8*>(source);
    const uint8* const inEnd = in + *sourceLength;
    char* out = destination;
    char* const outEnd = destination + *destinationLength;
    while (in < inEnd) {
        const Decoded decoded = DecodeEUC(tables, in, int32(inEnd - in));
        if (!decoded.character)
            break;
        const int32 length = decoded.character->length;
        if (outEnd - out < length)
            break;
        std::memcpy(out, decoded.character->bytes, length);
        out += length;
        in += decoded.length;
    }
    *sourceLength = int32(in - reinterpret_cast<const uint8*>(source));
    *destinationLength = int32(out - destination);
    return B_OK;
}

// One code point at the front of a UTF-8 source.
struct CodePoint {
    char32_t value; // kInvalid for an ill-formed sequence
    int32 length;   // 0: the source ends inside a sequence that is well-formed so far
};

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. An ill-formed
// sequence is as long as its longest well-formed beginning (at least one byte), the way
// Unicode recommends, so the byte that breaks it starts the next one.
CodePoint DecodeUTF8(const uint8* in, int32 available) {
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

status_t UTF8ToEUC(const char* source, int32* sourceLength, char* destination,
                   int32* destinationLength) {
    const euc::EncodeTable& table = euc::EUCEncodeTable();
    const uint8* in = reinterpret_cast<const uint8*>(source);
    const uint8* const inEnd = in + *sourceLength;
    char* out = destination;
    char* const outEnd = destination + *destinationLength;
    while (in < inEnd) {
        const CodePoint c = DecodeUTF8(in, int32(inEnd - in));
        if (c.length == 0)
            break;
        const uint16 code = c.value < table.bmp.size() ? table.bmp[c.value] : table.substitute;
        if (code < 0x100) {
            if (out == outEnd)
                break;
            *out++ = char(code);
        } else {
            if (outEnd - out < 2)
                break;
            *out++ = char(code >> 8);
            *out++ = char(code & 0xFF);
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
