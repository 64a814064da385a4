// What a pop-up menu shows: a copy of a menu and its submenus, taken on the owning window's
// thread when the menu opens, laid out once and never changed afterwards, so that the pop-up
// windows can read it on their own threads without touching the window's menus.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <interface/Font.h>
#include <interface/GraphicsDefs.h>
#include <interface/Rect.h>

struct MenuSnapshot;

struct MenuSnapshotItem {
    std::string label;
    std::string shortcut; // as shown, "Ctrl+Alt+T"
    char key = 0;
    uint32 modifiers = 0;
    bool separator = false;
    bool enabled = true; // the item and every menu above it
    bool marked = false;
    bool invocable = false; // has a message of its own
    std::unique_ptr<MenuSnapshot> submenu;
    BRect frame; // in the pop-up's coordinates, set by LayOutColumn
};

struct MenuSnapshot {
    BFont font;
    std::vector<MenuSnapshotItem> items;
    BRect bounds; // the whole pop-up, from (0, 0)

    // Sizes every item for a column pop-up, and the pop-up's bounds.
    void LayOutColumn();
    // The item under a point of the pop-up, or -1.
    int32 ItemAt(BPoint where) const;
    // Whether the user may stop on the item: not a separator, and enabled.
    bool Selectable(int32 index) const;
};

// A menu bar at the moment one of its menus opens: its titles (items with submenus) and where
// they are on the screen.
struct MenuBarSnapshot {
    MenuSnapshot menus;
    std::vector<BRect> titles; // screen coordinates, one per item
    BRect bar;                 // screen coordinates
};

// A pop-up's view of its menu: taller than the screen allows, the items scroll between two
// bands with arrows. Coordinates are the pop-up's.
struct MenuLevelGeometry {
    const MenuSnapshot* menu = nullptr;
    float height = 0; // of the pop-up, which may be less than the menu's
    float scroll = 0; // how far the items are moved up

    bool Scrollable() const;
    float Band() const; // the height of each arrow band, 0 when not scrollable
    float MaxScroll() const;
    // Where an item is in the pop-up (it may lie outside the visible part).
    BRect ItemFrame(int32 index) const;
    // The visible part between the bands.
    BRect Content() const;
    // The item under a point, or -1 (also over the bands).
    int32 ItemAt(BPoint where) const;
    // The scroll that brings the item fully into view.
    float ScrollToShow(int32 index) const;
};

// How menus look, shared by the bar and the pop-ups.
namespace menu_look {
constexpr float kBorder = 1;       // the pop-up's frame line
constexpr float kItemPadding = 3;  // above and below a label
constexpr float kMarkWidth = 18;   // room for the check mark, left of the labels
constexpr float kRightMargin = 10; // after the label, the shortcut or the arrow
constexpr float kShortcutGap = 24; // between a label and its shortcut
constexpr float kArrowWidth = 12;  // the submenu triangle
constexpr float kSeparatorHeight = 9;
constexpr float kTitlePadding = 8; // left and right of a bar title
constexpr float kBarPadding = 3;   // above and below the bar's titles
constexpr float kScrollBand = 14;  // the arrow bands of a pop-up taller than the screen

rgb_color Background();
rgb_color Highlight();
rgb_color Text();
rgb_color DisabledText();
rgb_color Shade(); // lines: the frame and the separators

// "Ctrl+K" for Command+K: the Command key is Ctrl, the Control key Alt, the Option key Super.
std::string ShortcutText(char key, uint32 modifiers);
} // namespace menu_look
