// The addresses in a line of text that a click opens: http, https and irc.
//
// An address runs from its scheme to the first byte that cannot be part of one: a space, a
// control character, a quote or angle bracket, or any byte beyond ASCII, so that Japanese text
// written right after an address is not taken into it. Punctuation that ends a sentence is
// left out, and so is a closing bracket that opened before the address.
#pragma once

#include <string_view>
#include <vector>

#include <support/SupportDefs.h>

class LinkFinder {
public:
    struct Link {
        int32 start; // byte offsets into the text
        int32 end;
        bool operator==(const Link&) const = default;
    };

    // Appends the links of text to out, in order.
    static void Find(std::string_view text, std::vector<Link>* out);
    static std::vector<Link> Find(std::string_view text);
    // Whether the whole of text is an address Find would give: what may be handed on.
    static bool IsLink(std::string_view text);
};
