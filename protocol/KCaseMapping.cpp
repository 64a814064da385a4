/*
 * Turns a name into a folded key and tells whether names match, mapping each byte through the
 * table that rules_ selects. Key converts a name beyond ASCII to JIS before folding it, and Same
 * falls back on two such keys when plain ASCII comparison cannot decide. Keys are comparable only
 * when made under the same rules.
 */
#include "protocol/KCaseMapping.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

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

namespace {

// The tables are indexed by the enumerator's value, so an order that differs between the enum and
// kTables stops the build here.
static_assert(casefold::kTables[size_t(KCaseMapping::Rules::kBytes)][size_t('A')] == 'A' &&
              casefold::kTables[size_t(KCaseMapping::Rules::kAscii)][size_t('[')] == '[' &&
              casefold::kTables[size_t(KCaseMapping::Rules::kStrictRfc1459)][size_t('~')] == '~' &&
              casefold::kTables[size_t(KCaseMapping::Rules::kRfc1459)][size_t('~')] == '^');

using FoldTable = casefold::Table;
constexpr const std::array<FoldTable, 4>& kFoldTables = casefold::kTables;

} // namespace

std::string KCaseMapping::Key(std::string_view name) const {
    // ASCII is its own wire form; anything else is what the session would send.
    std::string key = IsWireForm(name) ? std::string(name) : ConvertToJIS(name);
    const FoldTable& fold = kFoldTables[size_t(rules_)];
    // Folding follows the conversion because JIS bytes can be letters too. Under kRfc1459,
    // "#Foo[1]" becomes "#foo{1}".
    for (char& c : key)
        c = fold[static_cast<unsigned char>(c)];
    return key;
}

// Folds the name alone: key must already be folded under these rules.
bool KCaseMapping::WireFormHasKey(std::string_view name, std::string_view key) const {
    const FoldTable& fold = kFoldTables[size_t(rules_)];
    return std::equal(name.begin(), name.end(), key.begin(), key.end(),
                      [&](char n, char k) { return fold[static_cast<unsigned char>(n)] == k; });
}

bool KCaseMapping::Same(std::string_view a, std::string_view b) const {
    // Two ASCII names of one length, the usual question, are settled in one pass.
    if (a.size() == b.size()) {
        const FoldTable& fold = kFoldTables[size_t(rules_)];
        bool ascii = true;
        bool same = true;
        for (size_t i = 0; i < a.size(); ++i) {
            const unsigned char x = static_cast<unsigned char>(a[i]);
            const unsigned char y = static_cast<unsigned char>(b[i]);
            ascii &= (x | y) < 0x80;
            same &= fold[x] == fold[y];
        }
        if (ascii)
            return same;
    } else if (IsWireForm(a) && IsWireForm(b)) {
        // Folding keeps the length, so ASCII names of unequal length differ. Conversion can change
        // it, so other names need their keys.
        return false;
    }
    return Key(a) == Key(b);
}
