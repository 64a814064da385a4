/*
 * Finds web and IRC addresses in text and decides whether a string is one as a whole. The scan
 * looks for a scheme, runs on to the first byte an address cannot hold, then trims closing
 * punctuation off the end. IsLink goes through the same scan, so what is accepted for opening is
 * exactly what is found in running text. No state is kept between calls.
 */
#include "LinkFinder.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<std::string_view, 3> kSchemes = {"https://", "http://", "irc://"};

bool IsAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool InAddress(char c) {
    auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && c != '"' && c != '<' && c != '>' && c != '`';
}

bool StartsWithScheme(std::string_view text, size_t at, size_t* length) {
    for (std::string_view scheme : kSchemes) {
        // The caller keeps at below text.size(), so this subtraction cannot wrap.
        if (text.size() - at < scheme.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < scheme.size() && same; i++) {
            char c = text[at + i];
            same = (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) == scheme[i];
        }
        if (same) {
            *length = scheme.size();
            return true;
        }
    }
    return false;
}

// Leaves out what ends a sentence around the address, and closing brackets without their
// opening one inside it.
size_t TrimEnd(std::string_view address) {
    size_t end = address.size();
    while (end > 0) {
        char c = address[end - 1];
        if (c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == '\'') {
            end--;
            continue;
        }
        if (c == ')' || c == ']') {
            char open = c == ')' ? '(' : '[';
            std::string_view inside = address.substr(0, end);
            if (std::count(inside.begin(), inside.end(), open) <
                std::count(inside.begin(), inside.end(), c)) {
                end--;
                continue;
            }
        }
        break;
    }
    return end;
}

} // namespace

void LinkFinder::Find(std::string_view text, std::vector<Link>* out) {
    size_t at = 0;
    while (at < text.size()) {
        size_t scheme = 0;
        bool begins = (at == 0 || !IsAlnum(text[at - 1])) && StartsWithScheme(text, at, &scheme);
        if (!begins) {
            at++;
            continue;
        }
        size_t end = at + scheme;
        while (end < text.size() && InAddress(text[end]))
            end++;
        size_t kept = at + TrimEnd(text.substr(at, end - at));
        if (kept > at + scheme)
            out->push_back({int32(at), int32(kept)});
        // The scan goes on from the untrimmed end, so the bytes just taken are not searched for a
        // second scheme.
        at = std::max(end, at + 1);
    }
}

std::vector<LinkFinder::Link> LinkFinder::Find(std::string_view text) {
    std::vector<Link> links;
    Find(text, &links);
    return links;
}

bool LinkFinder::IsLink(std::string_view text) {
    std::vector<Link> links = Find(text);
    return links.size() == 1 && links[0].start == 0 && size_t(links[0].end) == text.size();
}
