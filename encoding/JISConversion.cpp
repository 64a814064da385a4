#include "encoding/JISConversion.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include <support/UTF8.h>

#include "encoding/EUCJIS.h"

namespace {

constexpr std::string_view kKanjiIn = "$B";  // JIS X 0208-1983
constexpr std::string_view kKanjiOut = "(B"; // ASCII

// A JIS line never grows on its way to EUC; one EUC byte never takes more than three bytes
// of UTF-8 (a byte without a mapping becomes the three bytes of U+FFFD).
constexpr int32 kUTF8Capacity = 3 * kEUCLineCapacity;
// At worst every EUC byte gets an escape sequence on both sides: three bytes of JIS per byte,
// and the closing sequence.
constexpr int32 kJISCapacity = 3 * kEUCLineCapacity + 3;

// The trailing run of CR and LF bytes.
std::string_view LineEnd(std::string_view line) {
    size_t start = line.size();
    while (start > 0 && (line[start - 1] == '\r' || line[start - 1] == '\n'))
        --start;
    return line.substr(start);
}

struct Converted {
    int32 consumed;
    int32 produced;
};

// Converts into at most capacity bytes of EUC.
Converted ToEUC(std::string_view utf8, char* destination, int32 capacity) {
    int32 consumed = int32(std::min<size_t>(utf8.size(), INT32_MAX));
    int32 produced = capacity;
    convert_from_utf8(B_EUC_CONVERSION, utf8.data(), &consumed, destination, &produced);
    return {consumed, produced};
}

// The EUC form of the line, cut to the limit. A longer line is cut before its line end, not
// through it, so that the server still sees where the line ends.
int32 LineToEUC(std::string_view line, char* destination) {
    const Converted whole = ToEUC(line, destination, kEUCLineCapacity);
    if (size_t(whole.consumed) == line.size())
        return whole.produced;
    const std::string_view lineEnd = LineEnd(line);
    const std::string_view text = line.substr(0, line.size() - lineEnd.size());
    const int32 endLength = int32(std::min<size_t>(lineEnd.size(), kEUCLineCapacity));
    const int32 produced = ToEUC(text, destination, kEUCLineCapacity - endLength).produced;
    return produced + ToEUC(lineEnd, destination + produced, kEUCLineCapacity - produced).produced;
}

} // namespace

std::string ConvertFromJIS(std::string_view jis) {
    if (jis.empty())
        return {};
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

std::string ConvertToJIS(std::string_view utf8) {
    if (utf8.empty())
        return {};
    std::array<char, kEUCLineCapacity + 1> euc;
    int32 eucLength = LineToEUC(utf8, euc.data());
    euc[eucLength] = '\0';

    std::array<char, kJISCapacity> jis;
    int32 jisLength = kJISCapacity;
    EUCToJIS(euc.data(), &eucLength, jis.data(), &jisLength, kKanjiIn, kKanjiOut);
    return std::string(jis.data(), jisLength);
}
