#include "encoding/IncomingLine.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ORVELLAN_UTF8_SSSE3 1
#endif

#include <cstring>
#include <optional>
#include <utility>

#include <support/EUCTables.h>
#include <support/SupportDefs.h>
#include <support/UTF8CodePoint.h>

#include "encoding/IncomingScan.h"
#include "encoding/JISConversion.h"
#include "encoding/MaskedScan.h"

using incoming::kEscape;
using incoming::ReadOtherwise;

namespace {

// What one pass over a line finds.
struct Scan {
    bool validUTF8 = true;
    bool escape = false;
    bool nonASCII = false;
    // Some 8-bit byte is none that EUC uses (0x8E, 0x8F, 0xA1..0xFE).
    bool notEUC = false;
};

bool IsEUCByte(uint8 byte) {
    return byte == euc::kSingleShift2 || byte == euc::kSingleShift3 || euc::IsCodeByte(byte);
}

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF), one code point at
// a time.
Scan ScanByBytes(const uint8* p, const uint8* end) {
    Scan scan;
    while (p < end) {
        if (*p < 0x80) {
            scan.escape |= *p == kEscape;
            ++p;
            continue;
        }
        scan.nonASCII = true;
        const utf8::CodePoint c = utf8::Decode(p, int32(end - p));
        if (c.length == 0 || c.value == utf8::kInvalid) {
            scan.validUTF8 = false;
            return scan;
        }
        for (int32 k = 0; k < c.length; ++k)
            scan.notEUC |= !IsEUCByte(p[k]);
        p += c.length;
    }
    return scan;
}

#if ORVELLAN_UTF8_SSSE3

// Sixteen bytes at a time by the lookup method of incoming/IncomingScan.h.
class VectorScan {
public:
    __attribute__((target("ssse3"))) static Scan Run(const uint8* p, const uint8* end) {
        VectorScan scan;
        while (end - p >= 16) {
            scan.Block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            p += 16;
        }
        // The rest, and at least one block of zeros after the text: a sequence cut off by the
        // end of the line then lacks its continuation.
        alignas(16) uint8 tail[16] = {};
        std::memcpy(tail, p, size_t(end - p));
        scan.Block(_mm_load_si128(reinterpret_cast<const __m128i*>(tail)));
        if (end - p > 13)
            scan.Block(_mm_setzero_si128());
        return scan.Result();
    }

private:
    __attribute__((target("ssse3"))) static __m128i Table(const uint8 (&t)[16]) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    }

    __attribute__((target("ssse3"))) void Block(__m128i input) {
        // ASCII after a block that ends on a whole character: only an ESC to look for.
        if (_mm_movemask_epi8(input) == 0 &&
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(previous_, kIncompleteAbove),
                                             _mm_setzero_si128())) == 0xFFFF) {
            escape_ = _mm_or_si128(escape_, _mm_cmpeq_epi8(input, _mm_set1_epi8(char(kEscape))));
            previous_ = input;
            return;
        }
        const __m128i lowNibble = _mm_set1_epi8(0x0F);
        const __m128i prev1 = _mm_alignr_epi8(input, previous_, 15);
        const __m128i prev2 = _mm_alignr_epi8(input, previous_, 14);
        const __m128i prev3 = _mm_alignr_epi8(input, previous_, 13);

        const __m128i byte1High = _mm_shuffle_epi8(
            Table(incoming::kByte1High), _mm_and_si128(_mm_srli_epi16(prev1, 4), lowNibble));
        const __m128i byte1Low =
            _mm_shuffle_epi8(Table(incoming::kByte1Low), _mm_and_si128(prev1, lowNibble));
        const __m128i byte2High = _mm_shuffle_epi8(
            Table(incoming::kByte2High), _mm_and_si128(_mm_srli_epi16(input, 4), lowNibble));
        const __m128i special = _mm_and_si128(_mm_and_si128(byte1High, byte1Low), byte2High);
        // A byte two back from 0xE0 up, or three back from 0xF0 up, wants a continuation here.
        const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(char(0xE0 - 0x80)));
        const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(char(0xF0 - 0x80)));
        const __m128i must = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(char(0x80)));
        error_ = _mm_or_si128(error_, _mm_xor_si128(must, special));

        escape_ = _mm_or_si128(escape_, _mm_cmpeq_epi8(input, _mm_set1_epi8(char(kEscape))));
        high_ = _mm_or_si128(high_, input);
        // 0x80..0xA0 but for 0x8E and 0x8F, and 0xFF: bytes no EUC text holds.
        const __m128i belowCode =
            _mm_cmpeq_epi8(_mm_min_epu8(input, _mm_set1_epi8(char(0xA0))), input);
        const __m128i shifts = _mm_or_si128(_mm_cmpeq_epi8(input, _mm_set1_epi8(char(0x8E))),
                                            _mm_cmpeq_epi8(input, _mm_set1_epi8(char(0x8F))));
        const __m128i notEUC =
            _mm_or_si128(_mm_andnot_si128(shifts, _mm_and_si128(belowCode, input)),
                         _mm_cmpeq_epi8(input, _mm_set1_epi8(char(0xFF))));
        notEUC_ = _mm_or_si128(notEUC_, notEUC);
        previous_ = input;
    }

    __attribute__((target("ssse3"))) Scan Result() const {
        Scan scan;
        scan.validUTF8 = _mm_movemask_epi8(_mm_cmpeq_epi8(error_, _mm_setzero_si128())) == 0xFFFF;
        scan.escape = _mm_movemask_epi8(escape_) != 0;
        scan.nonASCII = _mm_movemask_epi8(high_) != 0;
        scan.notEUC = _mm_movemask_epi8(notEUC_) != 0;
        return scan;
    }

    // Above these, the last three bytes of a block start a sequence that goes on past it.
    static inline const __m128i kIncompleteAbove = _mm_setr_epi8(
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, char(0xEF), char(0xDF), char(0xBF));

    __m128i previous_ = _mm_setzero_si128();
    __m128i error_ = _mm_setzero_si128();
    __m128i escape_ = _mm_setzero_si128();
    __m128i high_ = _mm_setzero_si128();
    __m128i notEUC_ = _mm_setzero_si128();
};

// The same check thirty-two bytes at a time where the processor has AVX2, lean where it can be,
// since a line's scan is a few blocks: the prefix and command a line opens with get only the look
// for bytes that do not read as they are from JIS, and the full check starts at the first such
// byte; the bytes no EUC text holds are two nibble lookups (0xFF needs none: it is never valid
// UTF-8); the line's last block overlaps the one before it instead of being copied out, since
// each byte's result depends only on the three before it.
namespace wide {

// The wide scan's constants, a block wide.
using Bytes = incoming::BlockConstant<32>;
constexpr auto Splat = &incoming::EveryByte<32>;
constexpr auto Twice = &incoming::InEachLane<32>;

constexpr Bytes kNibble = Splat(0x0F), kTop = Splat(0x80), kEscapes = Splat(kEscape),
                kThird = Splat(0xE0 - 0x80), kFourth = Splat(0xF0 - 0x80),
                kByte1High = Twice(incoming::kByte1High), kByte1Low = Twice(incoming::kByte1Low),
                kByte2High = Twice(incoming::kByte2High),
                kNotEUCHighs = Twice(incoming::kNotEUCHigh),
                kNotEUCLows = Twice(incoming::kNotEUCLow),
                kUnkeptByLows = Twice(incoming::kUnkeptByLow);
// Above these, one of a block's last three bytes opens a sequence that goes past it.
constexpr Bytes kIncompleteAbove = [] {
    Bytes r = Splat(0xFF);
    r.b[29] = 0xEF;
    r.b[30] = 0xDF;
    r.b[31] = 0xBF;
    return r;
}();

} // namespace wide

// Everything here is inlined within the file: no 256-bit value crosses a call of another build.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
class WideScan {
public:
    // ReadIncoming: the line as it is when it reads so from JIS or is UTF-8, else weighed or
    // converted (ReadOtherwise). The usual lines return from here in one call, the scan kept in
    // registers and its findings taken straight from the vectors.
    __attribute__((target("avx2"))) static std::string_view ReadLine(std::string_view wire,
                                                                     std::string& room) {
        const uint8* p = reinterpret_cast<const uint8*>(wire.data());
        const WideScan wide = Run(p, p + wire.size());
        // A fault or an ESC keeps a line from passing as UTF-8.
        const __m256i notUTF8 =
            _mm256_or_si256(_mm256_or_si256(wide.error_, wide.escape_), wide.Incomplete());
        const bool utf8 = IsZero(notUTF8);
        if ((wide.readsAsItIs_ && wire.size() <= size_t(kEUCLineCapacity)) ||
            (utf8 && !IsZero(wide.notEUC_)))
            return wire;
        return ReadOtherwise(wire, room, utf8);
    }

private:
    static constexpr int kBlock = 32;

    __attribute__((target("avx2"), always_inline)) WideScan()
        : previous_(_mm256_setzero_si256()), error_(previous_), escape_(previous_),
          notEUC_(previous_) {}

    __attribute__((target("avx2"), always_inline)) static __m256i Load(const uint8* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    __attribute__((target("avx2"), always_inline)) static __m256i Get(const wide::Bytes& c) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(c.b));
    }
    __attribute__((target("avx2"), always_inline)) static bool IsZero(__m256i v) {
        return _mm256_testz_si256(v, v) != 0;
    }
    __attribute__((target("avx2"), always_inline)) static __m256i High(__m256i v) {
        return _mm256_and_si256(_mm256_srli_epi16(v, 4), Get(wide::kNibble));
    }
    __attribute__((target("avx2"), always_inline)) static __m256i Low(__m256i v) {
        return _mm256_and_si256(v, Get(wide::kNibble));
    }
    __attribute__((target("avx2"), always_inline)) static __m256i Lookup(const wide::Bytes& table,
                                                                         __m256i index) {
        return _mm256_shuffle_epi8(Get(table), index);
    }
    // The bytes before this block's ones, N back.
    template <int N>
    __attribute__((target("avx2"), always_inline)) __m256i Before(__m256i input) const {
        return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous_, input, 0x21), 16 - N);
    }
    // A bit for each byte that does not read as it is from JIS: an 8-bit byte, NUL, ESC, SO, SI.
    __attribute__((target("avx2"), always_inline)) static unsigned Unkept(__m256i input) {
        const __m256i same = _mm256_shuffle_epi8(Get(wide::kUnkeptByLows), input);
        return unsigned(
            _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(same, input), input)));
    }

    // A line whose first byte that does not read as it is is an ESC, as in every JIS line, is
    // left there: it is JIS whatever follows.
    __attribute__((target("avx2"), always_inline)) static WideScan Run(const uint8* p,
                                                                       const uint8* end) {
        if (end - p < 2 * kBlock)
            return Short(p, end);
        WideScan scan;
        const uint8* last = end - kBlock;
        unsigned unkept = 0;
        for (; p < last; p += kBlock) {
            unkept = Unkept(Load(p));
            if (unkept != 0)
                break;
        }
        if (unkept == 0) {
            p = last;
            unkept = Unkept(Load(last));
            if (unkept == 0) {
                scan.readsAsItIs_ = true;
                return scan;
            }
        }
        // Every byte before p reads as it is: ASCII, which opens no sequence.
        p += __builtin_ctz(unkept);
        if (*p == kEscape) {
            scan.escape_ = _mm256_set1_epi8(-1);
            return scan;
        }
        for (; p < last; p += kBlock)
            scan.Block(Load(p));
        scan.previous_ = Load(last - kBlock);
        scan.Block(Load(last));
        return scan;
    }

    // Too short to step back a block from its end: copied, with spaces after, which are plain
    // ASCII and no continuation. Out of line, so that the usual line needs no aligned room.
    __attribute__((target("avx2"), noinline)) static WideScan Short(const uint8* p,
                                                                    const uint8* end) {
        WideScan scan;
        alignas(32) uint8 copy[2 * kBlock];
        std::memset(copy, ' ', sizeof copy);
        std::memcpy(copy, p, size_t(end - p));
        const __m256i first = Load(copy), second = Load(copy + kBlock);
        scan.readsAsItIs_ = (Unkept(first) | Unkept(second)) == 0;
        scan.Block(first);
        scan.Block(second);
        return scan;
    }

    __attribute__((target("avx2"), always_inline)) void Block(__m256i input) {
        const __m256i prev1 = Before<1>(input);
        const __m256i inputHigh = High(input);
        const __m256i special =
            _mm256_and_si256(_mm256_and_si256(Lookup(wide::kByte1High, High(prev1)),
                                              Lookup(wide::kByte1Low, Low(prev1))),
                             Lookup(wide::kByte2High, inputHigh));
        // A byte two back from 0xE0 up, or three back from 0xF0 up, wants a continuation here.
        const __m256i third = _mm256_subs_epu8(Before<2>(input), Get(wide::kThird));
        const __m256i fourth = _mm256_subs_epu8(Before<3>(input), Get(wide::kFourth));
        const __m256i must = _mm256_and_si256(_mm256_or_si256(third, fourth), Get(wide::kTop));
        error_ = _mm256_or_si256(error_, _mm256_xor_si256(must, special));

        escape_ = _mm256_or_si256(escape_, _mm256_cmpeq_epi8(input, Get(wide::kEscapes)));
        notEUC_ = _mm256_or_si256(notEUC_, _mm256_and_si256(Lookup(wide::kNotEUCHighs, inputHigh),
                                                            Lookup(wide::kNotEUCLows, Low(input))));
        previous_ = input;
    }

    // Non-zero where one of the last block's last three bytes opens a sequence that the line
    // does not finish.
    __attribute__((target("avx2"), always_inline)) __m256i Incomplete() const {
        return _mm256_subs_epu8(previous_, Get(wide::kIncompleteAbove));
    }

    __m256i previous_;
    __m256i error_;
    __m256i escape_;
    __m256i notEUC_;
    bool readsAsItIs_ = false;
};
#pragma GCC diagnostic pop

#endif

bool Has(IncomingScan scan) {
    switch (scan) {
    case IncomingScan::kBytes:
        return true;
#if ORVELLAN_UTF8_SSSE3
    case IncomingScan::kSSSE3:
        return __builtin_cpu_supports("ssse3");
    case IncomingScan::kAVX2:
        return __builtin_cpu_supports("avx2");
#endif
    case IncomingScan::kAVX512:
        return MaskedScan::Available();
    default:
        return false;
    }
}

// The rule's scan is the sixteen-byte one at most: only the tests and the lines the wide scans
// leave to the rule take it.
Scan ScanLine(IncomingScan width, std::string_view line) {
    const uint8* p = reinterpret_cast<const uint8*>(line.data());
    const uint8* end = p + line.size();
#if ORVELLAN_UTF8_SSSE3
    if (width >= IncomingScan::kSSSE3 && Has(IncomingScan::kSSSE3))
        return VectorScan::Run(p, end);
#endif
    return ScanByBytes(p, end);
}

IncomingEncoding EncodingOf(IncomingScan width, std::string_view wire) {
    const Scan scan = ScanLine(width, wire);
    if (!scan.validUTF8 || !scan.nonASCII || scan.escape)
        return IncomingEncoding::kJIS;
    if (scan.notEUC || PrefersUTF8Reading(wire))
        return IncomingEncoding::kUTF8;
    return IncomingEncoding::kJIS;
}

// The reading without a wide scan: a JIS line has its ESC early, and needs no more looking at.
template <IncomingScan kWidth>
std::string_view ReadByRule(std::string_view wire, std::string& room) {
    if (ReadsAsItIsFromJIS(wire))
        return wire;
    if (std::memchr(wire.data(), kEscape, wire.size()) == nullptr &&
        EncodingOf(kWidth, wire) == IncomingEncoding::kUTF8)
        return wire;
    ConvertFromJIS(wire, room);
    return room;
}

using incoming::Reader;

Reader ReaderOf(IncomingScan scan) {
    switch (scan) {
    case IncomingScan::kAVX512:
        return &MaskedScan::ReadLine;
#if ORVELLAN_UTF8_SSSE3
    case IncomingScan::kAVX2:
        return &WideScan::ReadLine;
#endif
    case IncomingScan::kSSSE3:
        return &ReadByRule<IncomingScan::kSSSE3>;
    default:
        return &ReadByRule<IncomingScan::kBytes>;
    }
}

// Each reading of a line that could be either is weighed character by character: what
// Japanese chat in that encoding is made of counts for it, what such chat hardly holds counts
// against it. A misread line is made of the other encoding's byte patterns, which land on the
// rare characters: EUC read as UTF-8 gives Latin, Greek, Cyrillic and the CJK extension, UTF-8
// read as EUC gives a second-level kanji for every lead byte. docs/encoding.md has the figures.
// Weights go in half points by the byte, so that the three bytes of a kanji in UTF-8 weigh
// what three bytes of EUC do; a tie goes to UTF-8. Kanji are told apart by the first level of JIS X
// 0208, the kanji of everyday text: the kanji a misread EUC line gives are drawn evenly from their
// blocks.
constexpr int kCommonPair = 4;
constexpr int kStrange = -4;

bool IsFirstLevelKanji(char32_t c) {
    const uint16 code = euc::EUCEncodeTable().bmp[c];
    return code != euc::EUCEncodeTable().substitute && (code >> 8) >= 0xB0 && (code >> 8) <= 0xCF;
}

int UTF8Weight(char32_t c) {
    if ((c >= 0x3000 && c <= 0x30FF) || (c >= 0xFF00 && c <= 0xFFEF))
        return 6; // kana, CJK punctuation, full-width and half-width forms
    if (c >= 0x4E00 && c <= 0x9FFF)
        return IsFirstLevelKanji(c) ? 6 : 2;
    // Each of these takes two bytes, as the EUC pair it could be does: a little below a common
    // pair, so that two first-level kanji of EUC do not become two letters.
    if (c >= 0xC0 && c <= 0xFF)
        return 3; // Latin-1 letters
    if ((c >= 0x0391 && c <= 0x03C9) || (c >= 0x0401 && c <= 0x0451))
        return 2; // the Greek and Cyrillic of JIS X 0208
    if ((c >= 0xA0 && c <= 0xBF) || (c >= 0x2000 && c <= 0x2BFF) || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0x1F000 && c <= 0x1FAFF))
        return 0; // Latin-1 signs, punctuation and symbols, Hangul, emoji
    return kStrange;
}

int UTF8Score(const uint8* p, const uint8* end) {
    int score = 0;
    while (p < end) {
        const uint8 lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        char32_t c = lead & (0x7F >> length);
        for (int k = 1; k < length; ++k)
            c = (c << 6) | (p[k] & 0x3F);
        score += UTF8Weight(c);
        p += length;
    }
    return score;
}

// The row of a JIS X 0208 character in EUC: kana, symbols, letters and digits, and the first
// level of kanji are what the text is made of; the rest is rarer. A second-level kanji from
// 0xE0 on with a second byte up to 0xBF has the shape of the start of a three-byte UTF-8
// sequence, which is how UTF-8 kanji read as EUC begin.
int EUCPairWeight(uint8 first, uint8 second) {
    const int row = first - 0xA0;
    if (row == 1 || row == 3 || row == 4 || row == 5 || (row >= 16 && row <= 47))
        return kCommonPair;
    if (first >= 0xE0 && first <= 0xEF && second <= 0xBF)
        return kStrange;
    return 0; // other symbols, Greek, Cyrillic, box drawing, the second level of kanji
}

// The tables hold U+FFFD where glibc maps nothing.
bool IsUnmapped(const euc::UTF8Character& c) {
    return c.length == 3 && std::memcmp(c.bytes, "\xEF\xBF\xBD", 3) == 0;
}

// Nothing when the line is not EUC through and through: a byte out of place, or a code glibc
// does not map.
std::optional<int> EUCScore(const uint8* p, const uint8* end) {
    const euc::DecodeTables& tables = euc::EUCDecodeTables();
    int score = 0;
    while (p < end) {
        const uint8 c = *p;
        if (c < 0x80) {
            ++p;
        } else if (c == euc::kSingleShift2) {
            if (end - p < 2 || p[1] < 0xA1 || p[1] > 0xDF)
                return std::nullopt;
            score += kCommonPair;
            p += 2;
        } else if (c == euc::kSingleShift3) {
            if (end - p < 3 || !euc::IsCodeByte(p[1]) || !euc::IsCodeByte(p[2]))
                return std::nullopt;
            const euc::UTF8Character& ch = tables.jisx0212[euc::CellIndex(p[1], p[2])];
            if (IsUnmapped(ch))
                return std::nullopt;
            score -= 2; // JIS X 0212: rare
            p += 3;
        } else {
            if (end - p < 2 || !euc::IsCodeByte(c) || !euc::IsCodeByte(p[1]))
                return std::nullopt;
            const euc::UTF8Character& ch = tables.jisx0208[euc::CellIndex(c, p[1])];
            if (IsUnmapped(ch))
                return std::nullopt;
            score += EUCPairWeight(c, p[1]);
            p += 2;
        }
    }
    return score;
}

bool HoldsNonASCII(std::string_view line) {
    for (const char c : line) {
        if (uint8(c) >= 0x80)
            return true;
    }
    return false;
}

} // namespace

// Out of line, so that the wide scans' usual lines need nothing of it.
__attribute__((noinline)) std::string_view incoming::ReadOtherwise(std::string_view wire,
                                                                   std::string& room, bool weigh) {
    if (weigh && HoldsNonASCII(wire) && PrefersUTF8Reading(wire))
        return wire;
    ConvertFromJIS(wire, room);
    return room;
}

IncomingScan WidestIncomingScan() {
    for (const IncomingScan scan :
         {IncomingScan::kAVX512, IncomingScan::kAVX2, IncomingScan::kSSSE3}) {
        if (Has(scan))
            return scan;
    }
    return IncomingScan::kBytes;
}

bool IncomingScansAgree(std::string_view line) {
    const uint8* p = reinterpret_cast<const uint8*>(line.data());
    const uint8* end = p + line.size();
    bool agree = true;
#if ORVELLAN_UTF8_SSSE3
    if (Has(IncomingScan::kSSSE3)) {
        // The byte scan stops at the first fault; what it found until then must be found too.
        const Scan bytes = ScanByBytes(p, end);
        const Scan vector = VectorScan::Run(p, end);
        agree &= bytes.validUTF8
                     ? vector.validUTF8 && vector.escape == bytes.escape &&
                           vector.nonASCII == bytes.nonASCII && vector.notEUC == bytes.notEUC
                     : !vector.validUTF8;
    }
#endif
    // Every reader reads the line as the rule does, byte for byte, and passes on the same lines.
    std::string byRuleRoom;
    const std::string_view byRule = ReadByRule<IncomingScan::kBytes>(line, byRuleRoom);
    const bool byRuleAsItIs = byRule.data() == line.data();
    for (const IncomingScan scan :
         {IncomingScan::kSSSE3, IncomingScan::kAVX2, IncomingScan::kAVX512}) {
        if (!Has(scan))
            continue;
        std::string room = "left from an earlier line";
        const std::string_view read = ReaderOf(scan)(line, room);
        agree &= read == byRule && (read.data() == line.data()) == byRuleAsItIs;
    }
    return agree;
}

bool PrefersUTF8Reading(std::string_view line) {
    const uint8* p = reinterpret_cast<const uint8*>(line.data());
    const uint8* end = p + line.size();
    const std::optional<int> euc = EUCScore(p, end);
    return !euc || UTF8Score(p, end) >= *euc;
}

IncomingEncoding EncodingOfIncoming(std::string_view wire) {
    return EncodingOf(IncomingScan::kSSSE3, wire);
}

namespace {

// The processor is asked once, by the first line; the ones after go straight to the reader.
// Threads that come together may each ask, and store the same answer.
std::string_view ReadFirstLine(std::string_view wire, std::string& room) {
    const Reader widest = ReaderOf(WidestIncomingScan());
    incoming::gWidestReader.store(widest, std::memory_order_relaxed);
    return widest(wire, room);
}

} // namespace

constinit std::atomic<incoming::Reader> incoming::gWidestReader = &ReadFirstLine;

std::string_view ReadIncomingWith(IncomingScan scan, std::string_view wire, std::string& room) {
    return ReaderOf(Has(scan) ? scan : WidestIncomingScan())(wire, room);
}
