// Value part of BFont. Measuring and the font lists come with the display server; until then
// they give estimates and empty lists.
#include <interface/Font.h>

#include <cstring>

namespace {

constexpr const char* kDefaultFamily = "Noto Sans CJK JP";
constexpr const char* kDefaultStyle = "Regular";
constexpr float kDefaultSize = 12;

void CopyName(char* to, const std::string& from, size_t capacity) {
    size_t n = std::min(from.size(), capacity - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

BFont gPlain;
BFont gBold;
BFont gFixed;

}  // namespace

const BFont* be_plain_font = &gPlain;
const BFont* be_bold_font = &gBold;
const BFont* be_fixed_font = &gFixed;

BFont::BFont() : family_(kDefaultFamily), style_(kDefaultStyle), size_(kDefaultSize) {}

status_t BFont::SetFamilyAndStyle(const char* family, const char* style) {
    if (family != nullptr)
        family_ = family;
    if (style != nullptr)
        style_ = style;
    return B_OK;
}

void BFont::GetFamilyAndStyle(font_family* family, font_style* style) const {
    if (family != nullptr)
        CopyName(*family, family_, sizeof(font_family));
    if (style != nullptr)
        CopyName(*style, style_, sizeof(font_style));
}

void BFont::SetSize(float size) { size_ = size; }

void BFont::GetHeight(font_height* height) const {
    if (height == nullptr)
        return;
    height->ascent = size_ * 0.88f;
    height->descent = size_ * 0.12f;
    height->leading = 0;
}

float BFont::StringWidth(const char* text) const {
    return text != nullptr ? StringWidth(text, int32(std::strlen(text))) : 0;
}

float BFont::StringWidth(const char*, int32 length) const { return length * size_ * 0.5f; }

bool update_font_families(bool) { return false; }
int32 count_font_families() { return 0; }
status_t get_font_family(int32, font_family*, uint32*) { return B_BAD_INDEX; }
int32 count_font_styles(const char*) { return 0; }
status_t get_font_style(const char*, int32, font_style*, uint32*) { return B_BAD_INDEX; }
