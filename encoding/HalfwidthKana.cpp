#include "encoding/HalfwidthKana.h"

#include <array>

namespace {

constexpr uint8 kFirstHalfwidth = 0xA1;
constexpr uint8 kLastHalfwidth = 0xDF;
constexpr uint8 kVoicedMark = 0xDE;
constexpr uint8 kSemiVoicedMark = 0xDF;
constexpr uint8 kSingleShift2 = 0x8E;

// Each half-width character's compatibility equivalent in JIS X 0208: punctuation from row 1,
// katakana from row 5. One entry per code from 0xA1 (index 0) to 0xDF.
constexpr std::array<uint16, kLastHalfwidth - kFirstHalfwidth + 1> kFullwidth = {
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126, // ｡ ｢ ｣ ､ ･    。「」、・
    0x2572,                                 // ｦ            ヲ
    0x2521, 0x2523, 0x2525, 0x2527, 0x2529, // ｧ ｨ ｩ ｪ ｫ    ァィゥェォ
    0x2563, 0x2565, 0x2567, 0x2543,         // ｬ ｭ ｮ ｯ      ャュョッ
    0x213C,                                 // ｰ            ー
    0x2522, 0x2524, 0x2526, 0x2528, 0x252A, // ｱ ｲ ｳ ｴ ｵ    アイウエオ
    0x252B, 0x252D, 0x252F, 0x2531, 0x2533, // ｶ ｷ ｸ ｹ ｺ    カキクケコ
    0x2535, 0x2537, 0x2539, 0x253B, 0x253D, // ｻ ｼ ｽ ｾ ｿ    サシスセソ
    0x253F, 0x2541, 0x2544, 0x2546, 0x2548, // ﾀ ﾁ ﾂ ﾃ ﾄ    タチツテト
    0x254A, 0x254B, 0x254C, 0x254D, 0x254E, // ﾅ ﾆ ﾇ ﾈ ﾉ    ナニヌネノ
    0x254F, 0x2552, 0x2555, 0x2558, 0x255B, // ﾊ ﾋ ﾌ ﾍ ﾎ    ハヒフヘホ
    0x255E, 0x255F, 0x2560, 0x2561, 0x2562, // ﾏ ﾐ ﾑ ﾒ ﾓ    マミムメモ
    0x2564, 0x2566, 0x2568,                 // ﾔ ﾕ ﾖ        ヤユヨ
    0x2569, 0x256A, 0x256B, 0x256C, 0x256D, // ﾗ ﾘ ﾙ ﾚ ﾛ    ラリルレロ
    0x256F, 0x2573,                         // ﾜ ﾝ          ワン
    0x212B, 0x212C,                         // ﾞ ﾟ          ゛゜
};

constexpr uint8 kKatakanaU = 0xB3;     // ｳ
constexpr uint16 kKatakanaVu = 0x2574; // ヴ

// Rows ｶ to ﾄ and ﾊ to ﾎ take the voiced mark, and ｳ does; only ﾊ to ﾎ take the semi-voiced.
constexpr bool TakesVoicedMark(uint8 code) {
    return (code >= 0xB6 && code <= 0xC4) || (code >= 0xCA && code <= 0xCE) || code == kKatakanaU;
}
constexpr bool TakesSemiVoicedMark(uint8 code) {
    return code >= 0xCA && code <= 0xCE;
}

// The half-width sound mark at the front of the text, or 0.
uint8 SoundMarkAhead(std::string_view following) {
    if (following.size() < 2 || uint8(following[0]) != kSingleShift2)
        return 0;
    const uint8 mark = uint8(following[1]);
    return mark == kVoicedMark || mark == kSemiVoicedMark ? mark : 0;
}

} // namespace

FullwidthKana HalfwidthToFullwidth(uint8 code, std::string_view following) {
    if (code < kFirstHalfwidth || code > kLastHalfwidth)
        return {0, 0};
    const uint16 base = kFullwidth[code - kFirstHalfwidth];
    const uint8 mark = SoundMarkAhead(following);
    if (mark == kVoicedMark && TakesVoicedMark(code))
        return {code == kKatakanaU ? kKatakanaVu : uint16(base + 1), 2};
    if (mark == kSemiVoicedMark && TakesSemiVoicedMark(code))
        return {uint16(base + 2), 2};
    return {base, 0};
}
