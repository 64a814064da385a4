// Which lines call for the user: those that name the nickname in use, or one of the user's
// highlight words, as a word and by the server's case rules.
//
// A word is bounded by anything that cannot be part of a nickname: a space, punctuation, the
// text's ends, or any character beyond ASCII. Japanese is written without spaces, so a name
// in Japanese text is found wherever it stands ("太郎さん" names 太郎), and a Japanese name
// inside a longer one is found as well ("山田太郎" names 太郎): without a dictionary there is
// no telling the two apart.
//
// The server folds the bytes of a name's wire form, so a kanji whose JIS bytes hold a capital
// letter is the same as the kanji whose bytes hold the small one. Each character of a word is
// turned once, when the highlighter is made, into the characters that fold the same; a text is
// then compared as it is, without converting it.
#pragma once

#include <array>
#include <bitset>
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
    // Whether it was made for these.
    bool MadeFor(std::string_view nickname, std::string_view words,
                 const KCaseMapping& mapping) const {
        return nickname == nickname_ && words == wordText_ && mapping == mapping_;
    }

private:
    // The bytes a match of a word can begin with and the bytes that can come second, when
    // there are few of each: a text is then searched for such pairs many places at a time, and
    // only where one stands is the word compared. Most lines hold none.
    struct Probe {
        static constexpr size_t kMax = 4;
        // Each byte at least once, the first repeated in the slots left over.
        std::array<char, kMax> first{};
        std::array<char, kMax> second{};
        bool anySecond = false; // a word of one single-byte character
        bool usable = false;
    };
    // A word: for each of its characters, the characters (UTF-8) that fold the same; and
    // the bytes any of its first characters begins with, so that most places of a text are
    // passed over at a glance.
    struct Word {
        std::vector<std::vector<std::string>> characters;
        std::bitset<256> firstBytes;
        Probe probe;
    };
    Word WordOf(std::string_view text) const;
    static Probe ProbeOf(const Word& word);
    std::vector<std::string> SameAs(std::string_view character) const;
    // The ASCII bytes that fold as `byte` does, within [from, to].
    std::vector<char> FoldingLike(char byte, char from, char to) const;
    static bool NameCharacter(std::string_view character);
    static bool FoundAsWord(std::string_view text, const Word& word);
    static bool FoundByProbe(std::string_view text, const Word& word);
    // Whether the word stands, as a word, at this place of the text.
    static bool MatchesAt(std::string_view text, size_t at, const Word& word);

    std::string nickname_;
    std::string wordText_;
    KCaseMapping mapping_;
    std::string getaKey_;
    std::vector<Word> words_;
};
