#include "encoding/MaskedScan.h"

#include "encoding/IncomingScan.h"
#include "encoding/JISConversion.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define ORVELLAN_MASKED_SCAN 1
#endif

#if ORVELLAN_MASKED_SCAN

namespace {

using namespace incoming;

constexpr int kBlock = 64;

#define ORVELLAN_AVX512 __attribute__((target("avx512f,avx512bw,bmi2"), always_inline)) inline

// Everything here is inlined into ReadLine: no 512-bit value crosses a call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

// The constants a block wide, loaded as they stand rather than built on every line.
using BlockBytes = BlockConstant<kBlock>;
constexpr auto Splat = &EveryByte<kBlock>;
constexpr auto Fourfold = &InEachLane<kBlock>;

constexpr BlockBytes kNibble = Splat(0x0F), kTop = Splat(0x80), kEscapes = Splat(kEscape),
                     kThird = Splat(0xE0 - 0x80), kFourth = Splat(0xF0 - 0x80),
                     kByte1Highs = Fourfold(kByte1High), kByte1Lows = Fourfold(kByte1Low),
                     kByte2Highs = Fourfold(kByte2High), kNotEUCHighs = Fourfold(kNotEUCHigh),
                     kNotEUCLows = Fourfold(kNotEUCLow), kUnkeptByLows = Fourfold(kUnkeptByLow);

ORVELLAN_AVX512 __m512i Get(const BlockBytes& c) {
    return _mm512_load_si512(c.b);
}

// What the scan of a line finds, kept in vector registers rather than mask registers: the
// processor has more hands for the former.
struct Check {
    __m512i previous;
    __m512i error;
    __m512i bytes;  // all of them or'ed together: the top bit for 8-bit bytes
    __m512i escape; // zero where an ESC was
    __m512i stops;  // zero where a NUL, ESC, SO or SI was
    __m512i notEUC; // non-zero where a byte no EUC text holds was
};

// The bytes of a block past the line's end are zeros, which are not in `inLine`.
ORVELLAN_AVX512 void Block(Check& check, __m512i input, __mmask64 inLine) {
    const __m512i nibble = Get(kNibble);
    // The bytes one, two and three back: the lanes moved up by one, then bytes across lanes.
    const __m512i lanes = _mm512_alignr_epi32(input, check.previous, 12);
    const __m512i prev1 = _mm512_alignr_epi8(input, lanes, 15);
    const __m512i prev2 = _mm512_alignr_epi8(input, lanes, 14);
    const __m512i prev3 = _mm512_alignr_epi8(input, lanes, 13);
    const __m512i inputHigh = _mm512_and_si512(_mm512_srli_epi16(input, 4), nibble);
    const __m512i special = _mm512_ternarylogic_epi32(
        _mm512_shuffle_epi8(Get(kByte1Highs),
                            _mm512_and_si512(_mm512_srli_epi16(prev1, 4), nibble)),
        _mm512_shuffle_epi8(Get(kByte1Lows), _mm512_and_si512(prev1, nibble)),
        _mm512_shuffle_epi8(Get(kByte2Highs), inputHigh), 0x80); // a & b & c
    // A byte two back from 0xE0 up, or three back from 0xF0 up, wants a continuation here.
    const __m512i must = _mm512_ternarylogic_epi32(_mm512_subs_epu8(prev2, Get(kThird)),
                                                   _mm512_subs_epu8(prev3, Get(kFourth)), Get(kTop),
                                                   0xA8);                      // (a | b) & c
    check.error = _mm512_ternarylogic_epi32(check.error, must, special, 0xF6); // a | (b ^ c)
    check.escape = _mm512_min_epu8(check.escape, _mm512_xor_si512(input, Get(kEscapes)));
    check.stops = _mm512_mask_min_epu8(
        check.stops, inLine, check.stops,
        _mm512_xor_si512(_mm512_shuffle_epi8(Get(kUnkeptByLows), input), input));
    check.notEUC = _mm512_ternarylogic_epi32(
        check.notEUC, _mm512_shuffle_epi8(Get(kNotEUCHighs), inputHigh),
        _mm512_shuffle_epi8(Get(kNotEUCLows), _mm512_and_si512(input, nibble)),
        0xF8); // a | (b & c)
    check.bytes = _mm512_or_si512(check.bytes, input);
    check.previous = input;
}

// Above these, one of a block's last three bytes opens a sequence that goes past it. Needed only
// where the line fills its last block: after a shorter one, the zeros loaded past the end are
// what the check flags as a missing continuation.
constexpr BlockBytes kIncompleteAbove = [] {
    BlockBytes r = Splat(0xFF);
    r.b[kBlock - 3] = 0xEF;
    r.b[kBlock - 2] = 0xDF;
    r.b[kBlock - 1] = 0xBF;
    return r;
}();

ORVELLAN_AVX512 __m512i Incomplete(__m512i last) {
    return _mm512_subs_epu8(last, Get(kIncompleteAbove));
}

#pragma GCC diagnostic pop

} // namespace

bool MaskedScan::Available() {
    static const bool available = __builtin_cpu_supports("avx512f") &&
                                  __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("bmi2");
    return available;
}

// Every block is looked at whole, JIS lines too: the loads wait for nothing, and the usual line
// is two blocks with no branch between them on what they hold. Only the last load is masked:
// a masked load costs more than a plain one.
__attribute__((target("avx512f,avx512bw,bmi2"))) std::string_view
MaskedScan::ReadLine(std::string_view wire, std::string& room) {
    const uint8* p = reinterpret_cast<const uint8*>(wire.data());
    const uint8* const end = p + wire.size();
    const __m512i zero = _mm512_setzero_si512(), ones = _mm512_set1_epi8(-1);
    Check check{zero, zero, zero, ones, ones, zero};
    for (; end - p > kBlock; p += kBlock) {
        Block(check, _mm512_loadu_si512(p), ~__mmask64(0));
        // A JIS line has its first ESC early, and is JIS whatever follows it.
        if (_mm512_testn_epi8_mask(check.escape, check.escape) != 0)
            return ReadOtherwise(wire, room, false);
    }
    const __mmask64 inLine = _bzhi_u64(~__mmask64(0), unsigned(end - p));
    Block(check, _mm512_maskz_loadu_epi8(inLine, p), inLine);
    const bool stops = _mm512_testn_epi8_mask(check.stops, check.stops) != 0;
    if (!stops && _mm512_movepi8_mask(check.bytes) == 0 && wire.size() <= size_t(kEUCLineCapacity))
        return wire;
    const __m512i error = _mm512_or_si512(check.error, Incomplete(check.previous));
    const bool utf8 = _mm512_test_epi8_mask(error, error) == 0 &&
                      _mm512_testn_epi8_mask(check.escape, check.escape) == 0;
    if (utf8 && _mm512_test_epi8_mask(check.notEUC, check.notEUC) != 0)
        return wire;
    return ReadOtherwise(wire, room, utf8);
}

#else

bool MaskedScan::Available() {
    return false;
}

// Never called: nothing asks for this scan where it is not available.
std::string_view MaskedScan::ReadLine(std::string_view wire, std::string&) {
    return wire;
}

#endif
