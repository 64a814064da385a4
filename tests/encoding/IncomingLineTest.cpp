#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "encoding/IncomingLine.h"
#include "encoding/JISConversion.h"
#include "tests/support/IconvConverter.h"

namespace {

// Every character of JIS X 0208 as glibc knows it, in UTF-8 and in EUC.
struct Character {
    std::string utf8;
    std::string euc;
    int row; // 1..84
};

const std::vector<Character>& JISX0208() {
    static const std::vector<Character> characters = [] {
        std::vector<Character> all;
        for (int row = 0x21; row <= 0x7E; ++row) {
            for (int cell = 0x21; cell <= 0x7E; ++cell) {
                const std::string euc = {char(row | 0x80), char(cell | 0x80)};
                const auto utf8 = Iconv("UTF-8", "EUC-JP", euc);
                if (utf8)
                    all.push_back({*utf8, euc, row - 0x20});
            }
        }
        return all;
    }();
    return characters;
}

class Generator {
public:
    explicit Generator(uint64_t seed) : state(seed) {}
    size_t Pick(size_t count) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return size_t(state >> 33) % count;
    }

private:
    uint64_t state;
};

// Chat as people type it: kana, everyday kanji, names with rare ones, full-width letters and
// digits, emoticons, a little English.
const char* const kPhrases[] = {
    "こんにちは", "了解", "漢字",   "今日",   "明日",   "会議",   "資料",     "確認",
    "東京",       "大阪", "福岡",   "静岡",   "髙橋",   "渡邊",   "齋藤",     "斎藤",
    "澤田",       "廣瀬", "檜山",   "櫻井",   "鬱",     "蔓延",   "薔薇",     "顰蹙",
    "魑魅魍魎",   "ＯＫ", "ＩＲＣ", "１２３", "ＡＢＣ", "（笑）", "「了解」", "…",
    "〜",         "★",    "ｗ",     "ーー",   "ヴ",     "ぁ",     "ゃ",       "ヶ月",
    "々",         "〆切", "○",      "×",      "□",      "→",      "♪",        "°",
    "Σ",          "Ω",    "Д",      "┐",      "ok",     "lol",    " ",        "http://example.jp/",
    "!",          "?",    "(^^)",   "orz",    "ｵｹ",
};

// A message of a few phrases, in UTF-8; its EUC form only when all of it is JIS X 0208.
std::string Message(Generator& random) {
    std::string text;
    const size_t pieces = 1 + random.Pick(5);
    for (size_t i = 0; i < pieces; ++i)
        text += kPhrases[random.Pick(std::size(kPhrases))];
    return text;
}

// Characters drawn evenly from the whole set: rare kanji and symbols as often as kana, the
// worst case for telling the two apart.
Character RandomRun(Generator& random, size_t length) {
    const std::vector<Character>& all = JISX0208();
    Character run{"", "", 0};
    for (size_t i = 0; i < length; ++i) {
        const Character& c = all[random.Pick(all.size())];
        run.utf8 += c.utf8;
        run.euc += c.euc;
    }
    return run;
}

bool IsUTF8(const std::string& line) {
    return EncodingOfIncoming(line) == IncomingEncoding::kUTF8;
}

// The session's one-pass reading passes on just the lines that the rule reads as they are.
bool ReadsAsTheRuleSays(const std::string& line) {
    std::string room;
    const std::string_view read = ReadIncoming(line, room);
    const bool asItIs = read.data() == line.data();
    return asItIs == (ReadsAsItIsFromJIS(line) || IsUTF8(line)) &&
           (asItIs || read == ConvertFromJIS(line));
}

// A letter or sign of two bytes (Latin-1, Greek, Cyrillic), whose bytes are one EUC pair.
bool HasTwoByteCharacter(const std::string& utf8) {
    for (unsigned char c : utf8) {
        if (c >= 0xC2 && c <= 0xDF)
            return true;
    }
    return false;
}

size_t JapaneseCharacters(const std::string& utf8) {
    size_t count = 0;
    for (unsigned char c : utf8)
        count += c >= 0xE0; // every JIS X 0208 character is three bytes of UTF-8
    return count;
}

struct Misreads {
    size_t lines = 0;
    size_t utf8AsJIS = 0;
    size_t eucAsUTF8 = 0;
};

void Print(const char* corpus, const Misreads& m) {
    std::printf("[ figures  ] %-44s %7zu lines each way: UTF-8 misread %zu, EUC misread %zu\n",
                corpus, m.lines, m.utf8AsJIS, m.eucAsUTF8);
}

const std::string kHead = ":ann!a@example.jp PRIVMSG #japan :";

} // namespace

TEST(IncomingLine, TellsTheEncodingOfEachLine) {
    struct Case {
        const char* what;
        std::string wire;
        IncomingEncoding expected;
    };
    const std::vector<Case> cases = {
        {"ASCII", "PING :x", IncomingEncoding::kJIS},
        {"JIS", kHead + "\x1b$B$3$s\x1b(B", IncomingEncoding::kJIS},
        {"UTF-8 kana", kHead + "こんにちは", IncomingEncoding::kUTF8},
        {"UTF-8 emoji", kHead + "😀", IncomingEncoding::kUTF8},
        {"UTF-8 kanji whose bytes are EUC too", kHead + "蘭", IncomingEncoding::kUTF8},
        {"EUC kana", kHead + "\xA4\xB3\xA4\xF3", IncomingEncoding::kJIS},
        {"EUC kanji that is valid UTF-8", kHead + "\xC3\xA9\xC3\xA9", IncomingEncoding::kJIS},
        {"EUC half-width kana", kHead + "\x8E\xB1", IncomingEncoding::kJIS},
        {"invalid UTF-8 is read as EUC", kHead + "\xE3\x81", IncomingEncoding::kJIS},
        {"an overlong form is not UTF-8", kHead + "\xC0\xAF", IncomingEncoding::kJIS},
        {"a surrogate is not UTF-8", kHead + "\xED\xA0\x80", IncomingEncoding::kJIS},
        {"a sequence cut at the end of a long line",
         kHead + std::string(40, 'x') + "\xE3\x81\x82\xE3\x81", IncomingEncoding::kJIS},
        {"UTF-8 with an ESC is JIS", kHead + "\x1b$B$3\x1b(B あ", IncomingEncoding::kJIS},
        {"UTF-8 with a NUL", kHead + "あ" + std::string(1, '\0') + "い", IncomingEncoding::kUTF8},
        {"ASCII with SI, the formatting reset", kHead + "\x0Fok", IncomingEncoding::kJIS},
        {"ASCII past the EUC line limit", kHead + std::string(1100, 'x'), IncomingEncoding::kJIS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EncodingOfIncoming(c.wire), c.expected);
        EXPECT_TRUE(IncomingScansAgree(c.wire));
        std::string room;
        const std::string_view read = ReadIncoming(c.wire, room);
        if (c.expected == IncomingEncoding::kUTF8)
            EXPECT_EQ(read, c.wire);
        else
            EXPECT_EQ(read, ConvertFromJIS(c.wire));
    }
}

// Lines of every length around the sixteen-, thirty-two- and sixty-four-byte blocks and the
// short-line copy, with a character across each edge.
TEST(IncomingLine, FindsMalformedUTF8AtEveryPosition) {
    for (size_t before = 0; before < 140; ++before) {
        const std::string ascii(before, 'a');
        SCOPED_TRACE(before);
        EXPECT_TRUE(IsUTF8(ascii + "あ"));
        EXPECT_TRUE(IsUTF8(ascii + "あ" + ascii));
        EXPECT_TRUE(IsUTF8(ascii + "\xF0\x9F\x98\x80"));
        EXPECT_FALSE(IsUTF8(ascii + "\xE3\x81"));
        EXPECT_FALSE(IsUTF8(ascii + "\xE3\x81" + "b"));
        EXPECT_FALSE(IsUTF8(ascii + "\x81" + "あ"));
        EXPECT_FALSE(IsUTF8(ascii + "\xF4\x90\x80\x80"));
        EXPECT_FALSE(IsUTF8(ascii + "\xE0\x80\xAF"));
        EXPECT_FALSE(IsUTF8(ascii + "あ\x1b"));
        for (const std::string tail :
             {"あ", "\xE3\x81", "\x81", "\xF4\x90\x80\x80", "\xC3\xA9\x8E", "\x1b$B$3"}) {
            for (const std::string& line : {ascii + tail, tail + ascii, ascii + tail + ascii}) {
                EXPECT_TRUE(IncomingScansAgree(line));
                EXPECT_TRUE(ReadsAsTheRuleSays(line));
            }
        }
    }
}

// Every character alone, as a chat line's text: the one place where the two encodings overlap
// most, since a single EUC pair can be a UTF-8 sequence.
TEST(IncomingLine, EveryJISX0208CharacterAlone) {
    Misreads m;
    size_t japaneseAsJIS = 0;
    for (const Character& c : JISX0208()) {
        ++m.lines;
        const bool misread = !IsUTF8(kHead + c.utf8);
        m.utf8AsJIS += misread;
        japaneseAsJIS += misread && !HasTwoByteCharacter(c.utf8);
        m.eucAsUTF8 += IsUTF8(kHead + c.euc);
    }
    Print("every JIS X 0208 character alone", m);
    EXPECT_EQ(m.lines, 6879u);
    // Kana, kanji and symbols alone are all read right; of the letters and signs that are one
    // EUC pair, and of the EUC pairs that are one such letter, about one in two hundred are not.
    EXPECT_EQ(japaneseAsJIS, 0u);
    EXPECT_LE(m.utf8AsJIS, 40u);
    EXPECT_LE(m.eucAsUTF8, 40u);
}

// Two or more characters: none may be misread, in real-looking chat and in runs drawn evenly
// from the whole set.
TEST(IncomingLine, NoLineOfTwoOrMoreJapaneseCharactersIsMisread) {
    Generator random(20260418);
    Misreads chat;
    for (int i = 0; i < 20000; ++i) {
        const std::string utf8 = Message(random);
        if (JapaneseCharacters(utf8) < 2)
            continue;
        ++chat.lines;
        chat.utf8AsJIS += !IsUTF8(kHead + utf8);
        // Only what EUC can carry makes an EUC line.
        if (const auto euc = Iconv("EUC-JP", "UTF-8", utf8))
            chat.eucAsUTF8 += IsUTF8(kHead + *euc);
    }
    Print("chat lines of 2+ Japanese characters", chat);
    EXPECT_EQ(chat.utf8AsJIS, 0u);
    EXPECT_EQ(chat.eucAsUTF8, 0u);

    Misreads runs;
    size_t twoByteLess = 0;
    for (int i = 0; i < 200000; ++i) {
        const Character run = RandomRun(random, 2 + random.Pick(i % 2 ? 3 : 20));
        ++runs.lines;
        const bool misread = !IsUTF8(kHead + run.utf8);
        runs.utf8AsJIS += misread;
        twoByteLess += misread && !HasTwoByteCharacter(run.utf8);
        runs.eucAsUTF8 += IsUTF8(kHead + run.euc);
    }
    Print("runs of 2-21 characters of the whole set", runs);
    // Drawn evenly, second-level kanji and Greek come up as often as kana, which chat never
    // does; what remains misread is a UTF-8 run that holds such letters.
    EXPECT_EQ(runs.eucAsUTF8, 0u);
    EXPECT_LE(runs.utf8AsJIS, 20u);
    EXPECT_EQ(twoByteLess, 0u);
}
