/*
 * Works out where the items of a pop-up lie, and the colours and shortcut texts they are drawn
 * with. LayOutColumn has to run first, since it sets the frames and bounds that the lookups read.
 * MenuLevelGeometry leaves those frames as they are: it shifts them by band and scroll to place an
 * item, and undoes the shift to find the item under a point. The colours other than the text's
 * black derive from the system's menu background, asked for at each call.
 */
#include "MenuSnapshot.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <interface/InterfaceDefs.h>

namespace {

float LineHeight(const BFont& font) {
    font_height height;
    font.GetHeight(&height);
    return std::ceil(height.ascent + height.descent + height.leading);
}

// The result is cut, not rounded: 216 at 0.72 is 155.52 and gives 155. The clamp matters because
// converting a float outside the range of uint8 is undefined.
uint8 Scale(uint8 value, float factor) {
    return uint8(std::clamp(float(value) * factor, 0.f, 255.f));
}

// Narrower than this a pop-up looks like a mistake.
constexpr float kMinimumWidth = 80;
// Between the frame line and the first and last items.
constexpr float kColumnGap = 2;

} // namespace

void MenuSnapshot::LayOutColumn() {
    using namespace menu_look;
    float labelWidth = 0;
    float shortcutWidth = 0;
    bool anySubmenu = false;
    for (const MenuSnapshotItem& item : items) {
        if (item.separator)
            continue;
        labelWidth = std::max(labelWidth, std::ceil(font.StringWidth(item.label.c_str())));
        if (!item.shortcut.empty())
            shortcutWidth =
                std::max(shortcutWidth, std::ceil(font.StringWidth(item.shortcut.c_str())));
        anySubmenu = anySubmenu || item.submenu != nullptr;
    }
    // The widest label and the widest shortcut may come from different items, so the shortcuts
    // clear the longest label. A label of 60 and a shortcut of 40 give 1 + 18 + 60 + 10 + 1 = 90,
    // then 24 + 40 more, 154 in all.
    float width = kBorder + kMarkWidth + labelWidth + kRightMargin + kBorder;
    if (shortcutWidth > 0)
        width += kShortcutGap + shortcutWidth;
    if (anySubmenu)
        width += kShortcutGap / 2 + kArrowWidth;
    width = std::max(width, kMinimumWidth);

    float itemHeight = LineHeight(font) + 2 * kItemPadding;
    float y = kBorder + kColumnGap;
    for (MenuSnapshotItem& item : items) {
        float h = item.separator ? kSeparatorHeight : itemHeight;
        // A rectangle includes its last pixel, hence the - 1: with rows of 20 the first item takes
        // 3 to 22 and the next starts at 23.
        item.frame = BRect(kBorder, y, width - 1 - kBorder, y + h - 1);
        y += h;
    }
    bounds = BRect(0, 0, width - 1, y + kColumnGap + kBorder - 1);
}

// Finds separators and disabled items too; Selectable tells whether the user may stop there.
int32 MenuSnapshot::ItemAt(BPoint where) const {
    for (size_t i = 0; i < items.size(); i++)
        if (items[i].frame.Contains(where))
            return int32(i);
    return -1;
}

bool MenuSnapshot::Selectable(int32 index) const {
    if (index < 0 || size_t(index) >= items.size())
        return false;
    const MenuSnapshotItem& item = items[size_t(index)];
    return !item.separator && item.enabled;
}

namespace menu_look {

rgb_color Background() {
    menu_info info;
    get_menu_info(&info);
    return info.background_color;
}

rgb_color Highlight() {
    rgb_color base = Background();
    return make_color(Scale(base.red, 0.72f), Scale(base.green, 0.72f), Scale(base.blue, 0.72f));
}

rgb_color Text() {
    return make_color(0, 0, 0);
}

rgb_color DisabledText() {
    rgb_color base = Background();
    return make_color(Scale(base.red, 0.55f), Scale(base.green, 0.55f), Scale(base.blue, 0.55f));
}

rgb_color Shade() {
    rgb_color base = Background();
    return make_color(Scale(base.red, 0.6f), Scale(base.green, 0.6f), Scale(base.blue, 0.6f));
}

std::string ShortcutText(char key, uint32 modifiers) {
    if (key == 0)
        return {};
    std::string text = "Ctrl+";
    if (modifiers & B_CONTROL_KEY)
        text += "Alt+";
    if (modifiers & B_SHIFT_KEY)
        text += "Shift+";
    if (modifiers & B_OPTION_KEY)
        text += "Super+";
    // The cast is needed because toupper is undefined for the negative values a plain char can
    // hold.
    text += char(std::toupper(static_cast<unsigned char>(key)));
    return text;
}

} // namespace menu_look

bool MenuLevelGeometry::Scrollable() const {
    return menu != nullptr && menu->bounds.Height() + 1 > height;
}

float MenuLevelGeometry::Band() const {
    return Scrollable() ? menu_look::kScrollBand : 0;
}

float MenuLevelGeometry::MaxScroll() const {
    if (!Scrollable())
        return 0;
    // The items' span, less what shows between the bands.
    float items = menu->bounds.Height() + 1;
    // A menu of 500 in a pop-up of 300 shows 300 - 28 = 272 at a time, so it scrolls by at most
    // 228.
    float shown = height - 2 * Band();
    return std::max(0.f, items - shown);
}

BRect MenuLevelGeometry::ItemFrame(int32 index) const {
    if (menu == nullptr || index < 0 || size_t(index) >= menu->items.size())
        return BRect();
    return menu->items[size_t(index)].frame.OffsetByCopy(0, Band() - scroll);
}

BRect MenuLevelGeometry::Content() const {
    if (menu == nullptr)
        return BRect();
    return BRect(0, Band(), menu->bounds.right, height - 1 - Band());
}

int32 MenuLevelGeometry::ItemAt(BPoint where) const {
    // Scrolled items continue underneath the bands, so a point there has to be refused before the
    // lookup.
    if (menu == nullptr || !Content().Contains(where))
        return -1;
    return menu->ItemAt(BPoint(where.x, where.y - Band() + scroll));
}

// Moves no further than needed: an item ending at 300 where the content ends at 285 adds 15 to the
// scroll. An index without an item leaves the scroll as it is.
float MenuLevelGeometry::ScrollToShow(int32 index) const {
    BRect frame = ItemFrame(index);
    BRect content = Content();
    if (!frame.IsValid() || !Scrollable())
        return scroll;
    float next = scroll;
    if (frame.top < content.top)
        next -= content.top - frame.top;
    else if (frame.bottom > content.bottom)
        next += frame.bottom - content.bottom;
    return std::clamp(next, 0.f, MaxScroll());
}
