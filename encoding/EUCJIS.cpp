#include "encoding/EUCJIS.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <support/ByteWords.h>

#include "encoding/HalfwidthKana.h"

namespace {

constexpr uint8 kEscape = 0x1B;
constexpr uint8 kLineFeed = 0x0A;
constexpr uint8 kCarriageReturn = 0x0D;
constexpr uint8 kSingleShift2 = 0x8E;
constexpr uint8 kHighBit = 0x80;

constexpr bool IsLineEnd(uint8 byte) {
    return byte == kLineFeed || byte == kCarriageReturn;
}
constexpr bool IsCodeByte(uint8 byte) {
    return byte >= 0xA1 && byte <= 0xFE;
}
constexpr bool IsHalfwidthKana(uint8 byte) {
    return byte >= 0xA1 && byte <= 0xDF;
}

// Bytes that may change the mode: every control character is marked, ESC, LF and CR among
// them, and the byte-wise step that follows tells them apart.
constexpr words::Word Controls(words::Word word) {
    return words::BytesBelow(word, 0x20);
}

// Copies text in the current mode a word at a time, as far as the next byte that may change
// the mode (in two-byte mode only the first byte of a pair can) or the last whole word that
// fits; whatever the words cannot take is left to the byte-wise step. The bytes stored past
// the end of the run are overwritten by what follows. Returns whether anything was copied.
bool CopyRun(const uint8*& source, const uint8* inEnd, char*& destination, const char* outEnd,
             bool twoByte) {
    const uint8* in = source;
    char* out = destination;
    const words::Word high = twoByte ? words::EveryByte(kHighBit) : 0;
    ptrdiff_t room = std::min(inEnd - in, outEnd - out);
    while (room >= words::kSize) {
        const words::Word word = words::Load(in);
        words::Store(out, word | high);
        const words::Word controls = Controls(word);
        if (controls != 0) {
            const int32 run =
                words::BytesBeforeMark(twoByte ? words::EvenBytes(controls) : controls);
            in += run;
            out += run;
            break;
        }
        in += words::kSize;
        out += words::kSize;
        room -= words::kSize;
    }
    const bool copied = in != source;
    source = in;
    destination = out;
    return copied;
}

// What an escape sequence at the front of the source does.
struct Escape {
    int32 length; // 0: the source ends inside it
    bool twoByte;
};

// ESC $ x and ESC ( x are three bytes whatever x is; every other ESC d is two.
Escape ReadEscape(const uint8* in, int32 available) {
    if (available < 2)
        return {0, false};
    const uint8 d = in[1];
    const int32 length = d == '$' || d == '(' ? 3 : 2;
    if (available < length)
        return {0, false};
    return {length, d == '$' || d == 'K'};
}

// Writes JIS, switching between the one-byte set and two-byte mode with the caller's escape
// sequences. Room for the kanji-out sequence is held back while in two-byte mode.
class JISWriter {
public:
    JISWriter(char* destination, int32 capacity, std::string_view kanjiIn,
              std::string_view kanjiOut)
        : start(destination), out(destination), end(destination + capacity), in(kanjiIn),
          outSequence(kanjiOut) {}

    // The two bytes of a JIS X 0208 character, entering two-byte mode first if need be.
    bool PutPair(uint8 first, uint8 second) {
        const int32 needed = (twoByte ? 0 : EscapeLength(in)) + 2 + EscapeLength(outSequence);
        if (Room() < needed)
            return false;
        if (!twoByte)
            PutEscape(in);
        twoByte = true;
        *out++ = char(first);
        *out++ = char(second);
        return true;
    }

    // Bytes in the one-byte set, leaving two-byte mode first if need be.
    bool PutSingle(uint8 byte) {
        if (Room() < (twoByte ? EscapeLength(outSequence) : 0) + 1)
            return false;
        Finish();
        *out++ = char(byte);
        return true;
    }

    // Bytes that change nothing: malformed EUC passed on as it stands.
    bool PutRaw(uint8 first, uint8 second) {
        if (Room() < 2 + (twoByte ? EscapeLength(outSequence) : 0))
            return false;
        *out++ = char(first);
        *out++ = char(second);
        return true;
    }

    // Text that keeps the mode as it is, a word at a time: JIS X 0208 pairs in two-byte mode,
    // ASCII outside it, as far as the next byte that is neither or the last whole word that
    // fits. The bytes stored past the end of the run are overwritten by what follows. Returns
    // whether anything was written.
    bool PutWords(const uint8*& source, const uint8* inEnd) {
        const uint8* in = source;
        char* o = out; // a local, so that the stores through it cannot make it be reloaded
        const ptrdiff_t reserve = twoByte ? EscapeLength(outSequence) : 0;
        const words::Word high = twoByte ? words::EveryByte(kHighBit) : 0;
        while (inEnd - in >= words::kSize && end - o >= words::kSize + reserve) {
            const words::Word word = words::Load(in);
            words::Store(o, word ^ high);
            const words::Word stops =
                twoByte ? words::NotEUCCodeBytes(word) : words::HighBytes(word);
            if (stops != 0) {
                const int32 run = words::BytesBeforeMark(stops) & (twoByte ? ~1 : ~0);
                in += run;
                o += run;
                break;
            }
            in += words::kSize;
            o += words::kSize;
        }
        out = o;
        const bool written = in != source;
        source = in;
        return written;
    }

    bool InTwoByteMode() const { return twoByte; }

    // Back to the one-byte set; there is always room for it.
    void Finish() {
        if (twoByte)
            PutEscape(outSequence);
        twoByte = false;
    }

    int32 Produced() const { return int32(out - start); }

private:
    static int32 EscapeLength(std::string_view sequence) { return 1 + int32(sequence.size()); }
    int32 Room() const { return int32(end - out); }
    void PutEscape(std::string_view sequence) {
        *out++ = char(kEscape);
        std::memcpy(out, sequence.data(), sequence.size());
        out += sequence.size();
    }

    char* const start;
    char* out;
    char* const end;
    const std::string_view in;
    const std::string_view outSequence;
    bool twoByte = false;
};

} // namespace

void JISToEUC(const char* source, int32* sourceLength, char* destination,
              int32* destinationLength) {
    const uint8* in = reinterpret_cast<const uint8*>(source);
    const uint8* const inEnd = in + std::max(*sourceLength, 0);
    char* out = destination;
    char* const outEnd = destination + std::max(*destinationLength, 0);
    bool twoByte = false;
    while (in < inEnd && out < outEnd) {
        const uint8 c = *in;
        if (IsLineEnd(c)) {
            twoByte = false;
            *out++ = char(c);
            ++in;
            continue;
        }
        if (c == kEscape) {
            const Escape escape = ReadEscape(in, int32(inEnd - in));
            if (escape.length == 0)
                break;
            twoByte = escape.twoByte;
            in += escape.length;
            continue;
        }
        if (CopyRun(in, inEnd, out, outEnd, twoByte))
            continue;
        if (twoByte) {
            if (inEnd - in < 2 || outEnd - out < 2)
                break; // the pair is cut off or does not fit
            out[0] = char(c | kHighBit);
            out[1] = char(in[1] | kHighBit);
            in += 2;
            out += 2;
        } else {
            *out++ = char(c);
            ++in;
        }
    }
    *sourceLength = int32(in - reinterpret_cast<const uint8*>(source));
    *destinationLength = int32(out - destination);
}

void EUCToJIS(const char* source, int32* sourceLength, char* destination, int32* destinationLength,
              std::string_view kanjiIn, std::string_view kanjiOut) {
    const uint8* const begin = reinterpret_cast<const uint8*>(source);
    const uint8* in = begin;
    const uint8* const inEnd = in + std::max(*sourceLength, 0);
    JISWriter writer(destination, std::max(*destinationLength, 0), kanjiIn, kanjiOut);
    while (in < inEnd) {
        if (writer.PutWords(in, inEnd))
            continue;
        const uint8 c1 = *in;
        int32 used = 1;
        bool written;
        if (IsLineEnd(c1)) {
            written = writer.PutSingle(c1);
        } else if (IsCodeByte(c1) || c1 == kSingleShift2) {
            if (inEnd - in < 2)
                break;
            const uint8 c2 = in[1];
            used = 2;
            if (IsCodeByte(c1) && IsCodeByte(c2)) {
                written = writer.PutPair(c1 & ~kHighBit, c2 & ~kHighBit);
            } else if (c1 == kSingleShift2 && IsHalfwidthKana(c2)) {
                const std::string_view following(reinterpret_cast<const char*>(in + 2),
                                                 size_t(inEnd - in - 2));
                const FullwidthKana kana = HalfwidthToFullwidth(c2, following);
                written = writer.PutPair(uint8(kana.jis >> 8), uint8(kana.jis & 0xFF));
                used += kana.markLength;
            } else {
                written = writer.PutRaw(c1, c2);
            }
        } else {
            written = writer.PutSingle(c1);
        }
        if (!written)
            break;
        in += used;
    }
    writer.Finish();
    *sourceLength = int32(in - begin);
    *destinationLength = writer.Produced();
}
