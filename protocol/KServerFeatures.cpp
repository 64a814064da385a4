#include "protocol/KServerFeatures.h"

#include <algorithm>
#include <charconv>

namespace {

// A status symbol is printable ASCII that no nickname starts with and that is no space, comma
// or colon: a symbol that could be a nickname's first character would eat it.
bool CanBeStatusSymbol(char c) {
    if (c <= ' ' || c > '~')
        return false;
    if ((c >= 'A' && c <= '}') || (c >= '0' && c <= '9'))
        return false; // letters, digits and [ \ ] ^ _ ` { | } begin nicknames
    return c != ',' && c != ':' && c != '-';
}

} // namespace

void KServerFeatures::ReadToken(std::string_view token) {
    const size_t equals = token.find('=');
    // A name alone says nothing this client reads.
    if (equals == std::string_view::npos)
        return;
    const std::string_view name = token.substr(0, equals);
    const std::string_view value = token.substr(equals + 1);
    if (name == "CASEMAPPING") {
        if (auto rules = KCaseMapping::FromName(value))
            caseMapping_ = KCaseMapping(*rules);
    } else if (name == "PREFIX") {
        ReadPrefix(value);
    } else if (name == "NICKLEN") {
        ReadNickLength(value);
    }
}

// "(modes)symbols", or nothing at all: the server gives no status.
void KServerFeatures::ReadPrefix(std::string_view value) {
    const size_t close = value.find(')');
    if (!value.empty() && (value[0] != '(' || close == std::string_view::npos))
        return;
    std::string symbols;
    for (char c : value.substr(close == std::string_view::npos ? value.size() : close + 1)) {
        if (!CanBeStatusSymbol(c) || symbols.find(c) != std::string::npos)
            return;
        if (symbols.size() == kMaxPrefixes)
            break;
        symbols += c;
    }
    prefixes_ = std::move(symbols);
}

void KServerFeatures::ReadNickLength(std::string_view value) {
    size_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error == std::errc::result_out_of_range) {
        nickLength_ = kMaxNickLength;
        return;
    }
    if (error != std::errc() || end != value.data() + value.size() || length == 0)
        return;
    nickLength_ = std::min(length, kMaxNickLength);
}
