// Which lines call for the user: those that name the nickname in use, or one of the user's
// highlight words, as a word and by the server's case rules.
//
// A word is bounded by anything that cannot be part of a nickname: a space, punctuation, the
// text's ends, or any character beyond ASCII. Japanese is written without spaces, so a name
// in Japanese text is found wherever it stands ("太郎さん" names 太郎), and a Japanese name
// inside a longer one is found as well ("山田太郎" names 太郎): without a dictionary there is
// no telling the two apart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocol/KCaseMapping.h"

class KHighlighter {
public:
    // words: the user's highlight words, separated by spaces or commas.
    KHighlighter(std::string_view nickname, std::string_view words, const KCaseMapping& mapping);

    // Whether the text (UTF-8) names one of the words.
    bool Matches(std::string_view text) const;

private:
    // A text as the server would compare it: one folded key a character.
    using Keys = std::vector<std::string>;
    Keys KeysOf(std::string_view text) const;
    static bool NameCharacter(const std::string& key);
    static bool FoundAsWord(const Keys& text, const Keys& word);

    KCaseMapping mapping_;
    std::string getaKey_;
    std::vector<Keys> words_;
};
