// The server's rules for names that are the same in another letter case (CASEMAPPING of 005).
// Servers fold the bytes of a name as they travel on the wire, JIS included, so two names are
// one when the folded wire forms are equal: a kanji whose JIS bytes hold a capital letter folds
// with the kanji whose bytes hold the small one, as it does on the server.
#pragma once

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
    bool HasKey(std::string_view name, std::string_view key) const;
    bool Same(std::string_view a, std::string_view b) const;
    // Whether the name is its own wire form (ASCII): its key is the name folded.
    static bool IsWireForm(std::string_view name);
    // HasKey for a name known to be its own wire form.
    bool WireFormHasKey(std::string_view name, std::string_view key) const;
    // Whether the name is ASCII and has that key: the look-up of a name in one pass, before
    // anything is known of it.
    bool AsciiNameHasKey(std::string_view name, std::string_view key) const;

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
        size_t operator()(std::string_view key) const;
        size_t operator()(Name name) const;

    private:
        Rules rules_;
    };
    class KeyEqual {
    public:
        using is_transparent = void;
        explicit KeyEqual(Rules rules = Rules::kBytes) : rules_(rules) {}
        bool operator()(std::string_view a, std::string_view b) const { return a == b; }
        bool operator()(Name name, std::string_view key) const;
        bool operator()(std::string_view key, Name name) const { return (*this)(name, key); }

    private:
        Rules rules_;
    };

private:
    Rules rules_ = Rules::kBytes;
};
