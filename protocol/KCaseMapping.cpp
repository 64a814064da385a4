#include "protocol/KCaseMapping.h"

#include <algorithm>
#include <array>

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

// One table per set of rules, indexed by byte: a name's key is made on every look-up of a
// window or a user, several times a line.
using FoldTable = std::array<char, 256>;

constexpr FoldTable MakeFoldTable(KCaseMapping::Rules rules) {
    using Rules = KCaseMapping::Rules;
    FoldTable table{};
    for (int byte = 0; byte < 256; ++byte)
        table[size_t(byte)] = char(byte);
    if (rules == Rules::kBytes)
        return table;
    for (char c = 'A'; c <= 'Z'; ++c)
        table[size_t(c)] = char(c - 'A' + 'a');
    if (rules == Rules::kAscii)
        return table;
    table[size_t('[')] = '{';
    table[size_t(']')] = '}';
    table[size_t('\\')] = '|';
    if (rules == Rules::kRfc1459)
        table[size_t('~')] = '^';
    return table;
}

constexpr std::array<FoldTable, 4> kFoldTables = {
    MakeFoldTable(KCaseMapping::Rules::kBytes), MakeFoldTable(KCaseMapping::Rules::kAscii),
    MakeFoldTable(KCaseMapping::Rules::kStrictRfc1459),
    MakeFoldTable(KCaseMapping::Rules::kRfc1459)};
static_assert(kFoldTables[size_t(KCaseMapping::Rules::kBytes)][size_t('A')] == 'A' &&
              kFoldTables[size_t(KCaseMapping::Rules::kAscii)][size_t('[')] == '[' &&
              kFoldTables[size_t(KCaseMapping::Rules::kStrictRfc1459)][size_t('~')] == '~' &&
              kFoldTables[size_t(KCaseMapping::Rules::kRfc1459)][size_t('~')] == '^');

bool IsAscii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

} // namespace

bool KCaseMapping::IsWireForm(std::string_view name) {
    return std::all_of(name.begin(), name.end(), IsAscii);
}

std::string KCaseMapping::Key(std::string_view name) const {
    // ASCII is its own wire form; anything else is what the session would send.
    std::string key = IsWireForm(name) ? std::string(name) : ConvertToJIS(name);
    const FoldTable& fold = kFoldTables[size_t(rules_)];
    for (char& c : key)
        c = fold[static_cast<unsigned char>(c)];
    return key;
}

bool KCaseMapping::HasKey(std::string_view name, std::string_view key) const {
    return IsWireForm(name) ? WireFormHasKey(name, key) : Key(name) == key;
}

bool KCaseMapping::WireFormHasKey(std::string_view name, std::string_view key) const {
    const FoldTable& fold = kFoldTables[size_t(rules_)];
    return std::equal(name.begin(), name.end(), key.begin(), key.end(),
                      [&](char n, char k) { return fold[static_cast<unsigned char>(n)] == k; });
}

bool KCaseMapping::Same(std::string_view a, std::string_view b) const {
    if (!IsWireForm(a) || !IsWireForm(b))
        return Key(a) == Key(b);
    const FoldTable& fold = kFoldTables[size_t(rules_)];
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
        return fold[static_cast<unsigned char>(x)] == fold[static_cast<unsigned char>(y)];
    });
}
