#include "encoding/DirectEncoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <support/UTF8CodePoint.h>

#include "encoding/HalfwidthKana.h"

namespace {

constexpr uint8 kEscape = 0x1B;
constexpr char32_t kGetaMark = 0x3013;
constexpr words::Word kEscapes = words::EveryByte(kEscape);

constexpr bool IsPair(uint8 first, uint8 second) {
    return euc::IsCodeByte(first) && euc::IsCodeByte(second);
}

} // namespace

DirectEncoder::DirectEncoder(char* destination)
    : table(euc::EUCEncodeTable()), start(destination), out(destination) {}

int32 DirectEncoder::Encode(std::string_view utf8) {
    if (!table.asciiUnchanged)
        return -1;
    in = reinterpret_cast<const uint8*>(utf8.data());
    end = in + utf8.size();
    while (in < end) {
        if (twoByte)
            PairRun();
        else
            ASCIIRun();
        if (in < end && !CharacterStep())
            return -1;
    }
    if (twoByte)
        PutEscape(kKanjiOut);
    return int32(out - start);
}

// ASCII as it stands, a word at a time up to the next ESC or 8-bit byte, as far as the limit
// allows; the rest goes a character at a time. The bytes stored past the end of the run are
// overwritten by what follows. The positions are kept in locals so that the stores through out
// cannot make the compiler reload them.
void DirectEncoder::ASCIIRun() {
    const uint8* i = in;
    char* o = out;
    const uint8* const stop = in + std::min<ptrdiff_t>(end - in, kEUCLineCapacity - eucLength);
    while (stop - i >= words::kSize) {
        const words::Word word = words::Load(i);
        words::Store(o, word);
        const words::Word stops = words::HighBytes(word) | words::BytesBelow(word ^ kEscapes, 1);
        if (stops != 0) {
            const int run = words::BytesBeforeMark(stops);
            i += run;
            o += run;
            break;
        }
        i += words::kSize;
        o += words::kSize;
    }
    eucLength += int32(i - in);
    in = i;
    out = o;
}

// Three-byte characters that are JIS X 0208 pairs, which is nearly all of Japanese, as far as
// the next character that is not one; that one, and an overlong form or a surrogate, is left
// to the careful way.
void DirectEncoder::PairRun() {
    const uint8* i = in;
    char* o = out;
    int32 length = eucLength;
    while (end - i >= 3 && length + 2 <= kEUCLineCapacity) {
        const uint8 lead = i[0];
        const uint8 second = i[1];
        const uint8 third = i[2];
        if ((lead & 0xF0) != 0xE0 || (second & 0xC0) != 0x80 || (third & 0xC0) != 0x80)
            break;
        const char32_t c =
            char32_t(lead & 0x0F) << 12 | char32_t(second & 0x3F) << 6 | char32_t(third & 0x3F);
        if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
            break;
        const uint16 code = table.bmp[c];
        const uint8 first = uint8(code >> 8);
        const uint8 last = uint8(code & 0xFF);
        if (!IsPair(first, last))
            break;
        o[0] = char(first & 0x7F);
        o[1] = char(last & 0x7F);
        i += 3;
        o += 2;
        length += 2;
    }
    eucLength = length;
    in = i;
    out = o;
}

bool DirectEncoder::CharacterStep() {
    const Character character = Next();
    if (character.length == 0)
        return false;
    in += character.length;
    return PutCode(character.code);
}

// An ESC is taken for the geta mark; every invalid sequence, and every code point outside the
// table, is the substitute, as convert_from_utf8 has them.
DirectEncoder::Character DirectEncoder::Next() const {
    if (*in == kEscape)
        return {table.bmp[kGetaMark], 1};
    const utf8::CodePoint c = utf8::Decode(in, int32(end - in));
    const uint16 code = c.value < table.bmp.size() ? table.bmp[c.value] : table.substitute;
    return {code, c.length};
}

// The table holds only ASCII, JIS X 0208 pairs and 0x8E with a half-width katakana; any other
// code is left to the two steps, which pass it on as they find it.
bool DirectEncoder::PutCode(uint16 code) {
    if (code < 0x80)
        return PutSingle(uint8(code));
    const uint8 first = uint8(code >> 8);
    const uint8 second = uint8(code & 0xFF);
    if (IsPair(first, second))
        return PutPair(first & 0x7F, second & 0x7F, 2);
    if (first == euc::kSingleShift2)
        return PutKana(second);
    return false;
}

bool DirectEncoder::PutSingle(uint8 byte) {
    if (!Fits(1))
        return false;
    if (twoByte)
        PutEscape(kKanjiOut);
    twoByte = false;
    *out++ = char(byte);
    ++eucLength;
    return true;
}

// A half-width katakana goes out full-width, with a sound mark right after it composed in: the
// EUC of the next character is what EUCToJIS would find following it.
bool DirectEncoder::PutKana(uint8 kana) {
    char following[2];
    size_t followingLength = 0;
    Character next{0, 0};
    if (in < end) {
        next = Next();
        if (next.length == 0)
            return false;
        if (next.code >= 0x100)
            following[followingLength++] = char(next.code >> 8);
        following[followingLength++] = char(next.code & 0xFF);
    }
    const FullwidthKana fullwidth =
        HalfwidthToFullwidth(kana, std::string_view(following, followingLength));
    if (fullwidth.jis == 0)
        return false;
    if (fullwidth.markLength > 0)
        in += next.length;
    return PutPair(uint8(fullwidth.jis >> 8), uint8(fullwidth.jis & 0xFF),
                   2 + fullwidth.markLength);
}

// The JIS bytes of a pair that took eucBytes of EUC (four for a katakana with its sound mark).
bool DirectEncoder::PutPair(uint8 first, uint8 second, int32 eucBytes) {
    if (!Fits(eucBytes))
        return false;
    if (!twoByte)
        PutEscape(kKanjiIn);
    twoByte = true;
    out[0] = char(first);
    out[1] = char(second);
    out += 2;
    eucLength += eucBytes;
    return true;
}

void DirectEncoder::PutEscape(std::string_view sequence) {
    *out++ = char(kEscape);
    std::memcpy(out, sequence.data(), sequence.size());
    out += sequence.size();
}
