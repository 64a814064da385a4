#include "encoding/DirectEncoder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include <support/UTF8CodePoint.h>

#include "encoding/HalfwidthKana.h"

namespace {

constexpr uint8 kEscape = 0x1B;
constexpr char32_t kGetaMark = 0x3013;
constexpr words::Word kEscapes = words::EveryByte(kEscape);

constexpr bool IsPair(uint16 code) {
    return euc::IsCodeByte(uint8(code >> 8)) && euc::IsCodeByte(uint8(code & 0xFF));
}

constexpr bool StartsASCII(uint8 byte) {
    return byte < 0x80 && byte != kEscape;
}

// The code point of a well-formed three-byte sequence, read with the byte after it as one
// word, or 0 for anything else (an overlong form and a surrogate included), which no table
// has as a pair.
inline char32_t ThreeByteCodePoint(const uint8* p) {
    uint32 bytes;
    std::memcpy(&bytes, p, sizeof bytes);
    if constexpr (std::endian::native == std::endian::big)
        bytes = __builtin_bswap32(bytes);
    if ((bytes & 0xC0C0F0) != 0x8080E0)
        return 0;
    const char32_t c = (bytes & 0x0F) << 12 | (bytes & 0x3F00) >> 2 | (bytes & 0x3F0000) >> 16;
    const char32_t block = c >> 11; // 0: overlong; 0x1B: a surrogate
    return block == 0 || block == 0x1B ? 0 : c;
}

char* PutEscape(char* out, std::string_view sequence) {
    *out++ = char(kEscape);
    std::memcpy(out, sequence.data(), sequence.size());
    return out + sequence.size();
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
        const uint8* const before = in;
        if (StartsASCII(*in))
            ASCIIRun();
        else
            PairRun();
        if (in == before && !CharacterStep())
            return -1;
    }
    if (twoByte)
        out = PutEscape(out, kKanjiOut);
    return int32(out - start);
}

// ASCII as it stands, a word at a time up to the next ESC or 8-bit byte and then a byte at a
// time, as far as the limit allows, leaving two-byte mode first if need be. The bytes stored
// past the end of the run are overwritten by what follows. The positions are kept in locals so
// that the stores through out cannot make the compiler reload them.
void DirectEncoder::ASCIIRun() {
    if (!Fits(1))
        return;
    char* o = twoByte ? PutEscape(out, kKanjiOut) : out;
    twoByte = false;
    const uint8* i = in;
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
    while (i < stop && StartsASCII(*i))
        *o++ = char(*i++);
    eucLength += int32(i - in);
    in = i;
    out = o;
}

// Three-byte characters that are JIS X 0208 pairs, which is nearly all of Japanese, as far as
// the next character that is not one or the limit, entering two-byte mode first if need be.
// Each takes three bytes of the source and two of EUC, and is read as a four-byte word: the
// run stops a byte short of the end, and the last character of a line without a line end
// takes the careful way.
void DirectEncoder::PairRun() {
    const uint16* const pairs = table.jisPairs.data();
    const uint8* i = in;
    if (end - i < 4 || !Fits(2))
        return;
    uint16 pair = pairs[ThreeByteCodePoint(i)];
    if (pair == 0)
        return;
    const uint8* const stop =
        in + std::min<ptrdiff_t>(end - in - 1, 3 * ((kEUCLineCapacity - eucLength) / 2));
    char* o = twoByte ? out : PutEscape(out, kKanjiIn);
    twoByte = true;
    do {
        std::memcpy(o, &pair, sizeof pair);
        i += 3;
        o += 2;
        if (stop - i < 3)
            break;
        pair = pairs[ThreeByteCodePoint(i)];
    } while (pair != 0);
    eucLength += int32(2 * ((i - in) / 3));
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
// table, is the substitute, as convert_from_utf8 has them. ASCII, and a three-byte character
// with a byte after it, are read the short way.
DirectEncoder::Character DirectEncoder::Next() const {
    if (*in == kEscape)
        return {table.bmp[kGetaMark], 1};
    if (*in < 0x80)
        return {*in, 1};
    if (end - in >= 4) {
        if (const char32_t c = ThreeByteCodePoint(in))
            return {table.bmp[c], 3};
    }
    const utf8::CodePoint c = utf8::Decode(in, int32(end - in));
    const uint16 code = c.value < table.bmp.size() ? table.bmp[c.value] : table.substitute;
    return {code, c.length};
}

// The table holds only ASCII, JIS X 0208 pairs and 0x8E with a half-width katakana; any other
// code is left to the two steps, which pass it on as they find it.
bool DirectEncoder::PutCode(uint16 code) {
    if (code < 0x80)
        return PutSingle(uint8(code));
    if (IsPair(code))
        return PutPair(uint8((code >> 8) & 0x7F), uint8(code & 0x7F), 2);
    if (code >> 8 == euc::kSingleShift2)
        return PutKana(uint8(code & 0xFF));
    return false;
}

bool DirectEncoder::PutSingle(uint8 byte) {
    if (!Fits(1))
        return false;
    if (twoByte)
        out = PutEscape(out, kKanjiOut);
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
        out = PutEscape(out, kKanjiIn);
    twoByte = true;
    out[0] = char(first);
    out[1] = char(second);
    out += 2;
    eucLength += eucBytes;
    return true;
}
