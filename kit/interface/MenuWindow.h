// A pop-up menu: a borderless window of its own, with its own looper, that shows one open menu
// and takes the mouse and the keyboard while it is open.
//
// The first pop-up of a session (the menu of a bar title) tracks the whole session: which
// menu is open, the highlighted items, the submenus' pop-ups, and the outcome, which it sends
// to the bar. A submenu's pop-up only draws; it hands every key and mouse event to the first
// pop-up. Everything between the bar, the first pop-up and the others goes by posted message.
#pragma once

#include <memory>

#include <app/Messenger.h>
#include <interface/Window.h>

#include "MenuSnapshot.h"

class MenuLevelView;
class MenuTracker;

// Messages between a bar and its pop-ups.
namespace menu_message {
// To the bar. Each carries "session" (int32), the number the bar gave the session.
constexpr uint32 kInvoke = FourCC("_MIV");   // "path": int32 values, title first; "label"
constexpr uint32 kEnded = FourCC("_MEN");    // closed without a choice
constexpr uint32 kTitle = FourCC("_MTI");    // "title": int32, the title now open
constexpr uint32 kShortcut = FourCC("_MSC"); // closed by a Command key: "key", "modifiers"
// To a pop-up.
constexpr uint32 kClose = FourCC("_MCL");
constexpr uint32 kLevelState = FourCC("_MLS"); // "selected": int32; "scroll": float
// To the first pop-up: a mouse or key event that reached another window of the session, with
// "menu_level" (int32; -1 for the bar) and "screen_where" (point) added to mouse events.
constexpr uint32 kInput = FourCC("_MIN");
} // namespace menu_message

class MenuWindow : public BWindow {
public:
    // Opens the menu of the bar's title below it and tracks the session.
    static BMessenger OpenSession(std::shared_ptr<const MenuBarSnapshot> bar, int32 title,
                                  const BMessenger& barMessenger, int32 session);
    // Opens a submenu's pop-up at frame (screen coordinates), reporting to root; it is titled
    // with the label of the item that opens it.
    static BMessenger OpenLevel(std::shared_ptr<const MenuBarSnapshot> bar,
                                const MenuSnapshot* menu, BRect frame, const BMessenger& root,
                                int32 level, const char* title);
    ~MenuWindow() override;

    void DispatchMessage(BMessage* message, BHandler* handler) override;
    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;

    // For the tracker, on this window's thread.
    void ShowMenu(const MenuSnapshot* menu, BRect frame, const char* title);
    void SetLevelState(int32 selected, float scroll);
    MenuLevelView* LevelView() const { return view_; }

private:
    MenuWindow(BRect frame, const char* title, std::shared_ptr<const MenuBarSnapshot> bar,
               const MenuSnapshot* menu, int32 level);
    // A mouse or key event of this window, for the tracker.
    void RouteInput(BMessage* message);

    std::shared_ptr<const MenuBarSnapshot> bar_;
    MenuLevelView* view_ = nullptr; // owned by the window's view tree
    int32 level_;
    std::unique_ptr<MenuTracker> tracker_; // the first pop-up's
    BMessenger root_;                      // the others'
    bool closing_ = false;
};

// The screen the menus must stay on, in screen coordinates.
BRect menu_screen_frame();
