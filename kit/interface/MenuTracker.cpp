/*
 * Follows the mouse and the keyboard through the open menus of one session and decides what is
 * highlighted, open or chosen. levels_ is the chain of open pop-ups: level 0 is the title's menu
 * in root_, and each further level is the submenu of the item selected in the level before it.
 * Input in screen coordinates is resolved to a level and an item, then Select, Scroll, OpenSubmenu
 * and CloseFrom change the chain and publish the new state to the pop-ups. active_ is the level
 * the keyboard works on. Choose, Dismiss and GoToShortcuts each send the bar a message and call
 * Finish, after which further input is ignored.
 */
#include "MenuTracker.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include <app/Message.h>
#include <interface/InterfaceDefs.h>

#include "MenuWindow.h"

namespace {

// Other modifier bits, such as Caps Lock, are dropped before a shortcut is passed on, so that they
// cannot spoil the match.
constexpr uint32 kShortcutModifiers = B_COMMAND_KEY | B_SHIFT_KEY | B_CONTROL_KEY | B_OPTION_KEY;
// Lines scrolled by one step of the wheel.
constexpr float kWheelLines = 3;

char LowerAscii(char c) {
    return char(std::tolower(static_cast<unsigned char>(c)));
}

// Whether a label begins with the typed character, letters compared without case.
bool BeginsWith(const std::string& label, const std::string& typed) {
    // The length check also keeps label[0] below within the label.
    if (typed.empty() || label.size() < typed.size())
        return false;
    if (typed.size() == 1)
        return LowerAscii(label[0]) == LowerAscii(typed[0]);
    // A character of several bytes is compared byte for byte, so here case does count.
    return label.compare(0, typed.size(), typed) == 0;
}

// The height of one item row, for scrolling by lines.
float LineStep(const MenuSnapshot* menu) {
    for (const MenuSnapshotItem& item : menu->items)
        if (!item.separator)
            return item.frame.Height() + 1;
    // For a menu that is empty or holds nothing but separators.
    return 16;
}

} // namespace

MenuTracker::MenuTracker(MenuWindow* root, std::shared_ptr<const MenuBarSnapshot> bar, int32 title,
                         const BMessenger& barMessenger, int32 session)
    : root_(root), bar_(std::move(bar)), title_(title), barMessenger_(barMessenger),
      session_(session) {
    // title must be the index of an item with a submenu, since PlaceTitleMenu reads that submenu's
    // bounds without a check.
    Level first;
    first.menu = bar_->menus.items[size_t(title)].submenu.get();
    first.frame = PlaceTitleMenu(*bar_, title);
    // The frame may have been cut to the screen and be shorter than the menu, which is what makes
    // the level scroll. The + 1 turns the distance between the first and last rows into a count of
    // rows.
    first.geometry = {first.menu, first.frame.Height() + 1, 0};
    levels_.push_back(first);
}

MenuTracker::~MenuTracker() = default;

// The menu hangs from the bar's lower edge, flush with the title's left edge, and is shifted
// sideways only to stay on the screen. The left edge is corrected last, so it wins when the menu
// is wider than the screen.
BRect MenuTracker::PlaceTitleMenu(const MenuBarSnapshot& bar, int32 title) {
    const MenuSnapshot* menu = bar.menus.items[size_t(title)].submenu.get();
    BRect titleFrame = bar.titles[size_t(title)];
    BRect wanted = menu->bounds.OffsetByCopy(titleFrame.left, bar.bar.bottom + 1);
    BRect screen = menu_screen_frame();
    if (!screen.IsValid())
        return wanted;
    // Below the bar it stays; a menu taller than the room there scrolls.
    wanted.bottom = std::min(wanted.bottom, screen.bottom);
    if (wanted.right > screen.right)
        wanted.OffsetBy(screen.right - wanted.right, 0);
    if (wanted.left < screen.left)
        wanted.OffsetBy(screen.left - wanted.left, 0);
    return wanted;
}

// The height is cut first, so that a shift up from the bottom edge cannot push the top off the
// screen. For the sideways flip, take a screen ending at 799, a parent from 600 to 750 and a
// submenu with a Width of 149: wanted at 749 it would end at 898, so it moves to 601 - 149 = 452
// and ends at 601. Without a valid screen frame the wanted place is used unchanged.
BRect MenuTracker::Place(BRect wanted, float leftOfParent) const {
    BRect screen = menu_screen_frame();
    if (!screen.IsValid())
        return wanted;
    if (wanted.Height() > screen.Height())
        wanted.bottom = wanted.top + screen.Height();
    if (wanted.bottom > screen.bottom)
        wanted.OffsetBy(0, screen.bottom - wanted.bottom);
    if (wanted.top < screen.top)
        wanted.OffsetBy(0, screen.top - wanted.top);
    // A submenu that does not fit to the right of its parent opens to the left of it.
    if (wanted.right > screen.right)
        wanted.OffsetTo(std::max(screen.left, leftOfParent - wanted.Width()), wanted.top);
    if (wanted.left < screen.left)
        wanted.OffsetBy(screen.left - wanted.left, 0);
    return wanted;
}

int32 MenuTracker::LevelAt(BPoint screen) const {
    // Deepest first, because a submenu overlaps its parent and the point belongs to the one opened
    // later.
    for (int32 level = int32(levels_.size()) - 1; level >= 0; level--)
        if (levels_[size_t(level)].frame.Contains(screen))
            return level;
    return -1;
}

int32 MenuTracker::TitleAt(BPoint screen) const {
    for (size_t i = 0; i < bar_->titles.size(); i++)
        if (bar_->titles[i].Contains(screen))
            return int32(i);
    return -1;
}

bool MenuTracker::TitleEnabled(int32 title) const {
    if (title < 0 || size_t(title) >= bar_->menus.items.size())
        return false;
    const MenuSnapshotItem& item = bar_->menus.items[size_t(title)];
    // SwitchTitle relies on this check for the submenu it goes on to use without a test of its
    // own.
    return item.enabled && item.submenu != nullptr;
}

// The level must be open, but any index will do: -1, the value for no selection, gives null, so
// callers can pass a level's selected as it is.
const MenuSnapshotItem* MenuTracker::Item(int32 level, int32 index) const {
    const MenuSnapshot* menu = levels_[size_t(level)].menu;
    if (index < 0 || size_t(index) >= menu->items.size())
        return nullptr;
    return &menu->items[size_t(index)];
}

// root_ is called directly, while the deeper pop-ups get a message. The message carries the whole
// state, not a change, so the latest one is enough to bring a pop-up up to date.
void MenuTracker::Publish(int32 level) {
    const Level& l = levels_[size_t(level)];
    if (level == 0) {
        root_->SetLevelState(l.selected, l.geometry.scroll);
        return;
    }
    BMessage state(menu_message::kLevelState);
    state.AddInt32("selected", l.selected);
    state.AddFloat("scroll", l.geometry.scroll);
    l.window.SendMessage(&state);
}

// Keeps the rule that an open submenu belongs to the selected item of its parent level: a new
// selection closes the levels beyond. Choose builds its path from that rule. An index of -1 clears
// the highlight and leaves the scroll alone.
void MenuTracker::Select(int32 level, int32 index) {
    Level& l = levels_[size_t(level)];
    if (l.selected == index)
        return;
    l.selected = index;
    if (index >= 0)
        l.geometry.scroll = l.geometry.ScrollToShow(index);
    CloseFrom(level + 1);
    Publish(level);
}

void MenuTracker::Scroll(int32 level, float scroll) {
    Level& l = levels_[size_t(level)];
    // For a menu that fits, MaxScroll is 0, so the call ends here without a message.
    scroll = std::clamp(scroll, 0.f, l.geometry.MaxScroll());
    if (scroll == l.geometry.scroll)
        return;
    l.geometry.scroll = scroll;
    Publish(level);
}

void MenuTracker::OpenSubmenu(int32 level, int32 index) {
    const MenuSnapshotItem* item = Item(level, index);
    if (item == nullptr || item->submenu == nullptr || !item->enabled)
        return;
    // This submenu is open already. Mouse moves over the same item come through here again and
    // again, and without this test each would close and reopen the pop-up.
    if (levels_[size_t(level)].selected == index && levels_.size() > size_t(level) + 1)
        return;
    Select(level, index);
    CloseFrom(level + 1);
    // Taken after the calls that shorten levels_ and not used after the push_back below, which may
    // move the elements.
    const Level& parent = levels_[size_t(level)];
    const MenuSnapshot* menu = item->submenu.get();
    BRect itemFrame =
        parent.geometry.ItemFrame(index).OffsetByCopy(parent.frame.left, parent.frame.top);
    // The submenu's first item lines up with the item that opens it.
    float firstTop = menu->items.empty() ? 0 : menu->items.front().frame.top;
    // With the parent's top at 30 and the item at 43 inside it, the item is at 73 on the screen. A
    // first item at 3 then puts the submenu's top at 70, and the two rows line up.
    BRect wanted = menu->bounds.OffsetByCopy(parent.frame.right - menu_look::kBorder,
                                             itemFrame.top - firstTop);
    BRect frame = Place(wanted, parent.frame.left + menu_look::kBorder);
    Level next;
    next.menu = menu;
    next.frame = frame;
    next.geometry = {menu, frame.Height() + 1, 0};
    next.window = MenuWindow::OpenLevel(bar_, menu, frame, BMessenger(root_), int32(levels_.size()),
                                        item->label.c_str());
    levels_.push_back(next);
}

void MenuTracker::CloseFrom(int32 level) {
    // Level 0 is root_ itself, which stays until Finish sends it the close message.
    level = std::max(level, 1);
    while (int32(levels_.size()) > level) {
        levels_.back().window.SendMessage(menu_message::kClose);
        levels_.pop_back();
    }
    // Keeps active_ on an open level: with three levels and active_ at 2, closing from 1 leaves
    // one level and active_ at 0.
    active_ = std::min(active_, int32(levels_.size()) - 1);
}

// Reuses root_ for the other title's menu instead of opening a window. The menu comes from the
// snapshot, so the switch does not wait for the bar, which is only told which title is open now.
void MenuTracker::SwitchTitle(int32 title) {
    if (title == title_ || !TitleEnabled(title))
        return;
    // The submenus hang on the old title's items, so they go before level 0 is given its new menu.
    CloseFrom(1);
    title_ = title;
    const MenuSnapshotItem& item = bar_->menus.items[size_t(title)];
    Level& first = levels_[0];
    first.menu = item.submenu.get();
    first.frame = PlaceTitleMenu(*bar_, title);
    first.geometry = {first.menu, first.frame.Height() + 1, 0};
    first.selected = -1;
    active_ = 0;
    root_->ShowMenu(first.menu, first.frame, item.label.c_str());
    BMessage open(menu_message::kTitle);
    open.AddInt32("session", session_);
    open.AddInt32("title", title);
    barMessenger_.SendMessage(&open);
}

void MenuTracker::StepTitle(int32 direction) {
    int32 count = int32(bar_->menus.items.size());
    int32 title = title_;
    for (int32 step = 0; step < count; step++) {
        // Adding count keeps the left side from going negative, where % would give a negative
        // result: from title 0 of 4 a step left is (0 - 1 + 4) % 4 = 3.
        title = (title + direction + count) % count;
        // Back at the start, so no other title can be opened and the present menu stays as it is.
        if (title == title_)
            return;
        if (TitleEnabled(title)) {
            SwitchTitle(title);
            Move(1);
            return;
        }
    }
}

void MenuTracker::Move(int32 direction) {
    Level& l = levels_[size_t(active_)];
    int32 count = int32(l.menu->items.size());
    // With nothing selected the walk starts just outside the list. Among 5 items, going down
    // starts at -1 and first tries 0; going up starts at 5 and first tries 4. The loop takes at
    // most count steps, so it ends even when nothing is selectable, and an empty menu never
    // reaches the division.
    int32 index = l.selected >= 0 ? l.selected : (direction > 0 ? -1 : count);
    for (int32 step = 0; step < count; step++) {
        index = (index + direction + count) % count;
        if (l.menu->Selectable(index)) {
            Select(active_, index);
            return;
        }
    }
}

void MenuTracker::Choose(int32 level, int32 index) {
    const MenuSnapshotItem* item = Item(level, index);
    if (item == nullptr || !item->enabled || !item->invocable)
        return;
    BMessage chosen(menu_message::kInvoke);
    // The session number goes with each message to the bar, so that it can be told which session
    // the message is from.
    chosen.AddInt32("session", session_);
    // The path is the title, the selected item of each level above, then the item. Title 1, its
    // item 2 and item 3 of that submenu give 1, 2, 3. It has to be read before Finish, which
    // closes the deeper levels.
    chosen.AddInt32("path", title_);
    for (int32 k = 0; k < level; k++)
        chosen.AddInt32("path", levels_[size_t(k)].selected);
    chosen.AddInt32("path", index);
    chosen.AddString("label", item->label.c_str());
    barMessenger_.SendMessage(&chosen);
    Finish();
}

// Ends the session without a choice. The finished_ test keeps a second call from reporting the end
// twice.
void MenuTracker::Dismiss() {
    if (finished_)
        return;
    BMessage ended(menu_message::kEnded);
    ended.AddInt32("session", session_);
    barMessenger_.SendMessage(&ended);
    Finish();
}

// Sends nothing to the bar itself, so callers send their message first.
void MenuTracker::Finish() {
    finished_ = true;
    CloseFrom(1);
    // The first pop-up quits on its own thread, after what it is handling now.
    BMessenger(root_).SendMessage(menu_message::kClose);
}

// The mouse.

void MenuTracker::MouseDown(BPoint screen) {
    if (finished_ || LevelAt(screen) >= 0)
        return;
    int32 title = TitleAt(screen);
    if (title >= 0 && title != title_) {
        if (TitleEnabled(title))
            SwitchTitle(title);
        return;
    }
    // The open title, the rest of the bar, or anywhere outside the menus.
    Dismiss();
}

void MenuTracker::MouseUp(BPoint screen) {
    if (finished_)
        return;
    int32 level = LevelAt(screen);
    if (level < 0) {
        // Released where the menu was opened, the menu stays; dragged off into nothing, it
        // closes.
        if (!bar_->bar.Contains(screen))
            Dismiss();
        return;
    }
    const Level& l = levels_[size_t(level)];
    // The geometry works in the pop-up's own coordinates: in a frame at (100, 50) the screen point
    // (130, 90) becomes (30, 40).
    int32 index = l.geometry.ItemAt(screen - l.frame.LeftTop());
    const MenuSnapshotItem* item = Item(level, index);
    if (item == nullptr || !item->enabled)
        return;
    // An item with both a message and a submenu is chosen; only one without a message opens its
    // submenu here. ChooseHighlighted keeps the same order.
    if (item->invocable) {
        Choose(level, index);
    } else if (item->submenu != nullptr) {
        OpenSubmenu(level, index);
        // The keyboard stays on the parent level until the right arrow, Return or Space enters the
        // submenu.
        active_ = level;
    }
}

void MenuTracker::MouseMoved(BPoint screen) {
    if (finished_)
        return;
    int32 level = LevelAt(screen);
    if (level < 0) {
        PointerOffMenus(screen);
        return;
    }
    BPoint local = screen - levels_[size_t(level)].frame.LeftTop();
    ScrollNearEdge(level, local.y);
    active_ = level;
    HighlightAt(level, local);
}

void MenuTracker::PointerOffMenus(BPoint screen) {
    int32 title = TitleAt(screen);
    if (title >= 0) {
        // The pointer crossing the bar opens the menus it passes. SwitchTitle ignores the title
        // already open and disabled ones.
        SwitchTitle(title);
        return;
    }
    // Off the menus, the deepest one lets go of its highlight.
    int32 deepest = int32(levels_.size()) - 1;
    // The levels above keep their highlight, which marks the way to the open submenu. The deepest
    // has none open beyond it, so clearing its selection closes nothing.
    if (levels_[size_t(deepest)].selected >= 0)
        Select(deepest, -1);
}

// Each mouse move over a band scrolls one row; there is no timer here, so a pointer at rest does
// not scroll. HighlightAt finds no item over a band and clears the highlight.
void MenuTracker::ScrollNearEdge(int32 level, float y) {
    const Level& l = levels_[size_t(level)];
    if (!l.geometry.Scrollable())
        return;
    float step = LineStep(l.menu);
    if (y < l.geometry.Band())
        Scroll(level, l.geometry.scroll - step);
    else if (y > l.geometry.height - 1 - l.geometry.Band())
        Scroll(level, l.geometry.scroll + step);
}

void MenuTracker::HighlightAt(int32 level, BPoint local) {
    const Level& l = levels_[size_t(level)];
    int32 index = l.geometry.ItemAt(local);
    // Over separators, disabled items and gaps the highlight goes out, which also closes a submenu
    // open beyond this level.
    if (!l.menu->Selectable(index))
        index = -1;
    if (index != l.selected)
        Select(level, index);
    const MenuSnapshotItem* item = Item(level, index);
    if (item != nullptr && item->submenu != nullptr)
        OpenSubmenu(level, index);
}

void MenuTracker::Wheel(BPoint screen, float delta) {
    if (finished_)
        return;
    int32 level = LevelAt(screen);
    // Off the menus the wheel works on the deepest one.
    if (level < 0)
        level = int32(levels_.size()) - 1;
    const Level& l = levels_[size_t(level)];
    // With rows of 20, a delta of 1 moves the items up by 60; Scroll keeps the sum within range.
    Scroll(level, l.geometry.scroll + delta * kWheelLines * LineStep(l.menu));
}

// The keyboard.

void MenuTracker::KeyDown(BMessage* message) {
    if (finished_)
        return;
    MenuKey key = ReadKey(*message);
    // Tested before the key itself, so with Command held even an arrow or Escape ends the session
    // as a shortcut.
    if (key.modifiers & B_COMMAND_KEY) {
        GoToShortcuts(key);
        return;
    }
    switch (key.code) {
    case B_ESCAPE:
        // Escape steps back one level at a time: CloseFrom moves active_ to the parent, whose
        // highlight is still on the submenu's item. Only in the title's menu does it end the
        // session.
        if (active_ > 0)
            CloseFrom(active_);
        else
            Dismiss();
        return;
    case B_DOWN_ARROW:
        Move(1);
        return;
    case B_UP_ARROW:
        Move(-1);
        return;
    case B_HOME:
        MoveFromEnd(1);
        return;
    case B_END:
        MoveFromEnd(-1);
        return;
    case B_RIGHT_ARROW:
        StepIn();
        return;
    case B_LEFT_ARROW:
        StepOut();
        return;
    case B_RETURN:
    case B_SPACE:
        ChooseHighlighted();
        return;
    default:
        TypeAhead(key.bytes);
        return;
    }
}

MenuTracker::MenuKey MenuTracker::ReadKey(const BMessage& message) {
    MenuKey key;
    key.modifiers = uint32(message.GetInt32("modifiers", 0));
    // Without the "bytes" string, the single "byte" field stands in for it.
    if (message.FindString("bytes", &key.bytes) != B_OK) {
        int8 byte = 0;
        if (message.FindInt8("byte", &byte) == B_OK)
            key.bytes.push_back(char(byte));
    }
    key.raw = message.GetInt32("raw_char", 0);
    // The cast to uint8 keeps a byte above 0x7f from turning into a huge value by sign extension.
    // A key of several bytes, or of none, is known by its raw character instead.
    key.code = key.bytes.size() == 1 ? uint8(key.bytes[0]) : uint32(key.raw);
    return key;
}

void MenuTracker::GoToShortcuts(const MenuKey& key) {
    // Letters are brought to lower case, so K and k send the same key. Values from 0x80 up are
    // left alone, since the conversion to char would cut them.
    uint32 shortcut = key.raw != 0 ? uint32(key.raw) : key.code;
    if (shortcut < 0x80)
        shortcut = uint32(LowerAscii(char(shortcut)));
    BMessage command(menu_message::kShortcut);
    command.AddInt32("session", session_);
    command.AddInt32("key", int32(shortcut));
    command.AddInt32("modifiers", int32(key.modifiers & kShortcutModifiers));
    barMessenger_.SendMessage(&command);
    Finish();
}

const MenuSnapshotItem* MenuTracker::Highlighted() const {
    return Item(active_, levels_[size_t(active_)].selected);
}

void MenuTracker::MoveFromEnd(int32 direction) {
    // With the selection gone Move starts outside the list, so 1 lands on the first selectable
    // item and -1 on the last.
    Select(active_, -1);
    Move(direction);
}

// The highlighted item must be enabled and have a submenu, as the callers check. Otherwise
// OpenSubmenu would add no level and active_ would point past the end of levels_. A submenu the
// mouse has opened already is entered as it is.
void MenuTracker::EnterSubmenu() {
    int32 level = active_;
    OpenSubmenu(level, levels_[size_t(level)].selected);
    active_ = level + 1;
    Move(1);
}

void MenuTracker::StepIn() {
    const MenuSnapshotItem* item = Highlighted();
    if (item != nullptr && item->submenu != nullptr && item->enabled)
        EnterSubmenu();
    else
        StepTitle(1);
}

void MenuTracker::StepOut() {
    // Leaves the submenu for its parent; in the title's menu the left arrow goes to the title
    // before.
    if (active_ > 0)
        CloseFrom(active_);
    else
        StepTitle(-1);
}

void MenuTracker::ChooseHighlighted() {
    const MenuSnapshotItem* item = Highlighted();
    if (item == nullptr || !item->enabled)
        return;
    if (item->invocable)
        Choose(active_, levels_[size_t(active_)].selected);
    else if (item->submenu != nullptr)
        EnterSubmenu();
}

void MenuTracker::TypeAhead(const std::string& typed) {
    // Control characters are no text to search for. The cast to uint8 lets the bytes of non-ASCII
    // characters through, which as a signed char would be negative and count as below 0x20.
    if (typed.empty() || uint8(typed[0]) < 0x20 || typed[0] == 0x7f)
        return;
    const Level& l = levels_[size_t(active_)];
    int32 count = int32(l.menu->items.size());
    int32 index = l.selected;
    for (int32 step = 0; step < count; step++) {
        // Starts after the selected item and comes round to it last, so the same key steps through
        // the matches. With Save, Send and Quit and Save selected, S goes to Send, and S again
        // passes Quit and returns to Save.
        index = (index + 1 + count) % count;
        if (l.menu->Selectable(index) && BeginsWith(l.menu->items[size_t(index)].label, typed)) {
            Select(active_, index);
            return;
        }
    }
}
