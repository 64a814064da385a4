// glibc iconv as the reference the tests compare against; never used by the program itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The whole text converted, the closing shift sequence included; nothing when iconv refuses
// any of it.
std::optional<std::string> Iconv(const char* to, const char* from, std::string_view text);
