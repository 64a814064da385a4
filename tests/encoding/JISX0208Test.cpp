#include <gtest/gtest.h>

#include <string>

#include "encoding/JISConversion.h"
#include "tests/support/IconvConverter.h"

namespace {

// Every code of the 94 x 94 set that glibc's ISO-2022-JP decoder knows is one character of
// the standard; each must come back unchanged, and our JIS must be iconv's own.
TEST(JISX0208, EveryCharacterRoundTripsAndMatchesIconv) {
    int characters = 0;
    int failures = 0;
    for (int row = 0x21; row <= 0x7E; ++row) {
        for (int cell = 0x21; cell <= 0x7E; ++cell) {
            const std::string code = {char(row), char(cell)};
            const auto utf8 = Iconv("UTF-8", "ISO-2022-JP", "\x1b$B" + code + "\x1b(B");
            if (!utf8)
                continue;
            ++characters;
            const auto expected = Iconv("ISO-2022-JP", "UTF-8", *utf8);
            const std::string jis = ConvertToJIS(*utf8);
            const std::string back = ConvertFromJIS(jis);
            if (expected && jis == *expected && back == *utf8)
                continue;
            if (++failures <= 10)
                ADD_FAILURE() << "JIS " << std::hex << row * 256 + cell << ": ours "
                              << testing::PrintToString(jis) << ", iconv "
                              << testing::PrintToString(expected.value_or("(refused)")) << ", back "
                              << testing::PrintToString(back);
        }
    }
    EXPECT_EQ(characters, 6879);
    EXPECT_EQ(failures, 0);
}

} // namespace
