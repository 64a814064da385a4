// The message format table: every display template, keyed by the IRC command or reply it shows.
#pragma once

#include <array>

struct FormatDefault {
    const char* key;
    const char* text;
};

// The built-in templates, in the order of the table.
extern const std::array<FormatDefault, 44> kFormatDefaults;
