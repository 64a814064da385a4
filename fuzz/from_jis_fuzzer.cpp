// Incoming lines: any bytes, through the whole-line conversion, which must give what its two
// steps give, and through both steps into destinations exactly as large as the input asks, so
// that a write past one is caught.
#include <cstdint>
#include <string>
#include <string_view>

#include <support/UTF8.h>

#include "FuzzChecks.h"
#include "encoding/EUCJIS.h"
#include "encoding/JISConversion.h"
#include "tests/support/ThroughEUC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::string utf8 = ConvertFromJIS(line);
    fuzz::Require(fuzz::IsValidUTF8(utf8), "ConvertFromJIS gives valid UTF-8");
    fuzz::Require(utf8 == FromJISThroughEUC(line), "ConvertFromJIS gives what its two steps give");
    fuzz::Require(fuzz::AddsNoLineBreaks(line, utf8), "ConvertFromJIS adds no CR, LF or NUL");

    if (size < 1)
        return 0;
    fuzz::StepCall euc(line);
    JISToEUC(euc.source.data(), &euc.consumed, euc.out.get(), &euc.produced);
    euc.RequireWithinBounds("JISToEUC");
    fuzz::Require(euc.produced <= euc.consumed, "JIS never grows on its way to EUC");

    fuzz::StepCall utf8Step(line);
    fuzz::Require(convert_to_utf8(B_EUC_CONVERSION, utf8Step.source.data(), &utf8Step.consumed,
                                  utf8Step.out.get(), &utf8Step.produced) == B_OK,
                  "convert_to_utf8 succeeds");
    utf8Step.RequireWithinBounds("convert_to_utf8");
    fuzz::Require(fuzz::IsValidUTF8(utf8Step.Output()), "convert_to_utf8 gives valid UTF-8");
    return 0;
}
