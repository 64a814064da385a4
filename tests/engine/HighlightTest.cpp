/*
 * Checks which texts call for the user's attention. The first two tests ask the highlighter
 * directly, with a nickname, a list of words and the server's case rules, and try word edges, case
 * folding and each position in short texts. The last one feeds server lines to a session and reads
 * the marks it leaves on windows; reading them also empties them, so marks from setup lines have
 * to be taken before the lines under test are fed.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "encoding/JISConversion.h"
#include "protocol/KHighlighter.h"
#include "tests/support/EngineScenario.h"

namespace {

using Rules = KCaseMapping::Rules;

// Two kanji whose JIS bytes differ only in a letter's case (0x34 0x41 and 0x34 0x61): the
// servers fold them into one name.
const std::string kUpperKanji = ConvertFromJIS("\x1b$B4A\x1b(B");
// ESC $ B switches to two-byte JIS and ESC ( B back to ASCII, so the two bytes in between are one
// kanji and not a digit and a letter.
const std::string kLowerKanji = ConvertFromJIS("\x1b$B4a\x1b(B");

} // namespace

// A name in ASCII letters counts only when no name character touches it, so tarou_ and mytarou do
// not match tarou. Japanese names are found without such an edge, as a particle may follow
// directly.
TEST(Highlighter, NamesAndWordsByTheServersCaseRules) {
    struct Case {
        const char* description;
        std::string nick;
        // Words are separated by commas or blanks. A list of separators alone gives no words, and
        // with an empty nickname nothing matches.
        std::string words;
        Rules rules;
        std::string text;
        bool matches;
    };
    // Under rfc1459 the brackets [ ] are the same characters as { } in another case, so Tarou[a]
    // equals TAROU{A}. Under ascii only letters fold and the brackets keep the names apart; under
    // bytes even T and t differ.
    const std::vector<Case> cases = {
        {"the nickname as a word", "tarou", "", Rules::kRfc1459, "tarou: hi", true},
        {"at the end of the text", "tarou", "", Rules::kRfc1459, "hi tarou", true},
        {"inside a longer name", "tarou", "", Rules::kRfc1459, "hi tarou_ and taroux", false},
        {"a longer name before it", "tarou", "", Rules::kRfc1459, "mytarou: hi", false},
        {"rfc1459 folds letters and brackets", "Tarou[a]", "", Rules::kRfc1459, "TAROU{A}: hi",
         true},
        {"ascii folds letters only", "Tarou[a]", "", Rules::kAscii, "tarou{a}: hi", false},
        {"ascii folds letters", "Tarou", "", Rules::kAscii, "TAROU: hi", true},
        {"bytes fold nothing", "Tarou", "", Rules::kBytes, "tarou: hi", false},
        {"a Japanese name before a particle", "太郎", "", Rules::kRfc1459, "太郎さん、こんにちは",
         true},
        {"another Japanese name", "太郎", "", Rules::kRfc1459, "次郎さん、こんにちは", false},
        // Known limit: Japanese has no spaces, so a name inside a longer one is found too.
        {"a Japanese name inside a longer one", "太郎", "", Rules::kRfc1459, "山田太郎さん", true},
        {"a Japanese name beside ASCII letters", "太郎", "", Rules::kRfc1459, "hi太郎!", true},
        {"kanji folded as the server folds their JIS bytes", kUpperKanji + "子", "",
         Rules::kRfc1459, kLowerKanji + "子さん", true},
        {"the same kanji unfolded under bytes", kUpperKanji + "子", "", Rules::kBytes,
         kLowerKanji + "子さん", false},
        {"a highlight word, comma separated", "tarou", "寿司,ramen", Rules::kRfc1459, "今日は寿司!",
         true},
        {"a highlight word in another case", "tarou", "寿司 ramen", Rules::kRfc1459, "RAMEN time",
         true},
        {"a highlight word inside a longer word", "tarou", "ramen", Rules::kRfc1459, "ramens",
         false},
        {"characters JIS cannot carry stay apart", "tarou", "🍣", Rules::kRfc1459, "🍕", false},
        {"characters JIS cannot carry match themselves", "tarou", "🍣", Rules::kRfc1459, "🍣!", true},
        {"nothing to look for", "", " , ", Rules::kRfc1459, "anything at all", false},
    };
    for (const Case& c : cases) {
        const KHighlighter highlighter(c.nick, c.words, KCaseMapping(c.rules));
        // A failed row does not stop the loop, so the description is what tells which row went
        // wrong.
        EXPECT_EQ(highlighter.Matches(c.text), c.matches) << c.description;
    }
}

// The text is searched many places at a time: a word is found at every place of texts of every
// length around those steps, and a word that is not there, or is part of a longer name, is not.
TEST(Highlighter, FindsAWordWhereverItStandsInTextsOfEveryLength) {
    struct Word {
        std::string word;
        std::string shown; // as the text has it: another case, or a kanji that folds the same
        // As many bytes long as the shown form and different in its last character, so the same
        // blanks around it put it at the same place.
        std::string missed;
        // True where an underscore behind the word makes it a longer name. The kanji words are
        // found beside other characters too, so that check is left out for them.
        bool nameCharacters;
    };
    const std::vector<Word> words = {
        {"tarou", "TaRoU", "taroo", true},
        {"x", "X", "y", true},
        {"太郎", "太郎", "太朗", false},
        {kUpperKanji + "子", kLowerKanji + "子", kLowerKanji + "孫", false},
    };
    for (const Word& w : words) {
        const KHighlighter highlighter(w.word, "", KCaseMapping(Rules::kRfc1459));
        // For tarou the lengths run from 5, with one place to stand, to 40 with 36 places: 666
        // texts in all.
        for (size_t length = w.shown.size(); length <= 40; ++length) {
            // The sum keeps the word inside the text, so the unsigned subtraction for the blanks
            // behind it cannot wrap below zero.
            for (size_t at = 0; at + w.shown.size() <= length; ++at) {
                const std::string before(at, ' ');
                const std::string after(length - at - w.shown.size(), ' ');
                SCOPED_TRACE(w.word + " at " + std::to_string(at) + " of " +
                             std::to_string(length));
                EXPECT_TRUE(highlighter.Matches(before + w.shown + after));
                EXPECT_FALSE(highlighter.Matches(before + w.missed + after));
                if (w.nameCharacters && !after.empty()) {
                    // The underscore takes the place of one blank, which keeps the length: with
                    // length 7 and place 1 the text is a blank, TaRoU and the underscore. It needs
                    // at least one blank behind the word.
                    EXPECT_FALSE(highlighter.Matches(before + w.shown + "_" + after.substr(1)));
                }
            }
        }
    }
}

TEST(Highlighter, SessionMarksOnlyOthersTalkThatCallsForTheUser) {
    using Marks = std::vector<std::pair<std::string, KAttention>>;
    struct Case {
        const char* description;
        std::vector<std::string> lines;
        Marks marks;
    };
    // A message that is both private and names us gets one mark, the highlight. The action's text
    // is split after \x01 because the letters A and C would otherwise be read as more digits of
    // the hex escape.
    const std::vector<Case> cases = {
        {"a channel message that names us",
         {":ann!a@h PRIVMSG #x :me: lunch?"},
         {{"#x", KAttention::kHighlight}}},
        {"in the server's case rules",
         {":ann!a@h PRIVMSG #x :ME, lunch?"},
         {{"#x", KAttention::kHighlight}}},
        {"an action that names us",
         {":ann!a@h PRIVMSG #x :\x01"
          "ACTION waves at me\x01"},
         {{"#x", KAttention::kHighlight}}},
        {"a highlight word",
         {":ann!a@h PRIVMSG #x :寿司にしよう"},
         {{"#x", KAttention::kHighlight}}},
        {"a private message", {":ann!a@h PRIVMSG me :hello"}, {{"Private", KAttention::kPrivate}}},
        {"a private message that names us",
         {":ann!a@h PRIVMSG me :hello me"},
         {{"Private", KAttention::kHighlight}}},
        {"a channel message that does not", {":ann!a@h PRIVMSG #x :lunch?"}, {}},
        {"a query of another client", {":ann!a@h PRIVMSG me :\x01VERSION\x01"}, {}},
        {"a server's notice that names us", {":irc.example.net NOTICE me :me, welcome"}, {}},
        {"a notice of a person that names us",
         {":ann!a@h NOTICE #x :me?"},
         {{"#x", KAttention::kHighlight}}},
        {"a join that names us", {":me2!a@h JOIN #x"}, {}},
    };
    for (const Case& c : cases) {
        EngineScenario scenario;
        EngineScenario::ChangeSettings([](KSettings& s) { s.highlightWords = "寿司"; });
        scenario.Feed({":me!u@h JOIN :#x"});
        // Drops whatever our own join may have marked, so the comparison below covers the lines of
        // the case alone.
        scenario.TakeAttention();
        scenario.Feed(c.lines);
        EXPECT_EQ(scenario.TakeAttention(), c.marks) << c.description;
    }
    // Our own lines name us but call for nobody.
    EngineScenario scenario;
    scenario.Feed({":me!u@h JOIN :#x"});
    // Our own talk reaches the window in two ways, as typed text and as a server line under our
    // prefix, and neither may leave a mark.
    scenario.Type("#x", "me again");
    scenario.Feed({":me!u@h PRIVMSG #x :me too"});
    EXPECT_EQ(scenario.TakeAttention(), Marks{});
}
