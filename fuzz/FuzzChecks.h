// Properties every conversion must have whatever its input; a fuzz target stops on the first
// one that fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/ValidUTF8.h"

namespace fuzz {

inline void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

// Strict UTF-8, the tests' own checker.
using ::IsValidUTF8;

// A conversion may keep the line ends and zero bytes it is given, but must never make new
// ones: a zero byte ends the text of a message, CR and LF end a protocol line.
inline bool AddsNoLineBreaks(std::string_view from, std::string_view to) {
    for (char c : {'\r', '\n', '\0'}) {
        size_t before = 0, after = 0;
        for (char b : from)
            before += b == c;
        for (char b : to)
            after += b == c;
        if (after > before)
            return false;
    }
    return true;
}

// EUC that 7-bit JIS can carry: ASCII, JIS X 0208 pairs, 0x8E and a half-width katakana.
inline bool IsCarriedByJIS(std::string_view euc) {
    auto code = [](unsigned char c) { return c >= 0xA1 && c <= 0xFE; };
    size_t i = 0;
    while (i < euc.size()) {
        const unsigned char c = euc[i];
        if (c < 0x80) {
            ++i;
        } else if (i + 1 < euc.size() && code(c) && code(euc[i + 1])) {
            i += 2;
        } else if (i + 1 < euc.size() && c == 0x8E && (unsigned char)euc[i + 1] >= 0xA1 &&
                   (unsigned char)euc[i + 1] <= 0xDF) {
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

// One call of a conversion step on the input after its first byte, which picks a small
// capacity: the destination is exactly that large, so that a write past it is caught.
struct StepCall {
    explicit StepCall(std::string_view input)
        : capacity(int32_t(static_cast<unsigned char>(input[0]) % 48)), source(input.substr(1)),
          out(std::make_unique<char[]>(capacity)), consumed(int32_t(source.size())),
          produced(capacity) {}

    // What the step says it read and wrote lies within what it was given.
    void RequireWithinBounds(const std::string& step) const {
        Require(consumed >= 0 && size_t(consumed) <= source.size(), (step + " consumed").c_str());
        Require(produced >= 0 && produced <= capacity, (step + " produced").c_str());
    }

    std::string_view Output() const { return std::string_view(out.get(), size_t(produced)); }

    const int32_t capacity;
    const std::string_view source;
    std::unique_ptr<char[]> out;
    int32_t consumed;
    int32_t produced;
};

} // namespace fuzz
