// The one pass from JIS to UTF-8 through the EUC tables, for lines made only of ASCII, CR and
// LF, escape sequences and JIS X 0208 pairs, whose EUC form fits the limit: almost every line.
// It does exactly what JISToEUC and convert_to_utf8 do with such a line, without the EUC in
// between. Anything else (an 8-bit byte, a pair outside the code rows, a line cut at the limit)
// returns nothing, and the line takes the two steps.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include <support/ByteWords.h>
#include <support/EUCTables.h>
#include <support/SupportDefs.h>

#include "encoding/JISConversion.h"

// Defined here in whole: kept inline in its caller, its state lives in registers, which
// stores through the destination would otherwise force back to memory at every byte.
class DirectDecoder {
public:
    explicit DirectDecoder(char* destination)
        : tables(euc::EUCDecodeTables()), start(destination), out(destination) {}

    // The UTF-8 bytes produced, or -1 for a line that needs the two steps.
    int32 Decode(std::string_view jis) {
        if (!tables.asciiUnchanged)
            return -1;
        in = reinterpret_cast<const uint8*>(jis.data());
        end = in + jis.size();
        while (in < end) {
            const Step step = twoByte ? PairStep() : SingleStep();
            if (step == Step::kOther)
                return -1;
            if (step == Step::kEnd)
                break;
        }
        return int32(out - start);
    }

private:
    enum class Step { kGoOn, kEnd, kOther };

    static constexpr uint8 kEscape = 0x1B;
    static constexpr words::Word kHighBits = words::EveryByte(0x80);

    static bool IsLineEnd(uint8 byte) { return byte == '\n' || byte == '\r'; }
    static bool IsCodeByte(uint8 byte) { return byte >= 0x21 && byte <= 0x7E; }

    bool Fits(int32 eucBytes) const { return eucLength + eucBytes <= kEUCLineCapacity; }

    // ESC $ x and ESC ( x are three bytes, every other ESC d two; one cut off ends the line.
    Step EscapeStep() {
        if (end - in < 2)
            return Step::kEnd;
        const uint8 d = in[1];
        const ptrdiff_t length = d == '$' || d == '(' ? 3 : 2;
        if (end - in < length)
            return Step::kEnd;
        twoByte = d == '$' || d == 'K';
        in += length;
        return Step::kGoOn;
    }

    Step LineEndStep() {
        if (!Fits(1))
            return Step::kOther;
        twoByte = false;
        *out++ = char(*in++);
        ++eucLength;
        return Step::kGoOn;
    }

    // The end of the line, an escape sequence or a line end; nothing for any other byte.
    std::optional<Step> ModeStep() {
        if (in == end)
            return Step::kEnd;
        if (*in == kEscape)
            return EscapeStep();
        if (IsLineEnd(*in))
            return LineEndStep();
        return std::nullopt;
    }

    // ASCII as it stands, a word at a time up to the next control or 8-bit byte.
    Step SingleStep() {
        while (end - in >= words::kSize && Fits(words::kSize)) {
            const words::Word word = words::Load(in);
            if ((words::HighBytes(word) | words::BytesBelow(word, 0x20)) != 0)
                break;
            words::Store(out, word);
            in += words::kSize;
            out += words::kSize;
            eucLength += words::kSize;
        }
        if (const std::optional<Step> step = ModeStep())
            return *step;
        const uint8 c = *in;
        if (c >= 0x80 || !Fits(1))
            return Step::kOther;
        *out++ = char(c);
        ++in;
        ++eucLength;
        return Step::kGoOn;
    }

    // JIS X 0208 pairs, four at a time while eight bytes of code rows follow.
    Step PairStep() {
        while (end - in >= words::kSize && Fits(words::kSize) &&
               words::NotEUCCodeBytes(words::Load(in) ^ kHighBits) == 0) {
            for (int i = 0; i < words::kSize; i += 2)
                PutPair(in[i], in[i + 1]);
            in += words::kSize;
            eucLength += words::kSize;
        }
        if (const std::optional<Step> step = ModeStep())
            return *step;
        const uint8 c = *in;
        if (end - in < 2)
            return Step::kEnd; // the first byte of a pair alone is dropped
        if (!IsCodeByte(c) || !IsCodeByte(in[1]) || !Fits(2))
            return Step::kOther;
        PutPair(c, in[1]);
        in += 2;
        eucLength += 2;
        return Step::kGoOn;
    }

    // Each character is stored as its whole four-byte entry; what lies past its length is
    // overwritten by the next one.
    void PutPair(uint8 first, uint8 second) {
        const euc::UTF8Character& character =
            tables.jisx0208[euc::CellIndex(first | 0x80, second | 0x80)];
        std::memcpy(out, &character, sizeof character);
        out += character.length;
    }

    const euc::DecodeTables& tables;
    char* const start;
    char* out;
    const uint8* in = nullptr;
    const uint8* end = nullptr;
    int32 eucLength = 0;
    bool twoByte = false;
};
