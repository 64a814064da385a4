#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "encoding/HalfwidthKana.h"
#include "encoding/JISConversion.h"
#include "tests/support/IconvConverter.h"

namespace {

// The 63 half-width characters in code order (0xA1..0xDF), and below each its full-width
// counterpart from JIS X 0208: punctuation and sound marks from row 1, katakana from row 5.
const char kHalfwidth[] = "｡｢｣､･ｦｧｨｩｪｫｬｭｮｯｰｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜﾝﾞﾟ";
const char kFullwidth[] = "。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテト"
                          "ナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜";

// Characters that a following sound mark combines with.
const std::map<std::string, std::string> kVoiced = {
    {"ｶ", "ガ"}, {"ｷ", "ギ"}, {"ｸ", "グ"}, {"ｹ", "ゲ"}, {"ｺ", "ゴ"}, {"ｻ", "ザ"}, {"ｼ", "ジ"},
    {"ｽ", "ズ"}, {"ｾ", "ゼ"}, {"ｿ", "ゾ"}, {"ﾀ", "ダ"}, {"ﾁ", "ヂ"}, {"ﾂ", "ヅ"}, {"ﾃ", "デ"},
    {"ﾄ", "ド"}, {"ﾊ", "バ"}, {"ﾋ", "ビ"}, {"ﾌ", "ブ"}, {"ﾍ", "ベ"}, {"ﾎ", "ボ"}, {"ｳ", "ヴ"},
};
const std::map<std::string, std::string> kSemiVoiced = {
    {"ﾊ", "パ"}, {"ﾋ", "ピ"}, {"ﾌ", "プ"}, {"ﾍ", "ペ"}, {"ﾎ", "ポ"},
};

// Splits UTF-8 text into its characters.
std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> result;
    for (char c : text) {
        if ((c & 0xC0) != 0x80)
            result.emplace_back();
        result.back() += c;
    }
    return result;
}

std::string ExpectedJIS(const std::string& fullwidth) {
    return Iconv("ISO-2022-JP", "UTF-8", fullwidth).value_or("(iconv refused)");
}

TEST(HalfwidthKana, TablesCoverEveryCode) {
    ASSERT_EQ(Characters(kHalfwidth).size(), 63u);
    ASSERT_EQ(Characters(kFullwidth).size(), 63u);
}

TEST(HalfwidthKana, EachAloneAndWithEachSoundMark) {
    const std::vector<std::string> half = Characters(kHalfwidth);
    const std::vector<std::string> full = Characters(kFullwidth);
    const struct {
        std::string mark;
        std::string spacing;
        const std::map<std::string, std::string>& composed;
    } marks[] = {{"ﾞ", "゛", kVoiced}, {"ﾟ", "゜", kSemiVoiced}};
    for (size_t i = 0; i < half.size(); ++i) {
        EXPECT_EQ(ConvertToJIS(half[i]), ExpectedJIS(full[i])) << half[i];
        EXPECT_EQ(ConvertFromJIS(ConvertToJIS(half[i])), full[i]) << half[i];
        for (const auto& m : marks) {
            const auto found = m.composed.find(half[i]);
            const std::string expected =
                found != m.composed.end() ? found->second : full[i] + m.spacing;
            EXPECT_EQ(ConvertToJIS(half[i] + m.mark), ExpectedJIS(expected)) << half[i] + m.mark;
        }
    }
}

TEST(HalfwidthKana, SoundMarkIsTakenOnlyWhenComposed) {
    const struct {
        uint8 code;
        std::string following;
        FullwidthKana expected;
    } cases[] = {
        {0xB6, "\x8e\xde", {0x252C, 2}}, // ｶﾞ: ガ
        {0xB6, "\x8e\xdf", {0x252B, 0}}, // ｶﾟ: カ, the mark stays
        {0xB6, "\x8e", {0x252B, 0}},     // the mark is cut off
        {0xB6, "\xde", {0x252B, 0}},     // no single shift before it
        {0xCE,
         "\x8e\xdf"
         "abc",
         {0x255D, 2}},                   // ﾎﾟ: ポ
        {0xDF, "\x8e\xdf", {0x212C, 0}}, // ﾟﾟ: ゜, the second stays
        {0xA0, "", {0, 0}},              // below the range
        {0xE0, "", {0, 0}},              // above it
    };
    for (const auto& c : cases) {
        const FullwidthKana result = HalfwidthToFullwidth(c.code, c.following);
        EXPECT_EQ(result.jis, c.expected.jis) << std::hex << int(c.code);
        EXPECT_EQ(result.markLength, c.expected.markLength) << std::hex << int(c.code);
    }
}

} // namespace
