// What the server says of itself in its 005 replies, as far as this client reads it: its case
// rules, the symbols of channel status in front of nicknames and message targets, and the
// length of a nickname. Values that make no sense leave the one before in place.
#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/KCaseMapping.h"

class KServerFeatures {
public:
    // What a server uses that has not said otherwise.
    static constexpr std::string_view kDefaultPrefixes = "@+";
    static constexpr std::string_view kDefaultPrefixModes = "ov";
    // Status symbols kept at most: servers have a handful.
    static constexpr size_t kMaxPrefixes = 16;
    // Longer NICKLEN values are taken as this: a nickname still has to fit a line.
    static constexpr size_t kMaxNickLength = 64;

    // Reads the tokens of one 005 reply ("NAME=value" or "NAME", one each).
    void ReadToken(std::string_view token);

    const KCaseMapping& CaseMapping() const { return caseMapping_; }
    // The status symbols (of "@+", "~&@%+", ...): each one at most once.
    std::string_view Prefixes() const { return prefixes_; }
    bool IsPrefix(char c) const { return prefixes_.find(c) != std::string::npos; }
    // Zero until the server names it.
    size_t NickLength() const { return nickLength_; }

    // Channel status in MODE lines and member lists.
    // The status symbol a channel mode gives ('o' gives '@'); 0 for a mode that gives none.
    char StatusOfMode(char mode) const;
    // Whether a channel mode takes a parameter when it is set (`adding`) or taken away.
    bool TakesParameter(char mode, bool adding) const;
    // The status symbols of `symbols` in the server's order, each once, unknown ones dropped.
    std::string OrderedStatus(std::string_view symbols) const;
    // The place of a status's highest symbol in the server's order; the number of symbols
    // for no status.
    uint8_t Rank(std::string_view status) const;

private:
    void ReadPrefix(std::string_view value);
    void ReadNickLength(std::string_view value);

    KCaseMapping caseMapping_{KCaseMapping::Rules::kRfc1459};
    std::string prefixes_{kDefaultPrefixes};
    size_t nickLength_ = 0;
    // Channel status in MODE lines: the mode of each status symbol, in the same order, and
    // the modes that take a parameter (CHANMODES: always, only when set).
    void ReadChannelModes(std::string_view value);
    std::string prefixModes_{kDefaultPrefixModes};
    std::string listModes_{"beI"}; // type A
    std::string keyModes_{"k"};    // type B
    std::string setModes_{"l"};    // type C, a parameter only when set
};
