/*
 * Builds the pop-up windows and turns the mouse and key events that reach them into calls on the
 * session's tracker. DispatchMessage() catches input before normal handling, RouteInput() repacks
 * it as a kInput message, and the window that owns the tracker acts on it in MessageReceived(); a
 * window without one posts it to root_. Which of tracker_ and root_ was filled in after
 * construction therefore decides how a window treats input, kClose and a quit. Both are set before
 * Show(), after which the window's own thread may use them.
 */
#include "MenuWindow.h"

#include <app/Message.h>

#include "DisplayProtocol.h"
#include "MenuLevelView.h"
#include "MenuTracker.h"

namespace {

constexpr uint32 kPopUpFlags = B_NOT_MOVABLE | B_NOT_CLOSABLE | B_NOT_ZOOMABLE | B_NOT_MINIMIZABLE |
                               B_NOT_RESIZABLE | B_WILL_ACCEPT_FIRST_CLICK;

// These events need a place on the screen, which RouteInput() adds; keys go on without one.
bool IsMouse(uint32 what) {
    return what == B_MOUSE_DOWN || what == B_MOUSE_UP || what == B_MOUSE_MOVED ||
           what == B_MOUSE_WHEEL_CHANGED;
}

} // namespace

BRect menu_screen_frame() {
    return display_link().ScreenFrame();
}

MenuWindow::MenuWindow(BRect frame, const char* title, std::shared_ptr<const MenuBarSnapshot> bar,
                       const MenuSnapshot* menu, int32 level)
    : BWindow(frame, title, B_NO_BORDER_WINDOW_LOOK, B_FLOATING_ALL_WINDOW_FEEL, kPopUpFlags),
      bar_(std::move(bar)), level_(level) {
    view_ = new MenuLevelView(Bounds());
    AddChild(view_);
    // Height() is one less than the number of pixel rows: a frame from y 20 to 119 has Height() 99
    // and shows 100 rows.
    view_->SetMenu(menu, frame.Height() + 1);
}

MenuWindow::~MenuWindow() = default;

// A title out of range or without a submenu gives an invalid messenger and opens no window. The
// bar itself must not be null.
BMessenger MenuWindow::OpenSession(std::shared_ptr<const MenuBarSnapshot> bar, int32 title,
                                   const BMessenger& barMessenger, int32 session) {
    if (title < 0 || size_t(title) >= bar->menus.items.size() ||
        bar->menus.items[size_t(title)].submenu == nullptr)
        return BMessenger();
    const MenuSnapshotItem& item = bar->menus.items[size_t(title)];
    BRect frame = MenuTracker::PlaceTitleMenu(*bar, title);
    // The submenu goes in as a raw pointer; the window's own reference to the snapshot keeps it
    // alive while it is shown.
    auto* window = new MenuWindow(frame, item.label.c_str(), bar, item.submenu.get(), 0);
    window->tracker_ = std::make_unique<MenuTracker>(window, bar, title, barMessenger, session);
    // Taken before Show(), because the shown window runs on its own thread and may quit and delete
    // itself; the pointer is not used after that.
    BMessenger messenger(window);
    window->Show();
    return messenger;
}

BMessenger MenuWindow::OpenLevel(std::shared_ptr<const MenuBarSnapshot> bar,
                                 const MenuSnapshot* menu, BRect frame, const BMessenger& root,
                                 int32 level, const char* title) {
    auto* window = new MenuWindow(frame, title, std::move(bar), menu, level);
    window->root_ = root;
    BMessenger messenger(window);
    window->Show();
    return messenger;
}

// Reuses the open window for another menu. bar_ does not change, so it keeps the new menu alive
// only if that menu belongs to the same snapshot.
void MenuWindow::ShowMenu(const MenuSnapshot* menu, BRect frame, const char* title) {
    MoveTo(frame.LeftTop());
    ResizeTo(frame.Width(), frame.Height());
    SetTitle(title);
    view_->SetMenu(menu, frame.Height() + 1);
}

void MenuWindow::SetLevelState(int32 selected, float scroll) {
    view_->SetState(selected, scroll);
}

// Input is taken here whatever handler it was meant for, so the views do not get it by the usual
// path. Key releases are dropped.
void MenuWindow::DispatchMessage(BMessage* message, BHandler* handler) {
    switch (message->what) {
    case B_MOUSE_DOWN:
    case B_MOUSE_UP:
    case B_MOUSE_MOVED:
    case B_MOUSE_WHEEL_CHANGED:
    case B_KEY_DOWN:
        RouteInput(message);
        return;
    case B_KEY_UP:
        return;
    default:
        BWindow::DispatchMessage(message, handler);
        return;
    }
}

void MenuWindow::RouteInput(BMessage* message) {
    BMessage event(*message);
    event.what = menu_message::kInput;
    // The original code moves to "event" because what now says kInput; the copy still carries the
    // other fields, such as those of a key.
    event.AddInt32("event", int32(message->what));
    if (IsMouse(message->what)) {
        // A pointer that leaves the window without a grab says nothing about where it went.
        if (message->GetBool("exited", false))
            return;
        BPoint where;
        if (message->FindPoint("where", &where) != B_OK)
            return;
        event.AddInt32("menu_level", level_);
        // Screen coordinates let the tracker compare points from different pop-ups: (12, 5) in a
        // window at (300, 40) becomes (312, 45).
        event.AddPoint("screen_where", where + Frame().LeftTop());
    }
    // The first pop-up handles its own event at once, while the others post theirs, so the tracker
    // runs on the first pop-up's thread.
    if (tracker_ != nullptr)
        MessageReceived(&event);
    else
        root_.SendMessage(&event);
}

void MenuWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case menu_message::kClose:
        // Keeps QuitRequested() from reporting a close that was asked for by message as one from
        // outside.
        closing_ = true;
        // A running session ends through the tracker, which tells the bar. Otherwise the window
        // quits, and since Quit() deletes it, no member may be touched afterwards.
        if (tracker_ != nullptr && !tracker_->Finished())
            tracker_->Dismiss();
        else
            Quit();
        return;
    case menu_message::kLevelState: {
        // A message without these fields means no scroll and no highlighted item (-1).
        float scroll = 0;
        message->FindFloat("scroll", &scroll);
        view_->SetState(message->GetInt32("selected", -1), scroll);
        return;
    }
    case menu_message::kInput: {
        if (tracker_ == nullptr)
            return;
        uint32 what = uint32(message->GetInt32("event", 0));
        BPoint screen;
        // A press, release or move without a screen point is ignored.
        bool located = message->FindPoint("screen_where", &screen) == B_OK;
        switch (what) {
        case B_MOUSE_DOWN:
            if (located)
                tracker_->MouseDown(screen);
            break;
        case B_MOUSE_UP:
            if (located)
                tracker_->MouseUp(screen);
            break;
        case B_MOUSE_MOVED:
            if (located)
                tracker_->MouseMoved(screen);
            break;
        case B_MOUSE_WHEEL_CHANGED: {
            float delta = 0;
            message->FindFloat("delta_y", &delta);
            tracker_->Wheel(screen, delta);
            break;
        }
        case B_KEY_DOWN:
            tracker_->KeyDown(message);
            break;
        case B_QUIT_REQUESTED:
            // A submenu's pop-up was closed from outside: the whole session goes.
            tracker_->Dismiss();
            break;
        default:
            break;
        }
        return;
    }
    default:
        BWindow::MessageReceived(message);
        return;
    }
}

// The window agrees to close in each case. The first pop-up ends its session before that; a
// submenu's pop-up tells the first one, unless kClose started this.
bool MenuWindow::QuitRequested() {
    if (tracker_ != nullptr) {
        if (!tracker_->Finished())
            tracker_->Dismiss();
    } else if (!closing_) {
        BMessage closed(menu_message::kInput);
        closed.AddInt32("event", int32(B_QUIT_REQUESTED));
        root_.SendMessage(&closed);
    }
    return true;
}
