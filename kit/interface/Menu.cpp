/*
 * Keeps a tree of menu items and submenus and makes the copy of it that pop-up windows show. Items
 * are owned through items_, while menu_ and superitem_ point back up the tree and must be kept in
 * step with it. Locking and enabled state are resolved by following those pointers upwards.
 * Changes to the items end in ItemsChanged, through which a subclass such as a menu bar refreshes
 * itself. Snapshot copies the tree downwards, so a pop-up does not need the live items.
 */
#include <interface/Menu.h>

#include <algorithm>
#include <cstring>

#include <interface/MenuItem.h>
#include <interface/SeparatorItem.h>

#include "MenuSnapshot.h"

BMenu::BMenu(const char* name, menu_layout layout)
    : BMenu(BRect(0, 0, 0, 0), name, B_FOLLOW_NONE, B_WILL_DRAW, layout) {}

BMenu::BMenu(BRect frame, const char* name, uint32 resizingMode, uint32 flags, menu_layout layout)
    : BView(frame, name, resizingMode, flags), layout_(layout) {
    menu_info info;
    get_menu_info(&info);
    BFont font;
    font.SetFamilyAndStyle(info.f_family, info.f_style);
    font.SetSize(info.font_size);
    BView::SetFont(&font, B_FONT_ALL);
}

BMenu::~BMenu() {
    // Items first: their submenus point back at them.
    items_.clear();
}

bool BMenu::AddItem(BMenuItem* item) {
    return AddItem(item, CountItems());
}

bool BMenu::AddItem(BMenuItem* item, int32 index) {
    AssertLocked();
    // All refusals come before the item is touched, so on false it still belongs to the caller. An
    // index equal to the count appends.
    if (item == nullptr || item->menu_ != nullptr || index < 0 || index > CountItems())
        return false;
    item->menu_ = this;
    items_.insert(items_.begin() + index, std::unique_ptr<BMenuItem>(item));
    ItemsChanged();
    return true;
}

bool BMenu::AddItem(BMenu* submenu) {
    // Checked before the item is made, since a submenu that already has an item opening it cannot
    // be given a second one.
    if (submenu == nullptr || submenu->superitem_ != nullptr)
        return false;
    return AddItem(new BMenuItem(submenu));
}

bool BMenu::AddSeparatorItem() {
    return AddItem(new BSeparatorItem());
}

BMenuItem* BMenu::RemoveItem(int32 index) {
    AssertLocked();
    if (index < 0 || index >= CountItems())
        return nullptr;
    // The pointer is released before the slot is erased; otherwise the erase would delete the item
    // that is about to be returned.
    BMenuItem* item = items_[size_t(index)].release();
    items_.erase(items_.begin() + index);
    item->menu_ = nullptr;
    ItemsChanged();
    return item;
}

bool BMenu::RemoveItem(BMenuItem* item) {
    int32 index = IndexOf(item);
    return index >= 0 && RemoveItem(index) != nullptr;
}

bool BMenu::RemoveItems(int32 index, int32 count, bool del) {
    AssertLocked();
    // The whole range is checked first, so a bad range removes nothing rather than a part.
    if (index < 0 || count < 0 || index + count > CountItems())
        return false;
    for (int32 i = 0; i < count; i++) {
        // The index stays the same because each removal moves the next item into its place. With
        // del false the items are no longer owned here, so the caller must already hold their
        // pointers.
        BMenuItem* item = RemoveItem(index);
        if (del)
            delete item;
    }
    return true;
}

BMenuItem* BMenu::ItemAt(int32 index) const {
    if (index < 0 || index >= CountItems())
        return nullptr;
    return items_[size_t(index)].get();
}

BMenu* BMenu::SubmenuAt(int32 index) const {
    BMenuItem* item = ItemAt(index);
    return item != nullptr ? item->Submenu() : nullptr;
}

int32 BMenu::IndexOf(const BMenuItem* item) const {
    for (size_t i = 0; i < items_.size(); i++)
        if (items_[i].get() == item)
            return int32(i);
    return -1;
}

// A null submenu gives -1; without that test it would match the first item that opens no submenu.
int32 BMenu::IndexOf(const BMenu* submenu) const {
    for (size_t i = 0; i < items_.size(); i++)
        if (submenu != nullptr && items_[i]->Submenu() == submenu)
            return int32(i);
    return -1;
}

BMenuItem* BMenu::FindItem(const char* label) const {
    if (label == nullptr)
        return nullptr;
    for (const auto& item : items_) {
        if (std::strcmp(item->Label(), label) == 0)
            return item.get();
        if (item->Submenu() != nullptr)
            if (BMenuItem* found = item->Submenu()->FindItem(label))
                return found;
    }
    return nullptr;
}

BMenuItem* BMenu::FindItem(uint32 command) const {
    for (const auto& item : items_) {
        // An item without a message cannot match, whatever command is asked for, but its submenu
        // is still searched.
        if (item->Message() != nullptr && item->Command() == command)
            return item.get();
        if (item->Submenu() != nullptr)
            if (BMenuItem* found = item->Submenu()->FindItem(command))
                return found;
    }
    return nullptr;
}

BMenuItem* BMenu::FindMarked() const {
    for (const auto& item : items_)
        if (item->IsMarked())
            return item.get();
    return nullptr;
}

void BMenu::SetRadioMode(bool on) {
    AssertLocked();
    radioMode_ = on;
    if (!on)
        return;
    // Keeps the first mark only.
    bool seen = false;
    // The marks are cleared directly in marked_, without a call to ItemsChanged.
    for (const auto& item : items_) {
        if (item->IsMarked()) {
            if (seen)
                item->marked_ = false;
            seen = true;
        }
    }
}

void BMenu::SetEnabled(bool enabled) {
    AssertLocked();
    // A submenu holds no state of its own while an item opens it: the call goes to that item, and
    // IsEnabled reads it back from there. enabled_ counts only for a menu at the top.
    if (superitem_ != nullptr) {
        superitem_->SetEnabled(enabled);
        return;
    }
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    ItemsChanged();
}

bool BMenu::IsEnabled() const {
    return superitem_ != nullptr ? superitem_->IsEnabled() : enabled_;
}

status_t BMenu::SetTargetForItems(BHandler* target) {
    // One failure does not stop the rest: every item is aimed, and the last error is what is
    // returned.
    status_t result = B_OK;
    for (const auto& item : items_) {
        status_t status = item->SetTarget(target);
        if (status != B_OK)
            result = status;
    }
    return result;
}

status_t BMenu::SetTargetForItems(const BMessenger& messenger) {
    for (const auto& item : items_)
        item->SetTarget(messenger);
    return B_OK;
}

BMenu* BMenu::Supermenu() const {
    return superitem_ != nullptr ? superitem_->Menu() : nullptr;
}

const BMenu* BMenu::TopMenu() const {
    const BMenu* menu = this;
    while (menu->Supermenu() != nullptr)
        menu = menu->Supermenu();
    return menu;
}

// The check is made on the topmost menu because a submenu is not itself in a window. It names
// BView's version, as AssertLocked of BMenu would call itself without end.
void BMenu::AssertLocked(BLooper::CallSite call) const {
    TopMenu()->BView::AssertLocked(call);
}

void BMenu::SetFont(const BFont* font, uint32 mask) {
    AssertLocked();
    BView::SetFont(font, mask);
    ItemsChanged();
}

// Recurses through the submenus, so the result holds the whole tree below this menu. Labels,
// states and shortcuts are taken as they are at this moment; later changes to the items do not
// reach it.
std::unique_ptr<MenuSnapshot> BMenu::Snapshot() const {
    auto snapshot = std::make_unique<MenuSnapshot>();
    GetFont(&snapshot->font);
    snapshot->items.reserve(items_.size());
    for (const auto& item : items_) {
        MenuSnapshotItem& copy = snapshot->items.emplace_back();
        copy.label = item->Label();
        copy.separator = item->IsSeparator();
        // A separator is copied as disabled whatever its own state.
        copy.enabled = !copy.separator && item->IsEnabled();
        copy.marked = item->IsMarked();
        copy.key = item->shortcut_;
        copy.modifiers = item->modifiers_;
        if (copy.key != 0)
            copy.shortcut = menu_look::ShortcutText(copy.key, copy.modifiers);
        copy.invocable = item->Message() != nullptr;
        if (item->Submenu() != nullptr)
            copy.submenu = item->Submenu()->Snapshot();
    }
    // A row gets no layout here, since a menu bar works out the places of its titles itself.
    if (layout_ == B_ITEMS_IN_COLUMN)
        snapshot->LayOutColumn();
    return snapshot;
}
