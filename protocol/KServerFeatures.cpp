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
    } else if (name == "CHANMODES") {
        ReadChannelModes(value);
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
    const std::string_view modes =
        close == std::string_view::npos ? std::string_view() : value.substr(1, close - 1);
    // Without a mode for each symbol, MODE lines cannot say who holds which.
    prefixModes_ = modes.size() >= symbols.size() ? std::string(modes.substr(0, symbols.size()))
                                                  : std::string(symbols.size(), '\0');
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

// "A,B,C,D": list modes, modes with a key, modes with a parameter when set, modes without one.
void KServerFeatures::ReadChannelModes(std::string_view value) {
    std::array<std::string, 3> types;
    for (std::string& type : types) {
        const size_t comma = value.find(',');
        if (comma == std::string_view::npos)
            return;
        type = value.substr(0, comma);
        value.remove_prefix(comma + 1);
    }
    listModes_ = std::move(types[0]);
    keyModes_ = std::move(types[1]);
    setModes_ = std::move(types[2]);
}

char KServerFeatures::StatusOfMode(char mode) const {
    const size_t at = mode == '\0' ? std::string::npos : prefixModes_.find(mode);
    return at == std::string::npos ? '\0' : prefixes_[at];
}

bool KServerFeatures::TakesParameter(char mode, bool adding) const {
    if (StatusOfMode(mode) != '\0' || listModes_.find(mode) != std::string::npos ||
        keyModes_.find(mode) != std::string::npos)
        return true;
    return adding && setModes_.find(mode) != std::string::npos;
}

std::string KServerFeatures::OrderedStatus(std::string_view symbols) const {
    std::string ordered;
    for (char symbol : prefixes_) {
        if (symbols.find(symbol) != std::string_view::npos)
            ordered += symbol;
    }
    return ordered;
}

uint8_t KServerFeatures::Rank(std::string_view status) const {
    const size_t at = status.empty() ? std::string::npos : prefixes_.find(status[0]);
    return static_cast<uint8_t>(at == std::string::npos ? prefixes_.size() : at);
}
