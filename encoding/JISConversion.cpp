#include "encoding/JISConversion.h"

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
    if (jis.empty())
        return {};
    // Room for whole words stored past the end: at most 1.5 bytes of UTF-8 per byte of EUC.
    std::array<char, kEUCLineCapacity * 3 / 2 + words::kSize> utf8;
    const int32 produced = DirectDecoder(utf8.data()).Decode(jis);
    if (produced >= 0)
        return std::string(utf8.data(), size_t(produced));
    return FromJISThroughEUC(jis);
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
