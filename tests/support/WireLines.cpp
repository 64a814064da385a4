/*
 * Converts lines to and from their wire form and checks them, giving each fault as text and an
 * empty string for none. The checks take lines without CR LF and add those 2 bytes themselves: at
 * a limit of 512, a line of 510 bytes passes and one of 511 does not. For a list, FirstFault()
 * stops at the first bad line and adds up to 80 bytes of it to the fault.
 */
#include "tests/support/WireLines.h"

#include <algorithm>

#include "encoding/JISConversion.h"
#include "encoding/OutgoingLine.h"

std::string JisLine(const std::string& utf8) {
    // Converted with its line end, as the connection sends it.
    std::string jis = ConvertToJIS(utf8 + "\r\n");
    return jis.substr(0, jis.size() - 2);
}

std::string WireFault(std::string_view line) {
    if (line.size() + 2 > kWireLimit)
        return "longer than " + std::to_string(kWireLimit) + " bytes with CR LF";
    // The length 3 is given because a view made from the literal alone would end before the zero
    // byte.
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return "a CR, LF or zero byte inside";
    if (std::any_of(line.begin(), line.end(), [](char c) { return (c & 0x80) != 0; }))
        return "an 8-bit byte";
    // Only the last switch to the two-byte set matters: it needs an ESC ( somewhere after it.
    // Earlier switches cannot decide how the line ends.
    const size_t in = line.rfind("\x1b$");
    if (in != std::string_view::npos && line.find("\x1b(", in) == std::string_view::npos)
        return "ends in the two-byte set";
    return {};
}

namespace {

std::string FirstFault(const std::vector<std::string>& lines,
                       std::string (*fault)(std::string_view line)) {
    for (const std::string& line : lines) {
        std::string found = fault(line);
        if (!found.empty())
            return found + ": " + line.substr(0, 80);
    }
    return {};
}

} // namespace

std::string WireFault(const std::vector<std::string>& lines) {
    // The parameter type of FirstFault() picks the overload for a single line.
    return FirstFault(lines, WireFault);
}

std::string UTF8WireFault(std::string_view line) {
    if (line.size() + 2 > kWireLimit)
        return "longer than " + std::to_string(kWireLimit) + " bytes with CR LF";
    if (line.find_first_of(std::string_view("\r\n\0\x1b", 4)) != std::string_view::npos)
        return "a CR, LF, zero byte or ESC inside";
    // A line counts as valid when the conversion for sending gives it back unchanged.
    if (ConvertToUTF8Wire(line) != line)
        return "invalid UTF-8";
    return {};
}

std::string UTF8WireFault(const std::vector<std::string>& lines) {
    return FirstFault(lines, UTF8WireFault);
}

std::string TextAfter(const std::string& wire, const std::string& head) {
    if (!wire.starts_with(head))
        return {};
    return ConvertFromJIS(std::string_view(wire).substr(head.size()));
}

std::string Repeat(std::string_view text, size_t n) {
    std::string repeated;
    for (size_t i = 0; i < n; ++i)
        repeated += text;
    return repeated;
}
