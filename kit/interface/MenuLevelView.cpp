/*
 * Paints the column of items of one pop-up from a menu snapshot. SetMenu installs a menu and
 * clears scroll and highlight, SetState moves them, and both only invalidate the view, leaving the
 * painting to Draw. Item positions come from MenuLevelGeometry, the same arithmetic with which
 * MenuTracker finds the item under the pointer.
 */
#include "MenuLevelView.h"

#include <cmath>

using namespace menu_look;

MenuLevelView::MenuLevelView(BRect frame) : BView(frame, "menu items", B_FOLLOW_ALL, B_WILL_DRAW) {}

MenuLevelView::~MenuLevelView() = default;

// Only the pointer is kept, so the snapshot must live until another SetMenu replaces it. With
// null, Draw paints nothing and the view colour alone shows. height is the pop-up's, and decides
// whether the menu scrolls.
void MenuLevelView::SetMenu(const MenuSnapshot* menu, float height) {
    geometry_.menu = menu;
    geometry_.height = height;
    geometry_.scroll = 0;
    selected_ = -1;
    if (menu != nullptr)
        SetFont(&menu->font);
    SetViewColor(Background());
    Invalidate();
}

void MenuLevelView::SetState(int32 selected, float scroll) {
    if (selected == selected_ && scroll == geometry_.scroll)
        return;
    selected_ = selected;
    geometry_.scroll = scroll;
    Invalidate();
}

void MenuLevelView::Draw(BRect) {
    const MenuSnapshot* menu = geometry_.menu;
    if (menu == nullptr)
        return;
    BRect bounds = Bounds();
    SetHighColor(Background());
    FillRect(bounds);
    for (int32 i = 0; i < int32(menu->items.size()); i++)
        DrawItem(i);
    // The bands go over the items, because an item half scrolled out is drawn whole and would
    // otherwise show under the arrows. The frame line comes last so that neither covers it.
    DrawBands();
    SetHighColor(Shade());
    SetPenSize(kBorder);
    StrokeRect(bounds);
}

void MenuLevelView::DrawItem(int32 index) {
    const MenuSnapshotItem& item = geometry_.menu->items[size_t(index)];
    BRect frame = geometry_.ItemFrame(index);
    BRect content = geometry_.Content();
    if (!frame.Intersects(content))
        return;
    if (item.separator) {
        float y = std::floor((frame.top + frame.bottom) / 2);
        SetHighColor(Shade());
        SetPenSize(1);
        StrokeLine(BPoint(frame.left + 4, y), BPoint(frame.right - 4, y));
        return;
    }
    bool highlighted = index == selected_ && item.enabled;
    if (highlighted) {
        SetHighColor(Highlight());
        FillRect(frame);
    }
    font_height fh;
    GetFontHeight(&fh);
    float baseline = frame.top + kItemPadding + std::ceil(fh.ascent);
    rgb_color ink = item.enabled ? Text() : DisabledText();
    SetHighColor(ink);
    if (item.marked) {
        // A check mark, drawn so that it needs no glyph.
        float mid = std::floor((frame.top + frame.bottom) / 2);
        // The mark spans 4 to 14 from the item's left edge, inside the 18 of kMarkWidth, where the
        // label starts.
        float x = frame.left + 4;
        SetPenSize(2);
        StrokeLine(BPoint(x, mid), BPoint(x + 3, mid + 3));
        StrokeLine(BPoint(x + 3, mid + 3), BPoint(x + 10, mid - 4));
        SetPenSize(1);
    }
    DrawString(item.label.c_str(), BPoint(frame.left + kMarkWidth, baseline));
    float right = frame.right - kRightMargin;
    if (item.submenu != nullptr) {
        float mid = std::floor((frame.top + frame.bottom) / 2);
        BPoint arrow[3] = {BPoint(right - 5, mid - 4), BPoint(right, mid),
                           BPoint(right - 5, mid + 4)};
        FillPolygon(arrow, 3);
        // Moves the right edge in past the arrow, so that a shortcut on the same item ends before
        // it.
        right -= kArrowWidth;
    }
    if (!item.shortcut.empty()) {
        float width = StringWidth(item.shortcut.c_str());
        // A disabled item keeps the ink set above. On a highlighted item the shade would hardly
        // show: from a background value of 216 the shade is 129 and the highlight 155.
        if (item.enabled)
            SetHighColor(highlighted ? Text() : Shade());
        DrawString(item.shortcut.c_str(), BPoint(right - width, baseline));
    }
}

void MenuLevelView::DrawBands() {
    if (!geometry_.Scrollable())
        return;
    BRect bounds = Bounds();
    float band = geometry_.Band();
    // In a pop-up 300 high with bands of 14, these cover 0 to 13 and 286 to 299, which leaves
    // exactly the 14 to 285 of Content.
    BRect top(bounds.left, bounds.top, bounds.right, bounds.top + band - 1);
    BRect bottom(bounds.left, bounds.bottom - band + 1, bounds.right, bounds.bottom);
    SetHighColor(Background());
    FillRect(top);
    FillRect(bottom);
    float mid = std::floor((bounds.left + bounds.right) / 2);
    // An arrow is dark only while there is something left to scroll to on its side.
    SetHighColor(geometry_.scroll > 0 ? Text() : DisabledText());
    BPoint up[3] = {BPoint(mid - 5, top.bottom - 3), BPoint(mid, top.top + 3),
                    BPoint(mid + 5, top.bottom - 3)};
    FillPolygon(up, 3);
    SetHighColor(geometry_.scroll < geometry_.MaxScroll() ? Text() : DisabledText());
    BPoint down[3] = {BPoint(mid - 5, bottom.top + 3), BPoint(mid, bottom.bottom - 3),
                      BPoint(mid + 5, bottom.top + 3)};
    FillPolygon(down, 3);
}
