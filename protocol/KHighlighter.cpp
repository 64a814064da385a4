#include "protocol/KHighlighter.h"

#include <algorithm>

#include <support/UTF8CodePoint.h>

namespace {

// The ASCII characters of nicknames beside letters and digits.
constexpr std::string_view kNameSpecials = "-[]\\`^{}|_";
// What JIS cannot carry goes out as the geta mark: such characters are told apart by their
// own bytes instead.
constexpr std::string_view kGeta = "〓";

} // namespace

KHighlighter::KHighlighter(std::string_view nickname, std::string_view words,
                           const KCaseMapping& mapping)
    : mapping_(mapping), getaKey_(mapping.Key(kGeta)) {
    if (!nickname.empty())
        words_.push_back(KeysOf(nickname));
    while (!words.empty()) {
        const size_t end = std::min(words.find_first_of(" ,"), words.size());
        if (end > 0)
            words_.push_back(KeysOf(words.substr(0, end)));
        words.remove_prefix(std::min(end + 1, words.size()));
    }
}

KHighlighter::Keys KHighlighter::KeysOf(std::string_view text) const {
    Keys keys;
    while (!text.empty()) {
        const utf8::CodePoint point =
            utf8::Decode(reinterpret_cast<const uint8*>(text.data()), int32(text.size()));
        const size_t length = point.length > 0 ? size_t(point.length) : text.size();
        // Folded one character at a time: the server folds the bytes of a name's wire form,
        // and each character's bytes are the same wherever it stands.
        const std::string_view character = text.substr(0, length);
        std::string key = mapping_.Key(character);
        if (key == getaKey_ && character != kGeta)
            key = "\xff" + std::string(character);
        keys.push_back(std::move(key));
        text.remove_prefix(length);
    }
    return keys;
}

bool KHighlighter::NameCharacter(const std::string& key) {
    if (key.size() != 1)
        return false;
    const char c = key[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kNameSpecials.find(c) != std::string_view::npos;
}

bool KHighlighter::FoundAsWord(const Keys& text, const Keys& word) {
    if (word.empty() || word.size() > text.size())
        return false;
    for (size_t at = 0; at + word.size() <= text.size(); ++at) {
        if (!std::equal(word.begin(), word.end(), text.begin() + long(at)))
            continue;
        const size_t after = at + word.size();
        // A word that begins or ends with a name character is one only where the text has
        // none beside it.
        const bool openBefore =
            at == 0 || !NameCharacter(text[at - 1]) || !NameCharacter(word.front());
        const bool openAfter =
            after == text.size() || !NameCharacter(text[after]) || !NameCharacter(word.back());
        if (openBefore && openAfter)
            return true;
    }
    return false;
}

bool KHighlighter::Matches(std::string_view text) const {
    if (words_.empty() || text.empty())
        return false;
    const Keys keys = KeysOf(text);
    return std::any_of(words_.begin(), words_.end(),
                       [&](const Keys& word) { return FoundAsWord(keys, word); });
}
