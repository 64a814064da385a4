// A font: family, style and size (in pixels, as the program's sizes are). A BFont is a plain
// value; measuring it needs the desktop's fonts.
#pragma once

#include <string>

#include <support/SupportDefs.h>

constexpr int B_FONT_FAMILY_LENGTH = 63;
constexpr int B_FONT_STYLE_LENGTH = 63;
using font_family = char[B_FONT_FAMILY_LENGTH + 1];
using font_style = char[B_FONT_STYLE_LENGTH + 1];

// Which properties SetFontAndColor and similar calls take from a font.
enum : uint32 {
    B_FONT_FAMILY_AND_STYLE = 0x00000001,
    B_FONT_SIZE = 0x00000002,
    B_FONT_SHEAR = 0x00000004,
    B_FONT_ROTATION = 0x00000008,
    B_FONT_SPACING = 0x00000010,
    B_FONT_ENCODING = 0x00000020,
    B_FONT_FACE = 0x00000040,
    B_FONT_FLAGS = 0x00000080,
    B_FONT_ALL = 0x000000FF,
};

struct font_height {
    float ascent = 0;
    float descent = 0;
    float leading = 0;
};

class BFont {
public:
    BFont();
    BFont(const BFont&) = default;
    explicit BFont(const BFont* font);
    BFont& operator=(const BFont&) = default;

    // Either may be null, and then stays as it is.
    status_t SetFamilyAndStyle(const char* family, const char* style);
    void GetFamilyAndStyle(font_family* family, font_style* style) const;
    const std::string& Family() const { return family_; }
    const std::string& Style() const { return style_; }
    void SetSize(float size);
    float Size() const { return size_; }

    void GetHeight(font_height* height) const;
    float StringWidth(const char* text) const;
    float StringWidth(const char* text, int32 length) const;

    bool operator==(const BFont& other) const {
        return family_ == other.family_ && style_ == other.style_ && size_ == other.size_;
    }

private:
    std::string family_;
    std::string style_;
    float size_;
};

// The desktop's general font, one that shows Japanese.
extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
extern const BFont* be_fixed_font;

// The installed font families and their styles.
bool update_font_families(bool checkOnly);
int32 count_font_families();
status_t get_font_family(int32 index, font_family* family, uint32* flags = nullptr);
int32 count_font_styles(const char* family);
status_t get_font_style(const char* family, int32 index, font_style* style,
                        uint32* flags = nullptr);
