#include "encoding/JISConversion.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstddef>

#include <support/ByteWords.h>
#include <support/UTF8.h>

#include "encoding/DirectDecoder.h"
#include "encoding/DirectEncoder.h"
#include "encoding/EUCJIS.h"
#include "encoding/EUCLine.h"

namespace {

// A JIS line never grows on its way to EUC; one EUC byte never takes more than three bytes
// of UTF-8 (a byte without a mapping becomes the three bytes of U+FFFD).
constexpr int32 kUTF8Capacity = 3 * kEUCLineCapacity;
// At worst every EUC byte gets an escape sequence on both sides: three bytes of JIS per byte,
// and the closing sequence.
constexpr int32 kJISCapacity = 3 * kEUCLineCapacity + 3;

// The way through EUC: every line, whatever it holds.
std::string FromJISThroughEUC(std::string_view jis) {
    std::array<char, kEUCLineCapacity + 1> euc;
    int32 sourceLength = int32(std::min<size_t>(jis.size(), INT32_MAX));
    int32 eucLength = kEUCLineCapacity;
    JISToEUC(jis.data(), &sourceLength, euc.data(), &eucLength);
    euc[eucLength] = '\0';

    std::array<char, kUTF8Capacity> utf8;
    int32 utf8Length = kUTF8Capacity;
    convert_to_utf8(B_EUC_CONVERSION, euc.data(), &eucLength, utf8.data(), &utf8Length);
    return std::string(utf8.data(), utf8Length);
}

// The way through EUC: every line, whatever it holds.
std::string ToJISThroughEUC(std::string_view utf8) {
    std::array<char, kEUCLineCapacity + 1> euc;
    int32 eucLength = LineToEUC(utf8, euc.data());
    euc[eucLength] = '\0';

    std::array<char, kJISCapacity> jis;
    int32 jisLength = kJISCapacity;
    EUCToJIS(euc.data(), &eucLength, jis.data(), &jisLength, DirectEncoder::kKanjiIn,
             DirectEncoder::kKanjiOut);
    return std::string(jis.data(), jisLength);
}

} // namespace

std::string ConvertFromJIS(std::string_view jis) {
    std::string utf8;
    ConvertFromJIS(jis, utf8);
    return utf8;
}

void ConvertFromJIS(std::string_view jis, std::string& utf8) {
    if (jis.empty()) {
        utf8.clear();
        return;
    }
    // Room for whole words stored past the end: at most 1.5 bytes of UTF-8 per byte of EUC.
    std::array<char, kEUCLineCapacity * 3 / 2 + words::kSize> decoded;
    const int32 produced = DirectDecoder(decoded.data()).Decode(jis);
    if (produced >= 0)
        utf8.assign(decoded.data(), size_t(produced));
    else
        utf8 = FromJISThroughEUC(jis);
}

namespace {

bool KeepsFromJIS(unsigned char byte) {
    return byte != 0 && byte < 0x80 && byte != 0x1B && byte != 0x0E && byte != 0x0F;
}

} // namespace

bool ReadsAsItIsFromJIS(std::string_view jis) {
    if (jis.size() > size_t(kEUCLineCapacity))
        return false;
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: an 8-bit byte sets its top bit; the others are compared.
    const __m128i zero = _mm_setzero_si128();
    const __m128i escape = _mm_set1_epi8(0x1B);
    const __m128i shiftOut = _mm_set1_epi8(0x0E);
    const __m128i shiftIn = _mm_set1_epi8(0x0F);
    for (; i + 16 <= jis.size(); i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(jis.data() + i));
        const __m128i stops =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, zero), _mm_cmpeq_epi8(bytes, escape)),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, shiftOut),
                                      _mm_cmpeq_epi8(bytes, shiftIn)));
        if (_mm_movemask_epi8(_mm_or_si128(stops, bytes)) != 0)
            return false;
    }
#endif
    for (; i < jis.size(); ++i) {
        if (!KeepsFromJIS(static_cast<unsigned char>(jis[i])))
            return false;
    }
    return true;
}

std::string ConvertToJIS(std::string_view utf8) {
    if (utf8.empty())
        return {};
    std::array<char, DirectEncoder::kCapacity> jis;
    const int32 produced = DirectEncoder(jis.data()).Encode(utf8);
    if (produced >= 0)
        return std::string(jis.data(), size_t(produced));
    return ToJISThroughEUC(utf8);
}
