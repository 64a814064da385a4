#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "encoding/JISConversion.h"
#include "tests/support/IconvConverter.h"
#include "tests/support/ThroughEUC.h"

namespace {

const std::string kIn = "\x1b$B";
const std::string kOut = "\x1b(B";
const std::string kGeta = kIn + "\"." + kOut; // 〓 is JIS 0x222E

struct LineCase {
    const char* description;
    std::string input;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const LineCase& c) {
    return out << c.description;
}

std::string Repeat(const std::string& s, int times) {
    std::string result;
    for (int i = 0; i < times; ++i)
        result += s;
    return result;
}

// 漢 is JIS 0x3441 ("4A"), 字 0x3B7A (";z"); ガ 0x252C, ヴ 0x2574, パ 0x2551, マ 0x255E,
// ゛ 0x212B.
const LineCase kOutbound[] = {
    {"empty line", "", ""},
    {"ASCII only", "PRIVMSG #test :hello, world\r\n", "PRIVMSG #test :hello, world\r\n"},
    {"kanji-out before CR LF", "a漢\r\n", "a" + kIn + "4A" + kOut + "\r\n"},
    {"one kanji-in for a run", "漢字", kIn + "4A;z" + kOut},
    {"kanji, ASCII, kanji", "漢a字", kIn + "4A" + kOut + "a" + kIn + ";z" + kOut},
    {"CR inside a kanji run", "漢\r字", kIn + "4A" + kOut + "\r" + kIn + ";z" + kOut},
    {"an ESC in the text goes out as the geta mark, the line ending in ASCII", "a\x1b$Bb\r\n",
     "a" + kIn + "\"." + kOut + "$Bb\r\n"},
    {"ｶ and voiced mark", "ｶﾞ", kIn + "%," + kOut},
    {"ｳ and voiced mark", "ｳﾞ", kIn + "%t" + kOut},
    {"ﾊ and semi-voiced mark", "ﾊﾟ", kIn + "%Q" + kOut},
    {"ﾏ takes no voiced mark", "ﾏﾞ", kIn + "%^!+" + kOut},
    {"voiced mark alone", "ﾞ", kIn + "!+" + kOut},
    {"ｱ alone", "ｱ", kIn + "%\"" + kOut},
    {"emoji becomes geta", "a😀b", "a" + kGeta + "b"},
    {"Hangul becomes geta", "한", kGeta},
    {"JIS X 0212 becomes geta", "丂", kGeta},
    {"unmapped kanji becomes geta", "髙", kGeta},
    {"C1 control becomes geta", "\xc2\x85", kGeta},
    {"geta runs stay in two-byte mode", "😀😀", kIn + "\".\"." + kOut},
    {"invalid byte becomes geta", "a\xffz", "a" + kGeta + "z"},
    {"cut sequence before ASCII becomes one geta",
     "\xe6\xbc"
     "a",
     kGeta + "a"},
    {"surrogate becomes geta per byte", "\xed\xa0\x80", kIn + "\".\".\"." + kOut},
    {"cut sequence at the end is dropped", "a\xe6\xbc", "a"},
    // Known limit: glibc's EUC-JP sends the yen sign as a backslash, where its ISO-2022-JP
    // would switch to JIS-Roman.
    {"yen sign is a backslash", "¥100", "\\100"},
};

// 漢 in EUC is B4 C1, 字 BB FA.
const LineCase kInbound[] = {
    {"empty line", "", ""},
    {"ASCII only", ":irc.example.net 001 nick :Welcome", ":irc.example.net 001 nick :Welcome"},
    {"ESC $ B", kIn + "4A;z" + kOut, "漢字"},
    {"ESC $ @", "\x1b$@4A\x1b(Bx", "漢x"},
    {"ESC K and ESC H", "\x1bK4A\x1bHx", "漢x"},
    {"ESC ( J ends two-byte mode", kIn + "4A\x1b(Jab", "漢ab"},
    {"other ESC d ends two-byte mode", kIn + "4A\x1bZab", "漢ab"},
    {"LF ends two-byte mode", kIn + "4A\nab", "漢\nab"},
    {"CR ends two-byte mode", kIn + "4A\rab", "漢\rab"},
    // Only the first byte of a pair is looked at: B4 8A is no EUC pair, and 0x8A is a C1 control.
    {"LF as the second byte of a pair", kIn + "4\n;z4A4A" + kOut, "\xef\xbf\xbd\xc2\x8a字漢漢"},
    {"already EUC", "\xb4\xc1\xbb\xfa!", "漢字!"},
    {"EUC half-width katakana", "\x8e\xb1", "ｱ"},
    {"pair cut off at the end", "ab" + kIn + "4A3", "ab漢"},
    {"ESC at the end", "ab\x1b", "ab"},
    {"ESC $ at the end", "ab\x1b$", "ab"},
    {"EUC lead byte at the end", "\xb4\xc1\xb4", "漢"},
    {"0x8E at the end", "a\x8e", "a"},
    {"EUC lead before ASCII", "\xb4z", "\xef\xbf\xbdz"},
    {"unassigned JIS X 0208 code is one character", "\xa9\xa1\xb4\xc1", "\xef\xbf\xbd漢"},
    {"space pairs in two-byte mode", kIn + "  " + kOut, "\xef\xbf\xbd\xef\xbf\xbd"},
    {"C1 control", "\x85", "\xc2\x85"},
};

class OutboundLine : public testing::TestWithParam<LineCase> {};
class InboundLine : public testing::TestWithParam<LineCase> {};

TEST_P(OutboundLine, ConvertsToJIS) {
    EXPECT_EQ(ConvertToJIS(GetParam().input), GetParam().expected);
}

TEST_P(InboundLine, ConvertsFromJIS) {
    EXPECT_EQ(ConvertFromJIS(GetParam().input), GetParam().expected);
}

std::string CaseName(const testing::TestParamInfo<LineCase>& info) {
    std::string name = std::to_string(info.index) + "_" + info.param.description;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, OutboundLine, testing::ValuesIn(kOutbound), CaseName);
INSTANTIATE_TEST_SUITE_P(EdgeCases, InboundLine, testing::ValuesIn(kInbound), CaseName);

TEST(JISConversion, JISX0212FromEUCIsRead) {
    // Any JIS X 0212 character glibc has; its code comes from glibc too.
    const auto euc = Iconv("EUC-JP", "UTF-8", "丂");
    ASSERT_TRUE(euc);
    ASSERT_EQ(euc->size(), 3u);
    EXPECT_EQ(ConvertFromJIS(*euc), "丂");
}

TEST(JISConversion, LongIncomingLineIsCutAtTheLastWholeCharacter) {
    // 600 kanji are 1200 bytes of EUC: 511 of them fit in 1023.
    EXPECT_EQ(ConvertFromJIS(kIn + Repeat("4A", 600) + kOut), Repeat("漢", 511));
    EXPECT_EQ(ConvertFromJIS("a" + kIn + Repeat("4A", 600)), "a" + Repeat("漢", 511));
    // Already EUC: the copy stops after the lead byte of the 512th, which is then dropped.
    EXPECT_EQ(ConvertFromJIS(Repeat("\xb4\xc1", 600)), Repeat("漢", 511));
}

TEST(JISConversion, LongOutgoingLineIsCutBeforeItsLineEnd) {
    const std::string prefix = "PRIVMSG #c :";
    // 12 bytes of prefix, then 504 kanji (1008 bytes) fit before the two of CR LF.
    EXPECT_EQ(ConvertToJIS(prefix + Repeat("漢", 600) + "\r\n"),
              prefix + kIn + Repeat("4A", 504) + kOut + "\r\n");
    // Without a line end the whole limit is text: 505 kanji, with a byte to spare.
    EXPECT_EQ(ConvertToJIS(prefix + Repeat("漢", 600)), prefix + kIn + Repeat("4A", 505) + kOut);
    // A line that just fits is not touched: 1021 bytes of text and CR LF.
    const std::string fits = Repeat("x", 1021) + "\r\n";
    EXPECT_EQ(ConvertToJIS(fits), fits);
    EXPECT_EQ(ConvertToJIS(Repeat("x", 1030) + "\r\n"), Repeat("x", 1021) + "\r\n");
}

// Lines as users type them, with the full-width form iconv can convert: iconv has no
// half-width katakana in ISO-2022-JP, so its result for the full-width form is what ours for
// the typed form must equal.
struct UsageLine {
    std::string typed;
    std::string fullwidth;
};

const UsageLine kUsage[] = {
    {"PRIVMSG #日本語 :こんにちは、今日はいい天気ですね！\r\n", ""},
    {"PRIVMSG #anime :ｱﾆﾒの話をしよう（笑）\r\n", "PRIVMSG #anime :アニメの話をしよう（笑）\r\n"},
    {"PRIVMSG #ﾃｽﾄ :ﾊﾟｿｺﾝがﾌﾘｰｽﾞした…ｶﾞｯｶﾘ\r\n",
     "PRIVMSG #テスト :パソコンがフリーズした…ガッカリ\r\n"},
    {"PRIVMSG tanaka :「明日の会議」は１０時から、『第３会議室』です。\r\n", ""},
    {"NOTICE #linux :カーネル 2.0.36 を make したら OK でした ＼(^o^)／\r\n", ""},
    {"PRIVMSG #dev :URL は http://www.example.co.jp/~user/ です〜 ★☆◎\r\n", ""},
    {"PRIVMSG #news :ﾆｭｰｽ速報：東京で震度３、被害なし｡\r\n",
     "PRIVMSG #news :ニュース速報：東京で震度３、被害なし。\r\n"},
    {"TOPIC #ΑΒΓ :Ωμεγα と Кириллица も JIS X 0208 にある\r\n", ""},
};

TEST(JISConversion, RealUsageLinesMatchIconv) {
    for (const UsageLine& line : kUsage) {
        const std::string& fullwidth = line.fullwidth.empty() ? line.typed : line.fullwidth;
        const auto jis = Iconv("ISO-2022-JP", "UTF-8", fullwidth);
        ASSERT_TRUE(jis) << fullwidth;
        EXPECT_EQ(ConvertToJIS(line.typed), *jis) << line.typed;
        const std::string received = jis->substr(0, jis->size() - 2); // without CR LF
        EXPECT_EQ(ConvertFromJIS(received), fullwidth.substr(0, fullwidth.size() - 2));
    }
}

TEST(JISConversion, AlreadyEUCLineIsShown) {
    const std::string text = ":suzuki!s@host PRIVMSG #日本語 :ＥＵＣ のまま送ってしまった ｺﾞﾒﾝ";
    const auto euc = Iconv("EUC-JP", "UTF-8", text);
    ASSERT_TRUE(euc);
    EXPECT_EQ(ConvertFromJIS(*euc), text);
}

// Lines put together from the pieces that decide the way a line takes: text in both modes,
// every kind of escape (cut off too), line ends, pairs outside the code rows, 8-bit bytes,
// pairs cut off at the end, and lengths on both sides of the EUC limit.
TEST(JISConversion, OnePassGivesWhatTheTwoStepsGive) {
    const std::string pieces[] = {
        "PRIVMSG #a :",
        "\x1b$B",
        "\x1b(B",
        "\x1b(J",
        "\x1b$@",
        "\x1bK",
        "\x1bN",
        "\x1b",
        "\x1b$",
        "\x1b(",
        "$3$s$K$A$O",
        "F|K\\8l",
        "!!!\"",
        "t&",
        "\x7f!",
        "! ",
        "\r",
        "\n",
        "\t",
        std::string(1, '\0'),
        "\xa4\xb3",
        "\x8e\xb1",
        "\x8f\xb0\xa1",
        "\xff",
        "ok ",
        std::string(700, 'x'),
        "0123456789abcdefghij",
        "%&'()*+,-./:;<=>?@ABCDEFGH",
    };
    uint32_t state = 2026;
    auto next = [&](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        const size_t count = 1 + next(i % 50 == 0 ? 200 : 12);
        for (size_t k = 0; k < count; ++k)
            line += pieces[next(std::size(pieces))];
        if (next(3) == 0)
            line.pop_back();
        ASSERT_EQ(ConvertFromJIS(line), FromJISThroughEUC(line)) << testing::PrintToString(line);
    }
}

// Lines put together from the pieces that decide the way a line takes: ASCII (short and in
// runs longer than a word), kanji, kana, full-width forms, half-width katakana with and without
// the sound marks they take (and marks that nothing takes), characters glibc maps to ASCII
// or does not map, emoji, ESC in both modes, CR and LF, other controls, invalid and cut-off
// UTF-8, and padding that puts the EUC form on both sides of the limit.
TEST(JISConversion, OnePassToJISGivesWhatTheTwoStepsGive) {
    const std::string pieces[] = {
        "PRIVMSG #a :",
        "hello, world",
        "ok ",
        "漢字",
        "こんにちは、今日は",
        "（笑）！？",
        "〜～",
        "ｱﾆﾒ",
        "ｶﾞ",
        "ﾊﾟ",
        "ｳﾞ",
        "ﾏﾞ",
        "ﾞ",
        "ﾟ",
        "ｶ",
        "ﾊ",
        "¥‾",
        "αβ×§",
        "\xc2\x85",
        "😀",
        "한",
        "丂髙",
        "\x1b",
        "\x1b$B",
        "\x1b(B",
        "\r",
        "\n",
        "\r\n",
        "\t",
        std::string(1, '\0'),
        "\xff",
        "\x80",
        "\xe6\xbc",
        "\xed\xa0\x80",
        "\xe0\x80\x80",
        "\xc0\xaf",
        "\xf4\x90\x80\x80",
        "\xf0\x9f\x98",
        std::string(40, 'y'),
        Repeat("漢", 30),
    };
    // What ends a line: nothing, a line end, or a sequence cut off.
    const std::string endings[] = {"", "", "\r\n", "\r\n", "\n", "\xe6", "\xe6\xbc", "\xf0\x9f"};
    uint32_t state = 1998;
    auto next = [&](uint32_t n) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % n;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string line;
        // A third of the lines start with ASCII that brings them to within 40 bytes of the
        // limit, or with kanji that fill it to an odd or even length.
        const uint32_t padding = next(6);
        if (padding == 0)
            line += std::string(kEUCLineCapacity - 40 + next(48), 'x');
        else if (padding == 1)
            line += std::string(next(2), 'x') + Repeat("字", int(490 + next(30)));
        const size_t count = 1 + next(i % 50 == 0 ? 200 : 12);
        for (size_t k = 0; k < count; ++k)
            line += pieces[next(std::size(pieces))];
        line += endings[next(std::size(endings))];
        ASSERT_EQ(ConvertToJIS(line), ToJISThroughEUC(line)) << testing::PrintToString(line);
    }
}

} // namespace

TEST(JISConversion, ALineThatReadsAsItIsComesBackUnchanged) {
    // Every byte that may stand in such a line, and the bytes that keep a line from it.
    std::string ascii;
    for (int byte = 1; byte < 0x80; byte++) {
        if (byte != 0x1B && byte != 0x0E && byte != 0x0F)
            ascii += char(byte);
    }
    ASSERT_TRUE(ReadsAsItIsFromJIS(ascii));
    EXPECT_EQ(ConvertFromJIS(ascii), ascii);
    const std::string longest(size_t(kEUCLineCapacity), 'a');
    ASSERT_TRUE(ReadsAsItIsFromJIS(longest));
    EXPECT_EQ(ConvertFromJIS(longest), longest);
    for (const std::string& other :
         {std::string("a\x1b$B$\"\x1b(B"), std::string("a\x0e1\x0f"), std::string("a\0b", 3),
          std::string("\xa4\xa2"), longest + "a", std::string(17, 'a') + "\x0f",
          std::string(20, 'a') + std::string(1, '\0') + "abc", std::string(31, 'b') + "\xff" + "c"})
        EXPECT_FALSE(ReadsAsItIsFromJIS(other)) << testing::PrintToString(other);
}
