#include "protocol/KCaseMapping.h"

#include <algorithm>

#include "encoding/JISConversion.h"

std::optional<KCaseMapping::Rules> KCaseMapping::FromName(std::string_view name) {
    if (name == "rfc1459")
        return Rules::kRfc1459;
    if (name == "strict-rfc1459")
        return Rules::kStrictRfc1459;
    if (name == "ascii")
        return Rules::kAscii;
    return std::nullopt;
}

char KCaseMapping::Fold(char c) const {
    if (rules_ == Rules::kBytes)
        return c;
    if (c >= 'A' && c <= 'Z')
        return char(c - 'A' + 'a');
    if (rules_ == Rules::kAscii)
        return c;
    switch (c) {
    case '[':
        return '{';
    case ']':
        return '}';
    case '\\':
        return '|';
    case '~':
        return rules_ == Rules::kRfc1459 ? '^' : c;
    default:
        return c;
    }
}

std::string KCaseMapping::Key(std::string_view name) const {
    // ASCII is its own wire form; anything else is what the session would send.
    const bool ascii = std::all_of(name.begin(), name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string key = ascii ? std::string(name) : ConvertToJIS(name);
    for (char& c : key)
        c = Fold(c);
    return key;
}
