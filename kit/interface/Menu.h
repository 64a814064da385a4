// A list of menu items, laid out in a column (a pop-up menu or submenu) or in a row (a menu
// bar). A menu owns its items, and an item owns its submenu.
//
// A menu that is not a menu bar is never put into a window itself: when it opens, a pop-up
// window of its own shows a copy of it (see BMenuBar). It is a view so that it carries a font,
// the one its items are drawn in (the desktop's menu font unless SetFont gives another).
#pragma once

#include <memory>
#include <vector>

#include <interface/View.h>

class BMenuItem;
struct MenuSnapshot;

enum menu_layout { B_ITEMS_IN_ROW = 0, B_ITEMS_IN_COLUMN, B_ITEMS_IN_MATRIX };

class BMenu : public BView {
public:
    explicit BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
    ~BMenu() override;

    // Adding hands the item to the menu; false (and the caller keeps it) for a null item or
    // one that is in a menu already.
    bool AddItem(BMenuItem* item);
    bool AddItem(BMenuItem* item, int32 index);
    // Adds an item that opens the submenu.
    bool AddItem(BMenu* submenu);
    bool AddSeparatorItem();
    // Removing hands the item back to the caller, who deletes it.
    bool RemoveItem(BMenuItem* item);
    BMenuItem* RemoveItem(int32 index);
    // Removes count items from index on, deleting them when del is true.
    bool RemoveItems(int32 index, int32 count, bool del = false);

    int32 CountItems() const { return int32(items_.size()); }
    BMenuItem* ItemAt(int32 index) const;
    BMenu* SubmenuAt(int32 index) const;
    int32 IndexOf(const BMenuItem* item) const;
    int32 IndexOf(const BMenu* submenu) const;
    // The first item with the label or the command, here or in a submenu, depth first.
    BMenuItem* FindItem(const char* label) const;
    BMenuItem* FindItem(uint32 command) const;
    // The first marked item of this menu.
    BMenuItem* FindMarked() const;

    // In radio mode at most one item is marked, and choosing an item marks it.
    void SetRadioMode(bool on);
    bool IsRadioMode() const { return radioMode_; }

    // A submenu's state is that of the item that opens it.
    void SetEnabled(bool enabled);
    bool IsEnabled() const;

    // Aims every item of this menu (not of its submenus) at the target.
    status_t SetTargetForItems(BHandler* target);
    status_t SetTargetForItems(const BMessenger& messenger);

    // The item that opens this menu, and the menu that holds that item.
    BMenuItem* Superitem() const { return superitem_; }
    BMenu* Supermenu() const;
    menu_layout Layout() const { return layout_; }

    void SetFont(const BFont* font, uint32 mask = B_FONT_ALL) override;

    // A copy of the menu and everything below it, for a pop-up window to show.
    std::unique_ptr<MenuSnapshot> Snapshot() const;

protected:
    // For menu bars, which are views in a window.
    BMenu(BRect frame, const char* name, uint32 resizingMode, uint32 flags, menu_layout layout);
    // Called when an item is added, removed or changes how it looks.
    virtual void ItemsChanged() {}
    // A menu, and every menu below it, belongs to the window of the bar at its top.
    void AssertLocked(BLooper::CallSite call = {}) const;

private:
    friend class BMenuItem;

    // The menu at the top of this one's chain of supermenus: a bar in a window, or a menu
    // being built.
    const BMenu* TopMenu() const;

    std::vector<std::unique_ptr<BMenuItem>> items_;
    BMenuItem* superitem_ = nullptr;
    menu_layout layout_;
    bool radioMode_ = false;
    bool enabled_ = true;
};
