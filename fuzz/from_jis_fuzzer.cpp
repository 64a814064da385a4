// Incoming lines: any bytes, through the whole-line conversion, which must give what its two
// steps give, and through both steps into destinations exactly as large as the input asks, so
// that a write past one is caught.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <support/UTF8.h>

#include "FuzzChecks.h"
#include "encoding/EUCJIS.h"
#include "encoding/JISConversion.h"

namespace {

// The line by its two steps, each over the whole line, into buffers of the line limit.
std::string ThroughEUC(std::string_view jis) {
    auto euc = std::make_unique<char[]>(kEUCLineCapacity);
    int32 jisLength = int32(jis.size());
    int32 eucLength = kEUCLineCapacity;
    JISToEUC(jis.data(), &jisLength, euc.get(), &eucLength);
    auto utf8 = std::make_unique<char[]>(3 * kEUCLineCapacity);
    int32 utf8Length = 3 * kEUCLineCapacity;
    convert_to_utf8(B_EUC_CONVERSION, euc.get(), &eucLength, utf8.get(), &utf8Length);
    return std::string(utf8.get(), size_t(utf8Length));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::string utf8 = ConvertFromJIS(line);
    fuzz::Require(fuzz::IsValidUTF8(utf8), "ConvertFromJIS gives valid UTF-8");
    fuzz::Require(utf8 == ThroughEUC(line), "ConvertFromJIS gives what its two steps give");
    fuzz::Require(fuzz::AddsNoLineBreaks(line, utf8), "ConvertFromJIS adds no CR, LF or NUL");

    if (size < 1)
        return 0;
    // The first byte picks a small capacity; the rest is the source.
    const int32 capacity = data[0] % 48;
    const std::string_view source = line.substr(1);

    auto euc = std::make_unique<char[]>(capacity);
    int32 consumed = int32(source.size());
    int32 produced = capacity;
    JISToEUC(source.data(), &consumed, euc.get(), &produced);
    fuzz::Require(consumed >= 0 && size_t(consumed) <= source.size(), "JISToEUC consumed");
    fuzz::Require(produced >= 0 && produced <= capacity, "JISToEUC produced");
    fuzz::Require(produced <= consumed, "JIS never grows on its way to EUC");

    auto out = std::make_unique<char[]>(capacity);
    consumed = int32(source.size());
    produced = capacity;
    fuzz::Require(
        convert_to_utf8(B_EUC_CONVERSION, source.data(), &consumed, out.get(), &produced) == B_OK,
        "convert_to_utf8 succeeds");
    fuzz::Require(consumed >= 0 && size_t(consumed) <= source.size(), "convert_to_utf8 consumed");
    fuzz::Require(produced >= 0 && produced <= capacity, "convert_to_utf8 produced");
    fuzz::Require(fuzz::IsValidUTF8(std::string_view(out.get(), produced)),
                  "convert_to_utf8 gives valid UTF-8");
    return 0;
}
