// Strict UTF-8, as a checker of what the program makes: no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut off.
#pragma once

#include <string_view>

bool IsValidUTF8(std::string_view text);
