#include "protocol/KCaseMapping.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>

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
    // Eight bytes at a time: names are asked about several times a line.
    constexpr uint64_t kHighBits = 0x8080808080808080;
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= name.size(); i += sizeof(uint64_t)) {
        uint64_t bytes;
        std::memcpy(&bytes, name.data() + i, sizeof bytes);
        if ((bytes & kHighBits) != 0)
            return false;
    }
    return std::all_of(name.begin() + i, name.end(), IsAscii);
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
    return AsciiNameHasKey(name, key) || (!IsWireForm(name) && Key(name) == key);
}

size_t KCaseMapping::KeyHash::operator()(std::string_view key) const {
    return std::hash<std::string_view>()(key);
}

size_t KCaseMapping::KeyHash::operator()(Name name) const {
    // The key of a short ASCII name is folded into room of its own; any other is made.
    constexpr size_t kRoom = 64;
    const std::string_view text = name.text;
    if (text.size() <= kRoom && IsWireForm(text)) {
        char folded[kRoom];
        const FoldTable& fold = kFoldTables[size_t(rules_)];
        for (size_t i = 0; i < text.size(); ++i)
            folded[i] = fold[static_cast<unsigned char>(text[i])];
        return (*this)(std::string_view(folded, text.size()));
    }
    return (*this)(KCaseMapping(rules_).Key(text));
}

bool KCaseMapping::KeyEqual::operator()(Name name, std::string_view key) const {
    return KCaseMapping(rules_).HasKey(name.text, key);
}

bool KCaseMapping::WireFormHasKey(std::string_view name, std::string_view key) const {
    const FoldTable& fold = kFoldTables[size_t(rules_)];
    return std::equal(name.begin(), name.end(), key.begin(), key.end(),
                      [&](char n, char k) { return fold[static_cast<unsigned char>(n)] == k; });
}

bool KCaseMapping::AsciiNameHasKey(std::string_view name, std::string_view key) const {
    if (name.size() != key.size())
        return false;
    const FoldTable& fold = kFoldTables[size_t(rules_)];
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(name[i]);
        if (byte >= 0x80 || fold[byte] != key[i])
            return false;
    }
    return true;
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
        return false;
    }
    return Key(a) == Key(b);
}
