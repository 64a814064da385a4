// BFont: a value (family, style, size in pixels) measured through the desktop's fonts.
#include <interface/Font.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

#include "FontCache.h"
#include "FontSetup.h"
#include "Utf8Walk.h"

namespace {

constexpr const char* kJapaneseFamily = "Noto Sans CJK JP";
constexpr const char* kDefaultStyle = "Regular";
constexpr float kDefaultSize = 12;

// Copies at most capacity - 1 bytes and always ends with a null: a 70-byte name in a 64-byte array
// keeps 63 bytes. The capacity must be at least 1, since 0 would wrap around.
void CopyName(char* to, const std::string& from, size_t capacity) {
    size_t n = std::min(from.size(), capacity - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// What a new BFont starts as: the plain font. Kept in a function so that fonts made by static
// initializers elsewhere find it ready.
struct PlainValues {
    std::string family = kJapaneseFamily;
    std::string style = kDefaultStyle;
    float size = kDefaultSize;
};

// Default-constructed fonts copy these values without a lock, so setup_desktop_fonts has to
// replace them before other threads make fonts. Fonts made earlier keep the old values.
PlainValues& Plain() {
    static PlainValues values;
    return values;
}

BFont gPlain;
BFont gBold;
BFont gFixed;

// The two vectors run in parallel: styles[i] belongs to families[i]. The loaded flag is separate
// because an empty list can be a finished result. The mutex guards all three.
struct FamilyList {
    std::mutex mutex;
    bool loaded = false;
    std::vector<std::string> families;
    std::vector<std::vector<std::string>> styles;
};

// Never deleted, so the list stays usable while static objects are being destroyed at exit.
FamilyList& Families() {
    static auto* list = new FamilyList;
    return *list;
}

// Reads the installed families and their styles; names that do not fit a font_family or
// font_style are left out, as the program could not hold them.
void LoadFamilies(FamilyList& list) {
    list.families.clear();
    list.styles.clear();
    // Without desktop fonts the empty list counts as loaded, and later calls do not try again.
    if (!FontCache::DesktopFonts()) {
        list.loaded = true;
        return;
    }
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isPrivateFamily(family))
            continue;
        std::string name = family.toStdString();
        if (name.empty() || name.size() > size_t(B_FONT_FAMILY_LENGTH))
            continue;
        std::vector<std::string> styles;
        for (const QString& style : QFontDatabase::styles(family)) {
            std::string s = style.toStdString();
            if (!s.empty() && s.size() <= size_t(B_FONT_STYLE_LENGTH))
                styles.push_back(s);
        }
        // A family with no usable style is dropped before either vector grows, which keeps their
        // indices matched.
        if (styles.empty())
            continue;
        list.families.push_back(name);
        list.styles.push_back(std::move(styles));
    }
    list.loaded = true;
}

// The caller must already hold the list's mutex. It is not recursive, so locking it here as well
// would deadlock.
FamilyList& LoadedFamilies() {
    FamilyList& list = Families();
    if (!list.loaded)
        LoadFamilies(list);
    return list;
}

bool ShowsJapanese(const QString& family) {
    return QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese);
}

// The desktop's font of a kind, as a family that shows Japanese: the desktop's own when it
// does, otherwise the Japanese family with its size.
BFont DesktopFont(QFontDatabase::SystemFont kind, bool bold) {
    QFont system = QFontDatabase::systemFont(kind);
    QFontInfo info(system);
    QString family = info.family();
    BFont font;
    // The choice falls from the desktop's family to kJapaneseFamily, then to the first installed
    // family that lists Japanese. If there is none, the name kJapaneseFamily stays and Qt is left
    // to substitute.
    if (!ShowsJapanese(family)) {
        family = QString::fromLatin1(kJapaneseFamily);
        if (!QFontDatabase::hasFamily(family)) {
            for (const QString& candidate : QFontDatabase::families(QFontDatabase::Japanese)) {
                family = candidate;
                break;
            }
        }
    }
    QStringList styles = QFontDatabase::styles(family);
    QString style = bold ? QStringLiteral("Bold") : QStringLiteral("Regular");
    // Not every family has a style by the wanted name. The first one listed stands in, so a bold
    // request can yield another weight; a family without styles gets kDefaultStyle.
    if (!styles.contains(style))
        style = styles.isEmpty() ? QString::fromLatin1(kDefaultStyle) : styles.first();
    font.SetFamilyAndStyle(family.toStdString().c_str(), style.toStdString().c_str());
    // The size comes from the resolved font, as the desktop may give its size in points while
    // BFont counts pixels. Anything under 9 is raised to 9.
    font.SetSize(float(std::max(info.pixelSize(), 9)));
    return font;
}

} // namespace

// These pointers stay fixed; setup_desktop_fonts assigns to the objects behind them, so a pointer
// taken before the setup sees the new fonts after it.
const BFont* be_plain_font = &gPlain;
const BFont* be_bold_font = &gBold;
const BFont* be_fixed_font = &gFixed;

void setup_desktop_fonts() {
    if (!FontCache::DesktopFonts())
        return;
    gPlain = DesktopFont(QFontDatabase::GeneralFont, false);
    // gPlain has to be ready first, since new fonts take their starting values from it from here
    // on. When desktop fonts are off, the built-in values remain.
    Plain() = {gPlain.Family(), gPlain.Style(), gPlain.Size()};
    gBold = DesktopFont(QFontDatabase::GeneralFont, true);
    gFixed = DesktopFont(QFontDatabase::FixedFont, false);
    FamilyList& list = Families();
    std::lock_guard lock(list.mutex);
    LoadFamilies(list);
}

BFont::BFont() : family_(Plain().family), style_(Plain().style), size_(Plain().size) {}

// A null pointer gives the plain font.
BFont::BFont(const BFont* font) : BFont() {
    if (font != nullptr)
        *this = *font;
}

// A null argument leaves that part as it was. Names are stored without being looked up among the
// installed fonts, so the result is B_OK for any name.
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

void BFont::SetSize(float size) {
    size_ = size;
}

void BFont::GetHeight(font_height* height) const {
    if (height == nullptr)
        return;
    const FontCache::Entry& e = FontCache::Lookup(*this);
    height->ascent = e.ascent;
    height->descent = e.descent;
    height->leading = e.leading;
}

float BFont::StringWidth(const char* text) const {
    return text != nullptr ? StringWidth(text, int32(std::strlen(text))) : 0;
}

// The length is in bytes, while advances are added per code point: "aé" in UTF-8 is 3 bytes and
// adds 2 advances. Each advance depends on its own code point alone, so neighbouring characters do
// not affect the sum.
float BFont::StringWidth(const char* text, int32 length) const {
    if (text == nullptr || length <= 0)
        return 0;
    const FontCache::Entry& e = FontCache::Lookup(*this);
    float width = 0;
    for (Utf8Walk walk(text, length); !walk.Done(); walk.Next())
        width += e.Advance(walk.Code());
    return width;
}

bool update_font_families(bool checkOnly) {
    FamilyList& list = Families();
    std::lock_guard lock(list.mutex);
    // Copied because LoadFamilies clears the list in place. Only family names and their order are
    // compared, so a change of styles alone returns false.
    std::vector<std::string> before = list.families;
    if (!checkOnly || !list.loaded)
        LoadFamilies(list);
    return list.families != before;
}

int32 count_font_families() {
    FamilyList& list = Families();
    std::lock_guard lock(list.mutex);
    // May read the installed fonts on first use, with the mutex held, so other callers wait for
    // the complete list.
    return int32(LoadedFamilies().families.size());
}

status_t get_font_family(int32 index, font_family* family, uint32* flags) {
    FamilyList& list = Families();
    std::lock_guard lock(list.mutex);
    const auto& families = LoadedFamilies().families;
    // Checked after loading, so the index is measured against the real list. A null destination is
    // reported as B_BAD_INDEX too.
    if (family == nullptr || index < 0 || size_t(index) >= families.size())
        return B_BAD_INDEX;
    CopyName(*family, families[index], sizeof(font_family));
    if (flags != nullptr)
        *flags = 0;
    return B_OK;
}

int32 count_font_styles(const char* family) {
    FamilyList& list = Families();
    std::lock_guard lock(list.mutex);
    FamilyList& loaded = LoadedFamilies();
    // A null family skips the loop and, like an unknown one, counts 0 styles.
    for (size_t i = 0; family != nullptr && i < loaded.families.size(); i++)
        if (loaded.families[i] == family)
            return int32(loaded.styles[i].size());
    return 0;
}

status_t get_font_style(const char* family, int32 index, font_style* style, uint32* flags) {
    FamilyList& list = Families();
    std::lock_guard lock(list.mutex);
    FamilyList& loaded = LoadedFamilies();
    for (size_t i = 0; family != nullptr && style != nullptr && i < loaded.families.size(); i++) {
        if (loaded.families[i] != family)
            continue;
        // A known family with a wrong index ends here: with 2 styles, index 2 gives B_BAD_INDEX.
        // An unknown family or a null pointer falls through to B_BAD_VALUE below.
        if (index < 0 || size_t(index) >= loaded.styles[i].size())
            return B_BAD_INDEX;
        CopyName(*style, loaded.styles[i][index], sizeof(font_style));
        if (flags != nullptr)
            *flags = 0;
        return B_OK;
    }
    return B_BAD_VALUE;
}
