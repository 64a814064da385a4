/*
 * Chains two conversions with EUC as the form between them. The length variable goes in as the
 * capacity of the output buffer and comes back as the number of bytes written, which the next step
 * then takes as its input length.
 */
#include "tests/support/ThroughEUC.h"

#include <memory>

#include <support/UTF8.h>

#include "encoding/EUCJIS.h"
#include "encoding/EUCLine.h"
#include "encoding/JISConversion.h"

// The buffers are exactly as large as each step may fill, so that a write past one is caught.

std::string FromJISThroughEUC(std::string_view jis) {
    auto euc = std::make_unique<char[]>(kEUCLineCapacity);
    int32 jisLength = int32(jis.size());
    int32 eucLength = kEUCLineCapacity;
    JISToEUC(jis.data(), &jisLength, euc.get(), &eucLength);
    auto utf8 = std::make_unique<char[]>(3 * kEUCLineCapacity);
    int32 utf8Length = 3 * kEUCLineCapacity;
    convert_to_utf8(B_EUC_CONVERSION, euc.get(), &eucLength, utf8.get(), &utf8Length);
    return std::string(utf8.get(), size_t(utf8Length));
}

std::string ToJISThroughEUC(std::string_view utf8) {
    auto euc = std::make_unique<char[]>(kEUCLineCapacity);
    int32 eucLength = LineToEUC(utf8, euc.get());
    // A two-byte character and an ASCII one after it are 3 bytes in EUC and 9 in JIS with both
    // escapes. A two-byte character at the end is 2 and 8, more than three times as much; the
    // extra 3 bytes make room for that.
    const int32 capacity = 3 * kEUCLineCapacity + 3;
    auto jis = std::make_unique<char[]>(capacity);
    int32 jisLength = capacity;
    EUCToJIS(euc.get(), &eucLength, jis.get(), &jisLength, "$B", "(B");
    return std::string(jis.get(), size_t(jisLength));
}
