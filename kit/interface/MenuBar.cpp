/*
 * Shows a row of menu titles and runs the menu session that opens from them. Opening sends a
 * snapshot of the menus and the titles' screen frames to a menu window, which then answers with
 * messages: another title, an item chosen, a shortcut or the end. The bar keeps the session's
 * number, its messenger and the open title, and accepts answers of the current session alone. A
 * choice comes back as a path of indexes, which is looked up again in the live menus before
 * anything is invoked. Shortcuts are searched in those same live menus.
 */
#include <interface/MenuBar.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

#include <interface/MenuItem.h>
#include <interface/Window.h>

#include "MenuSnapshot.h"
#include "MenuWindow.h"

using namespace menu_look;

namespace {

// The modifiers that tell shortcuts apart. Caps Lock, Num Lock and Scroll Lock are masked out, so
// a shortcut works while they are on.
constexpr uint32 kShortcutModifiers = B_COMMAND_KEY | B_SHIFT_KEY | B_CONTROL_KEY | B_OPTION_KEY;
// Room before the first title.
constexpr float kBarIndent = 2;

uint32 LowerKey(uint32 key) {
    // Letters are compared without case; keys from 0x80 up are left alone, as tolower is not meant
    // for them here.
    return key < 0x80 ? uint32(std::tolower(int(key))) : key;
}

// The item whose shortcut is the key with the modifiers, depth first in menu order.
BMenuItem* FindShortcut(const BMenu* menu, uint32 key, uint32 modifiers) {
    for (int32 i = 0; i < menu->CountItems(); i++) {
        BMenuItem* item = menu->ItemAt(i);
        uint32 itemModifiers = 0;
        char shortcut = item->Shortcut(&itemModifiers);
        // Command is taken as part of every shortcut: an item with Shift alone (0x01) becomes 0x03
        // and matches Command and Shift held together. The cast to uint8 keeps a char with its
        // high bit set from turning into a huge key.
        if (shortcut != 0 && LowerKey(uint8(shortcut)) == key &&
            ((itemModifiers | B_COMMAND_KEY) & kShortcutModifiers) == modifiers)
            return item;
        if (item->Submenu() != nullptr)
            if (BMenuItem* found = FindShortcut(item->Submenu(), key, modifiers))
                return found;
    }
    return nullptr;
}

} // namespace

BMenuBar::BMenuBar(BRect frame, const char* name, uint32 resizingMode, menu_layout layout,
                   bool resizeToFit)
    : BMenu(frame, name, resizingMode, B_WILL_DRAW | B_FRAME_EVENTS, layout),
      resizeToFit_(resizeToFit) {}

BMenuBar::~BMenuBar() {
    CloseSession();
}

void BMenuBar::AttachedToWindow() {
    BWindow* window = Window();
    // The first bar attached becomes the window's key menu bar; later ones leave it in place.
    if (window->KeyMenuBar() == nullptr)
        window->SetKeyMenuBar(this);
    SetViewColor(Background());
    LayOutTitles();
    if (resizeToFit_) {
        float width = Parent() != nullptr ? Parent()->Bounds().Width() : window->Bounds().Width();
        // One is taken off because a view of height h covers h + 1 pixels.
        ResizeTo(width, PreferredHeight() - 1);
    }
}

void BMenuBar::DetachedFromWindow() {
    CloseSession();
}

float BMenuBar::PreferredHeight() const {
    font_height height;
    GetFontHeight(&height);
    return std::ceil(height.ascent + height.descent + height.leading) + 2 * kBarPadding + 1;
}

// Titles lie side by side without gaps: from x = 2, a title 40 wide covers 2 to 41 and the next
// starts at 42. The bottoms are left at 0, for TitleFrame to fill in from the bar's present
// height.
void BMenuBar::LayOutTitles() {
    titles_.clear();
    float x = kBarIndent;
    for (int32 i = 0; i < CountItems(); i++) {
        float width = std::ceil(StringWidth(ItemAt(i)->Label())) + 2 * kTitlePadding;
        titles_.push_back(BRect(x, 0, x + width - 1, 0));
        x += width;
    }
}

BRect BMenuBar::TitleFrame(int32 index) const {
    if (index < 0 || size_t(index) >= titles_.size())
        return BRect();
    BRect frame = titles_[size_t(index)];
    // Stops one short of the bar's height, which keeps the highlight off the line drawn along the
    // bottom edge.
    frame.bottom = std::max(0.f, Bounds().Height() - 1);
    return frame;
}

int32 BMenuBar::TitleAt(BPoint where) const {
    for (int32 i = 0; i < int32(titles_.size()); i++)
        if (TitleFrame(i).Contains(where))
            return i;
    return -1;
}

void BMenuBar::ItemsChanged() {
    LayOutTitles();
    Invalidate();
}

void BMenuBar::Draw(BRect) {
    BRect bounds = Bounds();
    SetHighColor(Background());
    FillRect(bounds);
    font_height fh;
    GetFontHeight(&fh);
    float baseline = kBarPadding + std::ceil(fh.ascent);
    for (int32 i = 0; i < CountItems(); i++) {
        BMenuItem* item = ItemAt(i);
        BRect frame = TitleFrame(i);
        if (i == openTitle_) {
            SetHighColor(Highlight());
            FillRect(frame);
        }
        SetHighColor(item->IsEnabled() ? Text() : DisabledText());
        DrawString(item->Label(), BPoint(frame.left + kTitlePadding, baseline));
    }
    SetHighColor(Shade());
    SetPenSize(1);
    StrokeLine(BPoint(bounds.left, bounds.bottom), BPoint(bounds.right, bounds.bottom));
}

void BMenuBar::MouseDown(BPoint where) {
    if (sessionOpen_) {
        // Without a pointer grab the press reaches the bar: it is the open session's.
        BMessage event(menu_message::kInput);
        event.AddInt32("event", int32(B_MOUSE_DOWN));
        event.AddInt32("menu_level", -1);
        // Sent in screen coordinates, the same ones the snapshot's title frames use, because the
        // session does not share the bar's coordinate system.
        event.AddPoint("screen_where", ConvertToScreen(where));
        sessionWindow_.SendMessage(&event);
        return;
    }
    int32 title = TitleAt(where);
    if (title >= 0)
        OpenMenu(title);
}

void BMenuBar::MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) {
    if (!sessionOpen_) {
        BMenu::MouseMoved(where, transit, dragMessage);
        return;
    }
    BMessage event(menu_message::kInput);
    event.AddInt32("event", int32(B_MOUSE_MOVED));
    event.AddInt32("menu_level", -1);
    event.AddPoint("screen_where", ConvertToScreen(where));
    sessionWindow_.SendMessage(&event);
}

bool BMenuBar::OpenMenu(int32 index) {
    AssertLocked();
    BWindow* window = Window();
    if (sessionOpen_ || window == nullptr)
        return false;
    // An index out of range gives a null item and is refused below, before the window is told that
    // menus are beginning.
    BMenuItem* item = ItemAt(index);
    if (item == nullptr || item->Submenu() == nullptr || !item->IsEnabled())
        return false;
    window->MenusBeginning();
    // The window may have changed the menus; the title must still be there to open.
    item = ItemAt(index);
    if (item == nullptr || item->Submenu() == nullptr || !item->IsEnabled())
        return false;

    auto bar = std::make_shared<MenuBarSnapshot>();
    // Taken after MenusBeginning, so the copy shows what the window has just changed in its menus.
    bar->menus = std::move(*Snapshot());
    for (int32 i = 0; i < CountItems(); i++)
        bar->titles.push_back(ConvertToScreen(TitleFrame(i)));
    bar->bar = ConvertToScreen(Bounds());
    // A fresh number for each session lets MessageReceived tell late answers of an earlier one
    // from those of this one.
    session_++;
    sessionWindow_ = MenuWindow::OpenSession(bar, index, BMessenger(this, window), session_);
    if (!sessionWindow_.IsValid()) {
        window->MenusEnded();
        return false;
    }
    sessionOpen_ = true;
    openTitle_ = index;
    Invalidate();
    return true;
}

void BMenuBar::MessageReceived(BMessage* message) {
    // Sorts out the session's messages first, so that everything else reaches BMenu whether or not
    // a session is open.
    switch (message->what) {
    case menu_message::kInvoke:
    case menu_message::kEnded:
    case menu_message::kTitle:
    case menu_message::kShortcut:
        break;
    default:
        BMenu::MessageReceived(message);
        return;
    }
    // What an earlier session says comes too late to matter.
    if (!sessionOpen_ || message->GetInt32("session", -1) != session_)
        return;
    switch (message->what) {
    case menu_message::kInvoke:
        // The session is closed before the item is invoked, so whatever the invocation sets off
        // finds the bar at rest and the window already told that the menus have ended.
        SessionEnded();
        InvokePath(message);
        break;
    case menu_message::kEnded:
        SessionEnded();
        break;
    case menu_message::kTitle:
        openTitle_ = message->GetInt32("title", -1);
        Invalidate();
        break;
    case menu_message::kShortcut:
        // This clears sessionOpen_, so InvokeShortcut does not close the session a second time.
        SessionEnded();
        InvokeShortcut(uint32(message->GetInt32("key", 0)),
                       uint32(message->GetInt32("modifiers", 0)));
        break;
    default:
        break;
    }
}

// Used when the menu window reports the end: nothing is sent back to it, and the window is told
// through MenusEnded.
void BMenuBar::SessionEnded() {
    sessionOpen_ = false;
    openTitle_ = -1;
    sessionWindow_ = BMessenger();
    Invalidate();
    if (Window() != nullptr)
        Window()->MenusEnded();
}

// Ends the session from the bar's side by asking the menu window to close. As sessionOpen_ is
// false afterwards, an answer still on its way is ignored. MenusEnded is not called from here;
// InvokeShortcut does that itself.
void BMenuBar::CloseSession() {
    if (!sessionOpen_)
        return;
    sessionWindow_.SendMessage(menu_message::kClose);
    sessionOpen_ = false;
    openTitle_ = -1;
    sessionWindow_ = BMessenger();
}

// Follows the path down the live menus: 2, 0, 3 means the third title, the first item of its menu
// and the fourth item of that item's submenu. A step that no longer exists ends the walk with
// nothing invoked.
void BMenuBar::InvokePath(BMessage* message) {
    int32 index = 0;
    if (message->FindInt32("path", 0, &index) != B_OK)
        return;
    BMenu* menu = SubmenuAt(index);
    BMenuItem* item = nullptr;
    for (int32 i = 1; message->FindInt32("path", i, &index) == B_OK; i++) {
        if (menu == nullptr)
            return;
        item = menu->ItemAt(index);
        if (item == nullptr)
            return;
        menu = item->Submenu();
    }
    // The menus were copied when they opened; the item chosen must still be that one.
    const char* label = message->GetString("label", "");
    // A path of one entry names just a title and leaves item null. The label comparison catches
    // items added, removed or renamed since the snapshot, when the same indexes would lead to
    // another item.
    if (item == nullptr || std::strcmp(item->Label(), label) != 0)
        return;
    item->Invoke();
}

// Returns whether the key belongs to an item, not whether anything was invoked, so the caller
// knows if the key is used up.
bool BMenuBar::InvokeShortcut(uint32 key, uint32 modifiers) {
    BWindow* window = Window();
    if (sessionOpen_) {
        CloseSession();
        if (window != nullptr)
            window->MenusEnded();
    }
    if (window != nullptr)
        window->MenusBeginning();
    // Searched after MenusBeginning, so items the window adds or enables there are already in
    // place. The key is lowered here because FindShortcut lowers just the item's side.
    BMenuItem* item = FindShortcut(this, LowerKey(key), modifiers & kShortcutModifiers);
    if (item == nullptr)
        return false;
    // A disabled item's shortcut does nothing, and the key goes no further.
    if (item->IsEnabled())
        item->Invoke();
    return true;
}
