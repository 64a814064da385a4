#include "encoding/EUCLine.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <support/UTF8.h>

#include "encoding/JISConversion.h"

namespace {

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

// An ESC in the text would switch the peer's reading without the encoder knowing, and leave
// the line in two-byte mode at its end: it goes out as the geta mark, like any other character
// that JIS text cannot carry.
std::string WithoutEscapes(std::string_view utf8) {
    std::string text;
    text.reserve(utf8.size() + 8);
    for (char c : utf8) {
        if (c == '\x1b')
            text += "\u3013";
        else
            text += c;
    }
    return text;
}

} // namespace

int32 LineToEUC(std::string_view line, char* destination) {
    std::string escapesReplaced;
    if (line.find('\x1b') != std::string_view::npos) {
        escapesReplaced = WithoutEscapes(line);
        line = escapesReplaced;
    }
    const Converted whole = ToEUC(line, destination, kEUCLineCapacity);
    if (size_t(whole.consumed) == line.size())
        return whole.produced;
    // A longer line is cut before its line end, not through it, so that the server still sees
    // where the line ends.
    const std::string_view lineEnd = LineEnd(line);
    const std::string_view text = line.substr(0, line.size() - lineEnd.size());
    const int32 endLength = int32(std::min<size_t>(lineEnd.size(), kEUCLineCapacity));
    const int32 produced = ToEUC(text, destination, kEUCLineCapacity - endLength).produced;
    return produced + ToEUC(lineEnd, destination + produced, kEUCLineCapacity - produced).produced;
}
