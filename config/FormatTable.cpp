/*
 * Turns a template's key into its id by a linear search of the built-in table; unknown keys give
 * nullopt.
 */
#include "config/FormatTable.h"

#include <algorithm>

std::optional<TemplateId> TemplateForKey(std::string_view key) {
    auto found = std::find_if(kFormatDefaults.begin(), kFormatDefaults.end(),
                              [&](const FormatDefault& row) { return key == row.key; });
    if (found == kFormatDefaults.end())
        return std::nullopt;
    return found->id;
}
