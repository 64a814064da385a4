#include "ui/KChatMenus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <app/Application.h>
#include <app/Message.h>
#include <interface/Font.h>
#include <interface/Menu.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <interface/TextView.h>

#include "connection/MessageCodes.h"
#include "config/Localized.h"
#include "config/ProgramInfo.h"
#include "connection/KWindowSlots.h"
#include "ui/KOrvellView.h"
#include "ui/KAttentionMarks.h"
#include "ui/KOrvellWindow.h"

namespace {

// The menus' labels are looked up in the catalogue when they are shown and when an item is
// found by its label.
// TRANSLATORS: the first menu of the bar, the program's own (About, Connect, Disconnect, Reload
// config, Quit), where a desktop has its File menu.
constexpr const char* kOrvellMenu = Translatable("Orvell");
// TRANSLATORS: the Edit menu (Undo, Cut, Copy, Paste, Clear, Select All).
constexpr const char* kEditMenu = Translatable("Edit");
// TRANSLATORS: the menu of the font families installed.
constexpr const char* kFontMenu = Translatable("Font");
// TRANSLATORS: the submenu of font sizes in points, in the Font menu.
constexpr const char* kSizeMenu = Translatable("Size");
// TRANSLATORS: the menu of IRC commands for the window's channel (Away, List, Topic, Names).
constexpr const char* kCommandMenu = Translatable("Command");
// TRANSLATORS: the menu of the open chat windows, to bring one forward.
constexpr const char* kChannelMenu = Translatable("Channel");

// TRANSLATORS: menu item: connect to the IRC server.
constexpr const char* kConnect = Translatable("Connect");
// TRANSLATORS: menu item: leave the IRC server.
constexpr const char* kDisconnect = Translatable("Disconnect");
// TRANSLATORS: menu item, checked while the user is marked as away on the server.
constexpr const char* kAway = Translatable("Away");
// Member lists.
constexpr const char* kMemberListLabel = Translatable("Member List");

// The chat view's panes, by which the Edit items are enabled.
constexpr const char* kInputPane = "Input";
constexpr const char* kOutputPane = "Output";

// TRANSLATORS: item of the Channel menu: the private window, with server messages and private
// talk.
constexpr const char* kPrivateLabel = Translatable("Private");
// TRANSLATORS: item of the Channel menu, greyed: a window slot whose channel was left.
constexpr const char* kPartedLabel = Translatable("parted");
// Slots 0 to 9 have Command+digit.
constexpr size_t kShortcutSlots = 10;

enum class Aim { Window, Application };

// TRANSLATORS: Edit menu item: undo the last change of the input line.
constexpr const char* kUndo = Translatable("Undo");
// TRANSLATORS: Edit menu item.
constexpr const char* kCut = Translatable("Cut");
// TRANSLATORS: Edit menu item.
constexpr const char* kCopy = Translatable("Copy");
// TRANSLATORS: Edit menu item.
constexpr const char* kPaste = Translatable("Paste");
// TRANSLATORS: Edit menu item: delete the selected text.
constexpr const char* kClear = Translatable("Clear");
// TRANSLATORS: Edit menu item.
constexpr const char* kSelectAll = Translatable("Select All");

// One row of the bar: a separator when label is null.
struct ItemRow {
    const char* menu;
    const char* label;
    uint32 message;
    char shortcut;
    uint32 modifiers;
    Aim target;
};

// The about item's label is the only one built from the program's name.
std::string AboutLabel() {
    // TRANSLATORS: menu item that opens the About box; %s is the program's name.
    return LocalizedWith(Translatable("About %s\u2026"), kProgramName);
}

// Every menu but "Font", which MakeFontMenu builds, in bar order; the Edit items are aimed at
// the focused text view each time the menus begin.
const ItemRow kRows[] = {
    {kOrvellMenu, "", B_ABOUT_REQUESTED, 0, 0, Aim::Application},
    {kOrvellMenu, nullptr, 0, 0, 0, Aim::Window},
    {kOrvellMenu, kConnect, kMsgConnect, 'K', 0, Aim::Window},
    {kOrvellMenu, kDisconnect, kMsgDisconnect, 0, 0, Aim::Window},
    {kOrvellMenu, nullptr, 0, 0, 0, Aim::Window},
    // TRANSLATORS: menu item: read the configuration file again.
    {kOrvellMenu, Translatable("Reload config"), kMsgReloadConfig, 0, 0, Aim::Application},
    {kOrvellMenu, nullptr, 0, 0, 0, Aim::Window},
    // TRANSLATORS: menu item: end the program.
    {kOrvellMenu, Translatable("Quit"), B_QUIT_REQUESTED, 'Q', 0, Aim::Application},
    {kEditMenu, kUndo, B_UNDO, 'Z', 0, Aim::Window},
    {kEditMenu, nullptr, 0, 0, 0, Aim::Window},
    {kEditMenu, kCut, B_CUT, 'X', 0, Aim::Window},
    {kEditMenu, kCopy, B_COPY, 'C', 0, Aim::Window},
    {kEditMenu, kPaste, B_PASTE, 'V', 0, Aim::Window},
    {kEditMenu, kClear, kMsgClear, 'B', 0, Aim::Window},
    {kEditMenu, nullptr, 0, 0, 0, Aim::Window},
    {kEditMenu, kSelectAll, B_SELECT_ALL, 'A', 0, Aim::Window},
    {kFontMenu, nullptr, 0, 0, 0, Aim::Window},
    {kCommandMenu, kAway, kMsgAway, 'A', B_CONTROL_KEY, Aim::Window},
    // TRANSLATORS: menu item: ask the server for its list of channels (the IRC command LIST).
    {kCommandMenu, Translatable("List"), kMsgList, 'L', B_CONTROL_KEY, Aim::Window},
    // TRANSLATORS: menu item: ask for the channel's topic (the IRC command TOPIC).
    {kCommandMenu, Translatable("Topic"), kMsgTopic, 'T', B_CONTROL_KEY, Aim::Window},
    // TRANSLATORS: menu item: ask who is in the channel (the IRC command NAMES).
    {kCommandMenu, Translatable("Names"), kMsgNames, 'N', B_CONTROL_KEY, Aim::Window},
    // Member lists.
    // TRANSLATORS: menu item: hide or show the list of the channel's members.
    {kCommandMenu, kMemberListLabel, kMsgToggleMembers, 'M', 0, Aim::Window},
    {kChannelMenu, kPrivateLabel, kMsgChannelSelect, '0', 0, Aim::Window},
};

constexpr int32 kSizes[] = {9, 10, 12, 14, 18, 24, 36, 48, 72};

// How an Edit item is enabled for a pane.
enum class When { Always, Never, Selection };

struct EditRule {
    const char* label;
    When input;
    When output;
};

const EditRule kEditRules[] = {
    {kUndo, When::Always, When::Never},        {kCut, When::Selection, When::Never},
    {kCopy, When::Selection, When::Selection}, {kPaste, When::Always, When::Never},
    {kClear, When::Selection, When::Never},    {kSelectAll, When::Always, When::Always},
};

// An item of this menu itself (not of its submenus) by the label it shows, from index `from` on.
BMenuItem* ItemShowing(BMenu* menu, const char* label, int32 from = 0) {
    for (int32 i = from; menu != nullptr && i < menu->CountItems(); i++)
        if (std::strcmp(menu->ItemAt(i)->Label(), label) == 0)
            return menu->ItemAt(i);
    return nullptr;
}

// An item by one of the fixed labels above, as the catalogue gives it.
BMenuItem* ItemNamed(BMenu* menu, const char* label) {
    return ItemShowing(menu, Localized(label));
}

BMenu* SubmenuNamed(BMenu* menu, const char* label) {
    BMenuItem* item = ItemNamed(menu, label);
    return item != nullptr ? item->Submenu() : nullptr;
}

BMenuBar* BarOf(KOrvellWindow* window) {
    return dynamic_cast<BMenuBar*>(window->FindView(kMenuBarName));
}

// Byte order, the shorter name first when one begins the other.
bool ByBytes(const KChatMenus::FontFamily& a, const KChatMenus::FontFamily& b) {
    size_t n = std::min(a.name.size(), b.name.size());
    int order = std::memcmp(a.name.data(), b.name.data(), n);
    return order != 0 ? order < 0 : a.name.size() < b.name.size();
}

BMessage* FontMessage(const std::string& family, const std::string* style) {
    auto* message = new BMessage(kMsgFontChange);
    message->AddString(kFieldFamily, family);
    if (style != nullptr)
        message->AddString(kFieldStyle, *style);
    return message;
}

} // namespace

BMenuBar* KChatMenus::MakeMenuBar() {
    auto* bar = new BMenuBar(BRect(0, 0, 0, 0), kMenuBarName, B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
                             B_ITEMS_IN_ROW, true);
    BMenu* menu = nullptr;
    for (const ItemRow& row : kRows) {
        if (menu == nullptr || std::strcmp(menu->Name(), Localized(row.menu)) != 0) {
            bool font = std::strcmp(row.menu, kFontMenu) == 0;
            menu = font ? MakeFontMenu() : new BMenu(Localized(row.menu));
            bar->AddItem(menu);
            // The Font row only places the menu.
            if (font)
                continue;
        }
        if (row.label == nullptr) {
            menu->AddSeparatorItem();
            continue;
        }
        std::string label = row.message == B_ABOUT_REQUESTED ? AboutLabel() : Localized(row.label);
        auto* item =
            new BMenuItem(label.c_str(), new BMessage(row.message), row.shortcut, row.modifiers);
        if (row.target == Aim::Application && be_app != nullptr)
            item->SetTarget(be_app);
        menu->AddItem(item);
    }
    return bar;
}

std::vector<KChatMenus::FontFamily> KChatMenus::InstalledFonts() {
    std::vector<FontFamily> families;
    update_font_families(false);
    int32 count = count_font_families();
    for (int32 i = 0; i < count; i++) {
        font_family name;
        if (get_font_family(i, &name) != B_OK)
            break;
        FontFamily family{name, {}};
        int32 styles = count_font_styles(name);
        for (int32 s = 0; s < styles; s++) {
            font_style style;
            if (get_font_style(name, s, &style) != B_OK)
                break;
            family.styles.emplace_back(style);
        }
        families.push_back(std::move(family));
    }
    return families;
}

BMenu* KChatMenus::MakeFontMenu() {
    return MakeFontMenu(InstalledFonts());
}

BMenu* KChatMenus::MakeFontMenu(std::vector<FontFamily> families) {
    auto* font = new BMenu(Localized(kFontMenu));
    auto* size = new BMenu(Localized(kSizeMenu));
    size->SetRadioMode(true);
    for (int32 points : kSizes) {
        char label[16];
        std::snprintf(label, sizeof label, "%ld", long(points));
        auto* message = new BMessage(kMsgSizeChange);
        message->AddInt32(kFieldSize, points);
        size->AddItem(new BMenuItem(label, message));
    }
    font->AddItem(size);
    font->AddSeparatorItem();

    std::stable_sort(families.begin(), families.end(), ByBytes);
    for (const FontFamily& family : families) {
        auto* styles = new BMenu(family.name.c_str());
        for (const std::string& style : family.styles)
            styles->AddItem(new BMenuItem(style.c_str(), FontMessage(family.name, &style)));
        // Chosen directly, the family item selects the family in its first style.
        const std::string* first = family.styles.empty() ? nullptr : &family.styles.front();
        font->AddItem(new BMenuItem(styles, FontMessage(family.name, first)));
    }
    return font;
}

void KChatMenus::UpdateFontMenu(KOrvellWindow* window) {
    BView* chat = window->FindView(kChatViewName);
    BMenu* font = SubmenuNamed(BarOf(window), kFontMenu);
    if (chat == nullptr || font == nullptr)
        return;
    BFont current;
    chat->GetFont(&current);
    char size[32];
    std::snprintf(size, sizeof size, "%.0f", current.Size());

    if (BMenu* sizes = SubmenuNamed(font, kSizeMenu)) {
        if (BMenuItem* marked = sizes->FindMarked())
            marked->SetMarked(false);
        if (BMenuItem* item = ItemShowing(sizes, size))
            item->SetMarked(true);
    }

    if (BMenuItem* marked = font->FindMarked()) {
        marked->SetMarked(false);
        if (marked->Submenu() != nullptr)
            if (BMenuItem* style = marked->Submenu()->FindMarked())
                style->SetMarked(false);
    }
    // Families follow the "Size" item and the separator.
    if (BMenuItem* family = ItemShowing(font, current.Family().c_str(), 2)) {
        family->SetMarked(true);
        if (BMenuItem* style = ItemShowing(family->Submenu(), current.Style().c_str()))
            style->SetMarked(true);
    }
}

void KChatMenus::BuildChannelMenu(BMenu* menu, const KWindowSlots& windows) {
    for (int32 i = menu->CountItems() - 1; i >= 0; i--)
        delete menu->RemoveItem(i);

    // One copy of the slots taken under the list's lock; no window is touched. A window that
    // has quit shows as a free slot. An item's position is its slot, which the item hands to
    // the window as "index" when it is chosen.
    std::vector<KWindowSlots::Slot> slots = windows.Copy();
    for (size_t slot = 0; slot < slots.size(); slot++) {
        char shortcut = slot < kShortcutSlots ? char('0' + slot) : 0;
        BMenuItem* item;
        if (slot == 0) {
            item =
                new BMenuItem(Localized(kPrivateLabel), new BMessage(kMsgChannelSelect), shortcut);
        } else if (slots[slot].Present()) {
            item = new BMenuItem(slots[slot].target.c_str(), new BMessage(kMsgChannelSelect),
                                 shortcut);
        } else {
            item = new BMenuItem(Localized(kPartedLabel), nullptr);
            item->SetEnabled(false);
        }
        // A window that asked for attention and has not been looked at since.
        if (slots[slot].window != nullptr && KAttentionMarks::Marked(slots[slot].window))
            item->SetMarked(true);
        menu->AddItem(item);
    }
}

void KChatMenus::MenusBeginning(KOrvellWindow* window) {
    auto* focus = dynamic_cast<BTextView*>(window->CurrentFocus());
    BMenuBar* bar = BarOf(window);
    if (focus == nullptr || bar == nullptr)
        return;

    int32 start = 0;
    int32 end = 0;
    focus->GetSelection(&start, &end);
    BMenu* edit = SubmenuNamed(bar, kEditMenu);
    if (edit != nullptr)
        edit->SetTargetForItems(focus);
    bool input = std::strcmp(focus->Name(), kInputPane) == 0;
    bool output = std::strcmp(focus->Name(), kOutputPane) == 0;
    if (edit != nullptr && (input || output)) {
        bool selection = start != end;
        for (const EditRule& rule : kEditRules) {
            When when = input ? rule.input : rule.output;
            if (BMenuItem* item = ItemNamed(edit, rule.label))
                item->SetEnabled(when == When::Always || (when == When::Selection && selection));
        }
    }

    const KChatWindowLink& link = window->Connection();
    if (window->HasConnection()) {
        if (BMenu* channels = SubmenuNamed(bar, kChannelMenu)) {
            BuildChannelMenu(channels, *link.windows);
            // Channel names show in the chat font.
            if (BView* chat = window->FindView(kChatViewName)) {
                BFont font;
                chat->GetFont(&font);
                channels->SetFont(&font, B_FONT_ALL);
            }
        }
        bool connected = link.status->connected;
        BMenu* orvell = SubmenuNamed(bar, kOrvellMenu);
        if (BMenuItem* item = ItemNamed(orvell, kConnect))
            item->SetEnabled(!connected);
        if (BMenuItem* item = ItemNamed(orvell, kDisconnect))
            item->SetEnabled(connected);
        if (BMenuItem* commands = ItemNamed(bar, kCommandMenu)) {
            if (commands->IsEnabled() != connected)
                commands->SetEnabled(connected);
            if (BMenuItem* away = ItemNamed(commands->Submenu(), kAway))
                away->SetMarked(link.status->away);
        }
    }

    // List, Topic and Names are about a channel.
    BMenu* commands = SubmenuNamed(bar, kCommandMenu);
    const std::string& target = window->target;
    if (commands != nullptr && !target.empty()) {
        bool channel = target[0] == '#';
        for (int32 i = 1; i < commands->CountItems(); i++)
            commands->ItemAt(i)->SetEnabled(channel);
    }
    // Member lists.
    if (BMenuItem* members = ItemNamed(commands, kMemberListLabel)) {
        const auto* chat = dynamic_cast<const KOrvellView*>(window->FindView(kChatViewName));
        members->SetEnabled(chat != nullptr && chat->MemberPane() != nullptr);
        members->SetMarked(chat != nullptr && chat->MemberPaneShown());
    }
}
