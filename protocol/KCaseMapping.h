// The server's rules for names that are the same in another letter case (CASEMAPPING of 005).
// Servers fold the bytes of a name as they travel on the wire, JIS included, so two names are
// one when the folded wire forms are equal: a kanji whose JIS bytes hold a capital letter folds
// with the kanji whose bytes hold the small one, as it does on the server.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

class KCaseMapping {
public:
    enum class Rules {
        kBytes,         // every byte is its own: no folding
        kAscii,         // A-Z are a-z
        kStrictRfc1459, // and []\ are {}|
        kRfc1459,       // and ~ is ^: what a server that names no rules uses
    };

    constexpr KCaseMapping() = default;
    constexpr explicit KCaseMapping(Rules rules) : rules_(rules) {}

    // The rules a 005 token names; nothing for a name this client does not know.
    static std::optional<Rules> FromName(std::string_view name);

    // The name (UTF-8, as the session reads it) in its wire form, folded: equal keys are one
    // name to the server.
    std::string Key(std::string_view name) const;
    // Whether the name's key is `key`, and whether two names are one; neither makes a key for
    // a name in ASCII, which is most of them.
    inline bool HasKey(std::string_view name, std::string_view key) const;
    bool Same(std::string_view a, std::string_view b) const;
    // Whether the name is its own wire form (ASCII): its key is the name folded.
    static inline bool IsWireForm(std::string_view name);
    // HasKey for a name known to be its own wire form.
    bool WireFormHasKey(std::string_view name, std::string_view key) const;
    // Whether the name is ASCII and has that key (a key as Key makes it, folded): the look-up
    // of a name in one pass, before anything is known of it.
    inline bool AsciiNameHasKey(std::string_view name, std::string_view key) const;

    Rules rules() const { return rules_; }
    bool operator==(const KCaseMapping&) const = default;

    // Maps keyed by key and searched by name: an ASCII name, the usual one, is hashed and
    // compared folded as it stands, without a key made for it. A name to look up is wrapped
    // as a Name; a plain string is a key.
    struct Name {
        std::string_view text;
    };
    class KeyHash {
    public:
        using is_transparent = void;
        explicit KeyHash(Rules rules = Rules::kBytes) : rules_(rules) {}
        inline size_t operator()(std::string_view key) const;
        inline size_t operator()(Name name) const;

    private:
        Rules rules_;
    };
    class KeyEqual {
    public:
        using is_transparent = void;
        explicit KeyEqual(Rules rules = Rules::kBytes) : rules_(rules) {}
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
        bool operator()(Name name, std::string_view key) const {
            return KCaseMapping(rules_).HasKey(name.text, key);
        }
        bool operator()(std::string_view key, Name name) const { return (*this)(name, key); }

    private:
        Rules rules_;
    };

private:
    Rules rules_ = Rules::kBytes;
};

// What follows is the inside of the look-ups, in the header so that they are made where they
// are used: a name is looked up several times a line.
namespace casefold {

// One table per set of rules, indexed by byte.
using Table = std::array<char, 256>;

constexpr Table MakeTable(KCaseMapping::Rules rules) {
    using Rules = KCaseMapping::Rules;
    Table table{};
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

inline constexpr std::array<Table, 4> kTables = {
    MakeTable(KCaseMapping::Rules::kBytes), MakeTable(KCaseMapping::Rules::kAscii),
    MakeTable(KCaseMapping::Rules::kStrictRfc1459), MakeTable(KCaseMapping::Rules::kRfc1459)};

inline const Table& For(KCaseMapping::Rules rules) {
    return kTables[size_t(rules)];
}

// The bytes of a text ORed together, eight and four at a time.
inline uint64_t AllBytes(std::string_view text) {
    uint64_t bytes = 0;
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= text.size(); i += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        bytes |= word;
    }
    if (i + sizeof(uint32_t) <= text.size()) {
        uint32_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        bytes |= word;
        i += sizeof word;
    }
    for (; i < text.size(); ++i)
        bytes |= static_cast<unsigned char>(text[i]);
    return bytes;
}

// A hash of the folded bytes, eight at a time. Folding a key again leaves it as it is, so a
// key and an ASCII name of that key hash alike.
inline size_t FoldedHash(std::string_view text, const Table& fold) {
    uint64_t hash = 0x9e3779b97f4a7c15 ^ text.size();
    for (size_t i = 0; i < text.size(); i += sizeof(uint64_t)) {
        uint64_t word = 0;
        const size_t end = std::min(text.size(), i + sizeof(uint64_t));
        for (size_t j = i; j < end; ++j)
            word |= uint64_t(static_cast<unsigned char>(fold[static_cast<unsigned char>(text[j])]))
                    << (8 * (j - i));
        hash = (hash ^ word) * 0xff51afd7ed558ccd;
        hash ^= hash >> 32;
    }
    return size_t(hash);
}

} // namespace casefold

inline bool KCaseMapping::IsWireForm(std::string_view name) {
    return (casefold::AllBytes(name) & 0x8080808080808080) == 0;
}

inline bool KCaseMapping::AsciiNameHasKey(std::string_view name, std::string_view key) const {
    if (name.size() != key.size())
        return false;
    const casefold::Table& fold = casefold::For(rules_);
    auto sameFrom = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const unsigned char byte = static_cast<unsigned char>(name[i]);
            if (byte >= 0x80 || fold[byte] != key[i])
                return false;
        }
        return true;
    };
    // A key is folded already, so eight ASCII bytes of the name that are the key's own bytes
    // fold onto them; only where the two differ is each byte folded.
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= name.size(); i += sizeof(uint64_t)) {
        uint64_t ours;
        uint64_t theirs;
        std::memcpy(&ours, name.data() + i, sizeof ours);
        std::memcpy(&theirs, key.data() + i, sizeof theirs);
        if ((ours != theirs || (ours & 0x8080808080808080) != 0) &&
            !sameFrom(i, i + sizeof(uint64_t)))
            return false;
    }
    return sameFrom(i, name.size());
}

inline bool KCaseMapping::HasKey(std::string_view name, std::string_view key) const {
    return AsciiNameHasKey(name, key) || (!IsWireForm(name) && Key(name) == key);
}

inline size_t KCaseMapping::KeyHash::operator()(std::string_view key) const {
    return casefold::FoldedHash(key, casefold::For(rules_));
}

inline size_t KCaseMapping::KeyHash::operator()(Name name) const {
    // Beyond ASCII the key is the wire form, made.
    if (!IsWireForm(name.text))
        return (*this)(KCaseMapping(rules_).Key(name.text));
    return casefold::FoldedHash(name.text, casefold::For(rules_));
}
