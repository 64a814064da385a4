/*
 * Converts a whole text in one go with the C library's iconv, giving the tests an independent
 * result to compare with.
 */
#include "IconvOracle.h"

#include <iconv.h>

#include <vector>

std::optional<std::string> Iconv(const char* to, const char* from, std::string_view text) {
    iconv_t descriptor = iconv_open(to, from);
    if (descriptor == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::vector<char> output(text.size() * 8 + 16);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* out = output.data();
    size_t outLeft = output.size();
    // The second call has no input: it writes the sequence that returns to the initial shift
    // state, and runs only if the first succeeded.
    bool ok = iconv(descriptor, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1) &&
              iconv(descriptor, nullptr, nullptr, &out, &outLeft) != static_cast<size_t>(-1);
    iconv_close(descriptor);
    if (!ok)
        return std::nullopt;
    return std::string(output.data(), output.size() - outLeft);
}
