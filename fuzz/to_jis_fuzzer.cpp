// Outgoing lines: any bytes, through the whole-line conversion, which must give what its two
// steps give, and through both steps into destinations exactly as large as the input asks, so
// that a write past one is caught; and through the UTF-8 form and the echo of what was sent.
#include <cstdint>
#include <string>
#include <string_view>

#include <support/UTF8.h>

#include "FuzzChecks.h"
#include "encoding/EUCJIS.h"
#include "encoding/JISConversion.h"
#include "encoding/OutgoingLine.h"
#include "tests/support/ThroughEUC.h"

namespace {

// Every escape sequence in the output is the encoder's own (an ESC in the text goes out as a
// geta mark): the text is in ASCII before every CR and LF and at its end.
bool EndsLinesInASCII(std::string_view jis) {
    bool twoByte = false;
    for (size_t i = 0; i < jis.size(); ++i) {
        if (jis.substr(i, 3) == "\x1b$B")
            twoByte = true;
        else if (jis.substr(i, 3) == "\x1b(B")
            twoByte = false;
        else if ((jis[i] == '\r' || jis[i] == '\n') && twoByte)
            return false;
    }
    return !twoByte;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::string jis = ConvertToJIS(line);
    fuzz::Require(jis == ToJISThroughEUC(line), "ConvertToJIS gives what its two steps give");
    for (char c : jis)
        fuzz::Require((unsigned char)c < 0x80, "ConvertToJIS gives 7-bit bytes");
    fuzz::Require(fuzz::AddsNoLineBreaks(line, jis), "ConvertToJIS adds no CR, LF or NUL");

    // The same line sent in UTF-8, and its echo in either encoding: valid UTF-8 without an ESC.
    const std::string utf8 = ConvertToUTF8Wire(line);
    fuzz::Require(fuzz::IsValidUTF8(utf8), "ConvertToUTF8Wire gives valid UTF-8");
    fuzz::Require(utf8.find('\x1b') == std::string::npos, "ConvertToUTF8Wire leaves no ESC");
    fuzz::Require(fuzz::AddsNoLineBreaks(line, utf8), "ConvertToUTF8Wire adds no CR, LF or NUL");
    fuzz::Require(ConvertToUTF8Wire(utf8) == utf8, "ConvertToUTF8Wire keeps what it gives");
    for (WireEncoding encoding : {WireEncoding::kJIS, WireEncoding::kUTF8}) {
        const SentText sent = AsSent(line, encoding);
        fuzz::Require(fuzz::IsValidUTF8(sent.shown), "AsSent gives valid UTF-8");
        fuzz::Require(sent.shown.find('\x1b') == std::string::npos, "AsSent leaves no ESC");
        fuzz::Require(sent.lost.empty() == (sent.shown == line), "AsSent names what it changed");
    }
    // A line cut to the length limit keeps its line end.
    if (line.ends_with("\r\n"))
        fuzz::Require(jis.ends_with("\r\n"), "ConvertToJIS keeps the CR LF at the end");
    fuzz::Require(EndsLinesInASCII(jis), "ConvertToJIS is in ASCII at line ends");
    // What the peer reads, sent again, goes out the same.
    fuzz::Require(ConvertToJIS(ConvertFromJIS(jis)) == jis, "ConvertToJIS is stable");

    if (size < 1)
        return 0;
    fuzz::StepCall euc(line);
    fuzz::Require(convert_from_utf8(B_EUC_CONVERSION, euc.source.data(), &euc.consumed,
                                    euc.out.get(), &euc.produced) == B_OK,
                  "convert_from_utf8 succeeds");
    euc.RequireWithinBounds("convert_from_utf8");
    fuzz::Require(fuzz::IsCarriedByJIS(euc.Output()),
                  "convert_from_utf8 gives only what JIS carries");

    fuzz::StepCall jisStep(line);
    EUCToJIS(jisStep.source.data(), &jisStep.consumed, jisStep.out.get(), &jisStep.produced, "$B",
             "(B");
    jisStep.RequireWithinBounds("EUCToJIS");
    return 0;
}
