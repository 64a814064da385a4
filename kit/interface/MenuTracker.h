// One menu session, from the click on a bar title to the choice or the dismissal, run by the
// session's first pop-up on its thread.
//
// The mouse: moving highlights the item under the pointer and opens its submenu, moving onto
// another bar title opens that title's menu, releasing on an item chooses it, a press outside
// the menus and the bar (or on the open title) closes them. Releasing where the menu was opened
// leaves it open. The keyboard: up and down move the highlight, right opens a submenu (or the
// next title's menu), left closes one (or opens the previous title's), Enter chooses, Escape
// closes one level, a letter moves to the next item that begins with it, and a Command key
// closes the menus and goes to the bar's shortcuts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <app/Messenger.h>

#include "MenuSnapshot.h"

class BMessage;
class MenuWindow;

class MenuTracker {
public:
    MenuTracker(MenuWindow* root, std::shared_ptr<const MenuBarSnapshot> bar, int32 title,
                const BMessenger& barMessenger, int32 session);
    ~MenuTracker();

    // Where the first pop-up goes for the title: below it, on the screen.
    static BRect PlaceTitleMenu(const MenuBarSnapshot& bar, int32 title);

    // A mouse event at a point of the screen, or a key.
    void MouseDown(BPoint screen);
    void MouseUp(BPoint screen);
    void MouseMoved(BPoint screen);
    void Wheel(BPoint screen, float delta);
    void KeyDown(BMessage* message);

    // Closes the menus without a choice and tells the bar.
    void Dismiss();
    bool Finished() const { return finished_; }

private:
    struct Level {
        const MenuSnapshot* menu;
        BRect frame; // screen coordinates
        MenuLevelGeometry geometry;
        int32 selected = -1;
        BMessenger window; // not for level 0, which is the first pop-up itself
    };

    // A key as the menus read it: what it typed, and the key that stands for it.
    struct MenuKey {
        std::string bytes;
        int32 raw = 0;
        uint32 code = 0; // the byte typed, or the raw character for a key that typed more or less
        uint32 modifiers = 0;
    };

    int32 LevelAt(BPoint screen) const;
    int32 TitleAt(BPoint screen) const;
    bool TitleEnabled(int32 title) const;
    const MenuSnapshotItem* Item(int32 level, int32 index) const;

    void Select(int32 level, int32 index);
    void Scroll(int32 level, float scroll);
    void Publish(int32 level);
    void OpenSubmenu(int32 level, int32 index);
    void CloseFrom(int32 level);
    void SwitchTitle(int32 title);
    void StepTitle(int32 direction);
    void Move(int32 direction);
    void Choose(int32 level, int32 index);
    // The pointer: MouseMoved goes through these, off the menus or over one.
    void PointerOffMenus(BPoint screen);
    // Near the top or bottom edge of a menu that scrolls, the menu scrolls a line.
    void ScrollNearEdge(int32 level, float y);
    // Highlights the item under the pointer and opens its submenu.
    void HighlightAt(int32 level, BPoint local);
    // The keyboard: KeyDown hands each key to one of these.
    static MenuKey ReadKey(const BMessage& message);
    // A Command key closes the menus and goes to the bar's shortcuts.
    void GoToShortcuts(const MenuKey& key);
    const MenuSnapshotItem* Highlighted() const;
    // Home and End: the first or the last item that can be chosen.
    void MoveFromEnd(int32 direction);
    // Opens the highlighted item's submenu, or else the next title's menu.
    void StepIn();
    // Closes the active submenu, or else opens the previous title's menu.
    void StepOut();
    void EnterSubmenu();
    void ChooseHighlighted();
    // A character moves to the next item that begins with it.
    void TypeAhead(const std::string& typed);
    void Finish();
    BRect Place(BRect wanted, float overlapLeft) const;

    MenuWindow* root_;
    std::shared_ptr<const MenuBarSnapshot> bar_;
    int32 title_;
    BMessenger barMessenger_;
    int32 session_;
    std::vector<Level> levels_;
    int32 active_ = 0; // the level the keys act on
    bool finished_ = false;
};
