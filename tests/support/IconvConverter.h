// glibc iconv, converting directly between two encodings: the reference that the program's
// conversions are compared against.
#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One descriptor for many texts.
class IconvConverter {
public:
    IconvConverter(const char* to, const char* from);
    ~IconvConverter();
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    // The whole text converted from the initial state, the closing shift sequence included;
    // nothing when iconv refuses any of it or knows neither encoding.
    std::optional<std::string> Convert(std::string_view text);

private:
    iconv_t descriptor_;
    std::vector<char> output_; // kept between texts, so that a conversion allocates only its result
};

// One text, with a descriptor of its own.
std::optional<std::string> Iconv(const char* to, const char* from, std::string_view text);
