// The chat window's menus: the tree, what is enabled and marked for the focus, the selection,
// the connection and the font, and choosing items through the display server's events.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <app/AppDefs.h>
#include <app/Application.h>
#include <app/MessageFilter.h>
#include <interface/Menu.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <interface/TextView.h>

#include "MenuTestSupport.h"
#include "connection/KIRCConnection.h"
#include "connection/MessageCodes.h"
#include "display/DisplayServer.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/Desktop.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WaitUntil.h"
#include "ui/KChatMenus.h"
#include "ui/KOrvellWindow.h"

namespace {

using namespace std::chrono_literals;

// Checks the chat window's menus in three ways: as trees built without a window, as item states
// read from live windows, and through mouse and key events sent to the display server. The fixture
// keeps a ConnectionHarness with its private window; tests add a loopback server with Connect and
// channel windows with OpenChannel. Views and menu items of a live window are touched inside
// Locked. States are read after MenusBeginning or UpdateFontMenu has brought them up to date,
// while the effects of events are waited for, because they arrive later.
enum class Aim { Application, Window, None };

// One expected item. The rows stand in the order of the bar and of each menu, because the tree
// test walks table and menus side by side.
struct TreeRow {
    const char* menu;
    const char* label; // "" for a separator
    uint32 what;
    char shortcut;
    // Modifiers besides the Command key: 0 for Command+K, B_CONTROL_KEY for Command+Control+T.
    uint32 modifiers;
    Aim target;
};

// The bar as the program's menus are specified, row by row; the Font menu's families depend on
// the machine and are checked apart.
const TreeRow kTree[] = {
    {"Orvell", "About Orvellan\u2026", B_ABOUT_REQUESTED, 0, 0, Aim::Application},
    {"Orvell", "", 0, 0, 0, Aim::None},
    {"Orvell", "Connect", kMsgConnect, 'K', 0, Aim::Window},
    {"Orvell", "Disconnect", kMsgDisconnect, 0, 0, Aim::Window},
    {"Orvell", "", 0, 0, 0, Aim::None},
    {"Orvell", "Reload config", kMsgReloadConfig, 0, 0, Aim::Application},
    {"Orvell", "", 0, 0, 0, Aim::None},
    {"Orvell", "Quit", B_QUIT_REQUESTED, 'Q', 0, Aim::Application},
    {"Edit", "Undo", B_UNDO, 'Z', 0, Aim::Window},
    {"Edit", "", 0, 0, 0, Aim::None},
    {"Edit", "Cut", B_CUT, 'X', 0, Aim::Window},
    {"Edit", "Copy", B_COPY, 'C', 0, Aim::Window},
    {"Edit", "Paste", B_PASTE, 'V', 0, Aim::Window},
    {"Edit", "Clear", kMsgClear, 'B', 0, Aim::Window},
    {"Edit", "", 0, 0, 0, Aim::None},
    {"Edit", "Select All", B_SELECT_ALL, 'A', 0, Aim::Window},
    {"Command", "Away", kMsgAway, 'A', B_CONTROL_KEY, Aim::Window},
    {"Command", "List", kMsgList, 'L', B_CONTROL_KEY, Aim::Window},
    {"Command", "Topic", kMsgTopic, 'T', B_CONTROL_KEY, Aim::Window},
    {"Command", "Names", kMsgNames, 'N', B_CONTROL_KEY, Aim::Window},
    {"Command", "Member List", kMsgToggleMembers, 'M', 0, Aim::Window},
    {"Channel", "Private", kMsgChannelSelect, '0', 0, Aim::Window},
};

std::string Describe(const TreeRow& row) {
    return std::string(row.menu) + " / " + (row.label[0] != '\0' ? row.label : "separator");
}

// Gives null both when there is no such view and when it is not a menu bar. Callers hold the
// window's lock.
BMenuBar* BarOf(KOrvellWindow* window) {
    return dynamic_cast<BMenuBar*>(window->FindView(kMenuBarName));
}

// Looks only at the direct items of the named menu, so the sizes and styles in the Font menu's
// submenus are out of its reach. Null stands for a missing bar, menu or item alike; callers hold
// the window's lock.
BMenuItem* ItemOf(KOrvellWindow* window, const char* menu, const char* label) {
    BMenuBar* bar = BarOf(window);
    if (bar == nullptr)
        return nullptr;
    for (int32 i = 0; i < bar->CountItems(); i++) {
        if (std::strcmp(bar->ItemAt(i)->Label(), menu) != 0)
            continue;
        BMenu* sub = bar->ItemAt(i)->Submenu();
        for (int32 k = 0; sub != nullptr && k < sub->CountItems(); k++)
            if (std::strcmp(sub->ItemAt(k)->Label(), label) == 0)
                return sub->ItemAt(k);
    }
    return nullptr;
}

// The flags stay false for a missing item, so found is what tells it from one that is there but
// disabled and unmarked.
struct ItemState {
    bool found = false;
    bool enabled = false;
    bool marked = false;
};

// Runs the menus' preparation, then reads the items, under the window's lock.
std::vector<ItemState> PrepareAndRead(KOrvellWindow* window, const char* menu,
                                      const std::vector<const char*>& labels) {
    std::vector<ItemState> states;
    Locked(window, [&] {
        // No menu is opened here, so the preparation is called directly; without it the items
        // would still show the state of the last time. The flags are copied out, so callers can
        // compare them after the lock is released.
        window->MenusBeginning();
        for (const char* label : labels) {
            BMenuItem* item = ItemOf(window, menu, label);
            states.push_back({item != nullptr, item != nullptr && item->IsEnabled(),
                              item != nullptr && item->IsMarked()});
        }
    });
    return states;
}

// Keeps the order of the labels asked for, so the result compares with a plain list of bools. A
// missing item reads the same as a disabled one.
std::vector<bool> Enabled(const std::vector<ItemState>& states) {
    std::vector<bool> enabled;
    for (const ItemState& s : states)
        enabled.push_back(s.found && s.enabled);
    return enabled;
}

// Records the font changes a window is sent, before the window hands them to its view.
class FontChangeRecorder : public BMessageFilter {
public:
    // The code given to the base class limits the filter to kMsgFontChange; other messages do not
    // reach Filter. The log is shared because the test goes on reading it after the filter has
    // been handed to the window.
    explicit FontChangeRecorder(std::shared_ptr<MessageLog> log)
        : BMessageFilter(kMsgFontChange), log_(std::move(log)) {}
    filter_result Filter(BMessage* message, BHandler**) override {
        log_->Add(*message);
        // Lets the message go on to its handler, so recording does not stop the font from
        // changing.
        return B_DISPATCH_MESSAGE;
    }

private:
    std::shared_ptr<MessageLog> log_;
};

// The connection with its private window ("kei"), both running, on a chat font of size 10.
class ChatMenus : public ::testing::Test {
protected:
    void SetUp() override {
        harness = std::make_unique<ConnectionHarness>();
        privateWindow = harness->privateWindow;
        // The harness starts from the built-in settings, so the size goes to the window
        // itself; channel windows take the private window's font.
        Locked(privateWindow, [&] {
            BView* chat = privateWindow->FindView(kChatViewName);
            BFont font;
            chat->GetFont(&font);
            // Size 10 is in the menu's list but is not the 12 that the size test chooses, so that
            // choice makes a visible change.
            font.SetSize(10);
            chat->SetFont(&font, B_FONT_ALL);
            // The font was set on the view directly and not by a menu message, so the marks have
            // to be brought in line here.
            privateWindow->UpdateFontMenu();
        });
        // Server lines go on to the session: a JOIN opens a window, 306 and 305 set away.
        harness->connection->dispatchResponses = true;
        // The waits for pop-ups go by how many are open, so a test has to start from none.
        ASSERT_TRUE(WaitForPopUps(0));
    }
    void TearDown() override {
        // The server's end goes first, then the harness with the connection and its windows.
        // privateWindow must not be used after that, and the wait makes sure that no pop-up is
        // left for the next test.
        server.reset();
        harness.reset();
        EXPECT_TRUE(WaitForPopUps(0));
    }

    // A real link to a loopback server, registered.
    void Connect() {
        // The listener is needed only until the connection is accepted; the accepted peer lives on
        // in server until TearDown.
        LoopbackListener listener;
        server = harness->Open(listener);
        ASSERT_NE(server, nullptr);
        ASSERT_TRUE(harness->WaitForConnected(true, 5000ms));
    }

    // The window of a channel the user has joined, as the server's JOIN opens it.
    KOrvellWindow* OpenChannel(const std::string& name) {
        // The nickname in the prefix is the user's own, "kei", which makes this the user's join
        // and not another member's. The line is handed to the connection directly, so it works
        // without a link to a server too.
        harness->Receive(":kei!keiuser@host JOIN :" + name);
        return harness->WaitForWindow(name);
    }

    // A server line about the user's away state, and the state the menus read once it is in.
    bool ReceiveAway(const std::string& line, bool away) {
        harness->Receive(line);
        // Waits for the status itself to change, so that a menu prepared straight afterwards reads
        // the new state.
        return WaitUntil([&] { return harness->connection->Status()->away == away; });
    }

    // Gives the middle of the title in screen coordinates, which is what the mouse events take: a
    // frame from 40 to 80 across gives 60. The frame is copied out, so the lock is not held while
    // the click is sent.
    BPoint TitlePoint(KOrvellWindow* window, const char* title) {
        BRect frame;
        Locked(window, [&] {
            BMenuBar* bar = BarOf(window);
            for (int32 i = 0; bar != nullptr && i < bar->CountItems(); i++)
                if (std::strcmp(bar->ItemAt(i)->Label(), title) == 0)
                    frame = bar->ConvertToScreen(bar->TitleFrame(i));
        });
        return BPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
    }

    // Clicks a title of the window's bar and gives the pop-up.
    PopUp OpenMenu(KOrvellWindow* window, const char* title) {
        ClickAt(DisplayIdOf(window), FrameOf(window), TitlePoint(window, title));
        std::vector<PopUp> open;
        // Waits for exactly one pop-up, so no other menu may be open when this is called. If none
        // comes, the check fails and the caller gets an empty PopUp.
        EXPECT_TRUE(WaitForPopUps(1, &open));
        return open.empty() ? PopUp() : open[0];
    }

    std::unique_ptr<ConnectionHarness> harness;
    // Null until Connect, or the test itself, has accepted a connection.
    std::unique_ptr<LoopbackPeer> server;
    // Borrowed from the harness, which has to outlive its use.
    KOrvellWindow* privateWindow = nullptr;
};

} // namespace

TEST(ChatMenuTree, MenusItemsShortcutsAndTargets) {
    std::unique_ptr<BMenuBar> bar(KChatMenus::MakeMenuBar());
    EXPECT_STREQ(bar->Name(), "Orvell MenuBar");
    EXPECT_EQ(bar->Layout(), B_ITEMS_IN_ROW);
    EXPECT_EQ(bar->ResizingMode(), uint32(B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP));
    std::vector<std::string> titles;
    for (int32 i = 0; i < bar->CountItems(); i++)
        titles.push_back(bar->ItemAt(i)->Label());
    EXPECT_EQ(titles, (std::vector<std::string>{"Orvell", "Edit", "Font", "Command", "Channel"}));

    // Runs on through the menus without starting again at each one. The Font menu is skipped
    // before the inner loop, so it uses up no rows.
    size_t row = 0;
    for (int32 m = 0; m < bar->CountItems(); m++) {
        BMenu* menu = bar->SubmenuAt(m);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->Layout(), B_ITEMS_IN_COLUMN) << menu->Name();
        if (std::strcmp(menu->Name(), "Font") == 0)
            continue;
        for (int32 i = 0; i < menu->CountItems(); i++, row++) {
            // Has to come before the row is read, or an extra item would index past the end of the
            // table.
            ASSERT_LT(row, std::size(kTree)) << "more items than the table";
            const TreeRow& want = kTree[row];
            BMenuItem* item = menu->ItemAt(i);
            SCOPED_TRACE(Describe(want));
            EXPECT_STREQ(menu->Name(), want.menu);
            if (want.label[0] == '\0') {
                EXPECT_TRUE(item->IsSeparator());
                // A separator has nothing further to compare; the loop header still moves on both
                // the item and the row.
                continue;
            }
            EXPECT_STREQ(item->Label(), want.label);
            ASSERT_NE(item->Message(), nullptr);
            EXPECT_EQ(item->Command(), want.what);
            uint32 modifiers = 0;
            EXPECT_EQ(item->Shortcut(&modifiers), want.shortcut);
            EXPECT_EQ(modifiers, want.modifiers);
            // The bar is in no window here, so items meant for the window have no target yet;
            // those meant for the application already point to be_app.
            EXPECT_EQ(item->Target(), want.target == Aim::Application ? be_app : nullptr);
        }
    }
    // The loop ends when the items do, so missing items at the end show only as a row count below
    // the table's size.
    EXPECT_EQ(row, std::size(kTree)) << "fewer items than the table";
    // The about label ends in the one ellipsis character.
    const char* about = bar->SubmenuAt(0)->ItemAt(0)->Label();
    // The last three bytes are U+2026 in UTF-8; three full stops would fail.
    EXPECT_EQ(std::string(about).substr(std::strlen(about) - 3), "\xE2\x80\xA6");
}

TEST(ChatMenuTree, FontMenuSizesAndFamiliesInByteOrder) {
    // The families are given out of order and with two names that differ only in case. Five items
    // are expected: Size, the separator and three families, sorted by bytes as "A" (0x41), "a"
    // (0x61), "b" (0x62).
    std::unique_ptr<BMenu> font(KChatMenus::MakeFontMenu(
        {{"beta", {"Regular"}}, {"Alpha", {"Bold", "Regular"}}, {"alpha", {}}}));
    EXPECT_STREQ(font->Name(), "Font");
    ASSERT_EQ(font->CountItems(), 5);
    BMenu* size = font->SubmenuAt(0);
    ASSERT_NE(size, nullptr);
    EXPECT_STREQ(font->ItemAt(0)->Label(), "Size");
    EXPECT_EQ(font->ItemAt(0)->Message(), nullptr);
    EXPECT_TRUE(font->ItemAt(1)->IsSeparator());
    EXPECT_TRUE(size->IsRadioMode());
    const int32 sizes[] = {9, 10, 12, 14, 18, 24, 36, 48, 72};
    ASSERT_EQ(size->CountItems(), 9);
    for (int32 i = 0; i < 9; i++) {
        BMenuItem* item = size->ItemAt(i);
        EXPECT_EQ(std::string(item->Label()), std::to_string(sizes[i]));
        EXPECT_EQ(item->Command(), kMsgSizeChange);
        // The fallback -1 is no size in the list, so a message without the field fails as well.
        EXPECT_EQ(item->Message()->GetInt32(kFieldSize, -1), sizes[i]);
    }

    // Upper case sorts before lower case.
    EXPECT_STREQ(font->ItemAt(2)->Label(), "Alpha");
    EXPECT_STREQ(font->ItemAt(3)->Label(), "alpha");
    EXPECT_STREQ(font->ItemAt(4)->Label(), "beta");

    // A family's submenu holds its styles in the platform's order; the family item itself
    // selects the first style, or the family alone when it has none.
    BMenuItem* alpha = font->ItemAt(2);
    ASSERT_NE(alpha->Submenu(), nullptr);
    EXPECT_STREQ(alpha->Submenu()->Name(), "Alpha");
    ASSERT_EQ(alpha->Submenu()->CountItems(), 2);
    BMessage* bold = alpha->Submenu()->ItemAt(0)->Message();
    EXPECT_STREQ(alpha->Submenu()->ItemAt(0)->Label(), "Bold");
    EXPECT_EQ(bold->what, kMsgFontChange);
    EXPECT_STREQ(bold->GetString(kFieldFamily, ""), "Alpha");
    EXPECT_STREQ(bold->GetString(kFieldStyle, ""), "Bold");
    ASSERT_NE(alpha->Message(), nullptr);
    EXPECT_EQ(alpha->Command(), kMsgFontChange);
    EXPECT_STREQ(alpha->Message()->GetString(kFieldFamily, ""), "Alpha");
    EXPECT_STREQ(alpha->Message()->GetString(kFieldStyle, ""), "Bold");
    BMenuItem* lower = font->ItemAt(3);
    ASSERT_NE(lower->Message(), nullptr);
    EXPECT_STREQ(lower->Message()->GetString(kFieldFamily, ""), "alpha");
    // GetString with an empty fallback could not tell a missing style from an empty one, so the
    // field itself is asked for.
    EXPECT_FALSE(lower->Message()->HasField(kFieldStyle));
    // A family without styles still has a submenu, an empty one.
    EXPECT_EQ(lower->Submenu()->CountItems(), 0);
}

TEST_F(ChatMenus, EditItemsFollowTheFocusAndTheSelection) {
    struct Case {
        const char* name;
        const char* focus;
        bool selection;
        // Undo, Cut, Copy, Paste, Clear, Select All
        std::vector<bool> enabled;
    };
    // The output pane offers no more than Copy and Select All, even with a selection. In the
    // input, Cut, Copy and Clear depend on the selection, while Undo, Paste and Select All do not.
    const Case cases[] = {
        {"input, nothing selected", "Input", false, {true, false, false, true, false, true}},
        {"input with a selection", "Input", true, {true, true, true, true, true, true}},
        {"output with a selection", "Output", true, {false, false, true, false, false, true}},
        {"output, nothing selected", "Output", false, {false, false, false, false, false, true}},
    };
    const std::vector<const char*> labels = {"Undo", "Cut", "Copy", "Paste", "Clear", "Select All"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BTextView* focus = nullptr;
        Locked(privateWindow, [&] {
            focus = dynamic_cast<BTextView*>(privateWindow->FindView(c.focus));
            ASSERT_NE(focus, nullptr);
            focus->SetText("some text");
            // Selecting 0 to 4 takes "some" out of "some text"; 0 to 0 is a bare caret, which
            // counts as no selection. Text and selection are set anew for each case, so none
            // depends on the one before.
            focus->Select(0, c.selection ? 4 : 0);
            focus->MakeFocus(true);
        });
        std::vector<ItemState> states = PrepareAndRead(privateWindow, "Edit", labels);
        EXPECT_EQ(Enabled(states), c.enabled);
        // And every Edit item is aimed at the focused pane.
        Locked(privateWindow, [&] {
            for (const char* label : labels)
                EXPECT_EQ(ItemOf(privateWindow, "Edit", label)->Target(), focus) << label;
        });
    }
}

TEST_F(ChatMenus, ConnectionStateAndTargetDecideTheCommands) {
    // The JOIN is fed in by hand, so the channel window is there before any link and the
    // disconnected state can be checked in it.
    KOrvellWindow* japan = OpenChannel("#japan");
    ASSERT_NE(japan, nullptr);
    const std::vector<const char*> commands = {"Away", "List", "Topic", "Names"};

    // Disconnected: Connect only, and the whole Command menu off.
    auto orvell = PrepareAndRead(privateWindow, "Orvell", {"Connect", "Disconnect"});
    EXPECT_EQ(Enabled(orvell), (std::vector<bool>{true, false}));
    Locked(japan, [&] {
        japan->MenusBeginning();
        EXPECT_FALSE(BarOf(japan)->FindItem("Command")->IsEnabled());
        // The item must read as disabled too, not just the menu's title above it.
        EXPECT_FALSE(ItemOf(japan, "Command", "Topic")->IsEnabled());
    });

    Connect();
    // The same windows are prepared again, so the change must come from the connection's state and
    // not from building new menus.
    orvell = PrepareAndRead(privateWindow, "Orvell", {"Connect", "Disconnect"});
    EXPECT_EQ(Enabled(orvell), (std::vector<bool>{false, true}));
    // In the channel window the commands about the channel are on; in the private window,
    // whose target is the nickname, only Away.
    EXPECT_EQ(Enabled(PrepareAndRead(japan, "Command", commands)),
              (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(Enabled(PrepareAndRead(privateWindow, "Command", commands)),
              (std::vector<bool>{true, false, false, false}));

    // Away shows the connection's away state.
    EXPECT_FALSE(PrepareAndRead(japan, "Command", {"Away"})[0].marked);
    // The away lines name no channel; the mark in the channel's window comes from the state of the
    // connection as a whole.
    ASSERT_TRUE(ReceiveAway(":irc.test 306 kei :You have been marked as being away", true));
    EXPECT_TRUE(PrepareAndRead(japan, "Command", {"Away"})[0].marked);
    ASSERT_TRUE(ReceiveAway(":irc.test 305 kei :You are no longer marked as being away", false));
    EXPECT_FALSE(PrepareAndRead(japan, "Command", {"Away"})[0].marked);
}

TEST_F(ChatMenus, FontMenuMarksTheChatViewsFontAndSize) {
    std::vector<KChatMenus::FontFamily> installed = KChatMenus::InstalledFonts();
    if (installed.empty())
        GTEST_SKIP() << "no fonts installed";
    const KChatMenus::FontFamily& family = installed.front();
    ASSERT_FALSE(family.styles.empty());
    // The last style and not the first, so that in a family with several styles a mark that merely
    // falls on the first one is noticed.
    const std::string style = family.styles.back();

    // Sets the font on the chat view, updates the menu and collects the marks in menu order: size,
    // then family, then style. Size 12 gives "size 12", "family ..." and "style ...", while 11
    // gives just the last two.
    auto marks = [&](float size) {
        std::vector<std::string> marked;
        Locked(privateWindow, [&] {
            BView* chat = privateWindow->FindView(kChatViewName);
            BFont font;
            font.SetFamilyAndStyle(family.name.c_str(), style.c_str());
            font.SetSize(size);
            chat->SetFont(&font, B_FONT_ALL);
            privateWindow->UpdateFontMenu();
            BMenu* fontMenu = BarOf(privateWindow)->FindItem("Font")->Submenu();
            BMenu* sizes = fontMenu->SubmenuAt(0);
            for (int32 i = 0; i < sizes->CountItems(); i++)
                if (sizes->ItemAt(i)->IsMarked())
                    marked.push_back(std::string("size ") + sizes->ItemAt(i)->Label());
            // Families start at 2, after the Size submenu and the separator. Every family and
            // style is looked at, so a mark left over from an earlier font would show up as an
            // extra entry.
            for (int32 i = 2; i < fontMenu->CountItems(); i++) {
                BMenuItem* item = fontMenu->ItemAt(i);
                if (item->IsMarked())
                    marked.push_back(std::string("family ") + item->Label());
                for (int32 k = 0; item->Submenu() != nullptr && k < item->Submenu()->CountItems();
                     k++)
                    if (item->Submenu()->ItemAt(k)->IsMarked())
                        marked.push_back(std::string("style ") +
                                         item->Submenu()->ItemAt(k)->Label());
            }
        });
        return marked;
    };
    std::vector<std::string> familyMarks = {"family " + family.name, "style " + style};
    std::vector<std::string> at12 = {"size 12"};
    at12.insert(at12.end(), familyMarks.begin(), familyMarks.end());
    EXPECT_EQ(marks(12), at12);
    EXPECT_EQ(marks(11), familyMarks) << "a size not in the list leaves none marked";
    // Going back to 12 shows that the size mark returns after a size that had none.
    EXPECT_EQ(marks(12), at12);
}

TEST_F(ChatMenus, CommandKeyConnectsThroughTheWindow) {
    LoopbackListener listener;
    // The port must be in the settings before the key is typed, because the key sets off the
    // connecting.
    ChangeSettings([&](KSettings& settings) { settings.port = listener.Port(); });
    // Qt's Control modifier stands for the Command key here. The text is the control character of
    // K, the eleventh letter: 0x0b.
    TypeKey(DisplayIdOf(privateWindow), Qt::Key_K, Qt::ControlModifier, "\x0b");
    server = listener.Accept(5000ms);
    ASSERT_NE(server, nullptr) << "Command+K reached the connection, which connected";
    std::vector<std::string> registration = ReadRegistration(*server);
    ASSERT_FALSE(registration.empty());
    // NICK is the last line of the registration that is read, and carries the harness's nickname.
    EXPECT_EQ(registration.back(), "NICK kei");
}

TEST_F(ChatMenus, CommandControlTSendsTheTopicOfTheWindowsChannel) {
    Connect();
    KOrvellWindow* japan = OpenChannel("#japan");
    ASSERT_NE(japan, nullptr);
    // Control with Alt in Qt's terms is Command+Control here; T is the twentieth letter, so its
    // control character is 0x14. The key goes to the channel's window, and the command must take
    // its target from there.
    TypeKey(DisplayIdOf(japan), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier, "\x14");
    auto line = server->WaitForLineStarting("TOPIC", 5000ms);
    ASSERT_TRUE(line.has_value());
    // The whole line is compared: with a text after the channel, TOPIC would set the topic instead
    // of asking for it.
    EXPECT_EQ(*line, "TOPIC #japan");
}

TEST_F(ChatMenus, ChoosingASizeChangesTheChatViewsFont) {
    PopUp font = OpenMenu(privateWindow, "Font");
    ASSERT_EQ(font.labels.at(0), "Size");
    // Resting on Size opens its submenu, so two pop-ups are then open: the Font menu first, the
    // sizes second.
    MoveTo(font.displayId, font.frame, font.ItemPoint(0));
    std::vector<PopUp> open;
    ASSERT_TRUE(WaitForPopUps(2, &open));
    PopUp sizes = open[1];
    int32 twelve = sizes.IndexOf("12");
    ASSERT_GE(twelve, 0);
    // The events still go through the Font menu's pop-up, with a point that lies in the sizes.
    MoveTo(font.displayId, font.frame, sizes.ItemPoint(twelve));
    ClickAt(font.displayId, font.frame, sizes.ItemPoint(twelve));
    // The choice travels as a message to the window, so the font changes some time after the
    // click. The lock is taken anew for each look, which lets the window handle the message in
    // between.
    EXPECT_TRUE(WaitUntil([&] {
        float size = 0;
        Locked(privateWindow, [&] {
            BFont f;
            privateWindow->FindView(kChatViewName)->GetFont(&f);
            size = f.Size();
        });
        return size == 12;
    }));
    EXPECT_TRUE(WaitForPopUps(0));
    Locked(privateWindow, [&] {
        BMenu* sizeMenu = BarOf(privateWindow)->FindItem("Font")->Submenu()->SubmenuAt(0);
        ASSERT_NE(sizeMenu->FindMarked(), nullptr);
        EXPECT_STREQ(sizeMenu->FindMarked()->Label(), "12");
    });
}

TEST_F(ChatMenus, ChoosingAFamilyItemPostsItsFirstStyle) {
    std::vector<KChatMenus::FontFamily> installed = KChatMenus::InstalledFonts();
    if (installed.empty())
        GTEST_SKIP() << "no fonts installed";
    auto log = std::make_shared<MessageLog>();
    // The filter must be in place before the click, or the message could pass unseen. The window
    // takes ownership of it.
    Locked(privateWindow, [&] { privateWindow->AddCommonFilter(new FontChangeRecorder(log)); });

    PopUp font = OpenMenu(privateWindow, "Font");
    ASSERT_GT(font.labels.size(), 2u);
    // Label 2 is the first family, after Size and the separator. Its first style is looked up by
    // name, because the menu is sorted and the installed list need not be in the same order.
    std::string family = font.labels[2];
    std::string first;
    for (const auto& f : installed)
        if (f.name == family && !f.styles.empty())
            first = f.styles.front();
    ASSERT_FALSE(first.empty());
    // Onto the family item (its style submenu opens), then a click on the item itself.
    MoveTo(font.displayId, font.frame, font.ItemPoint(2));
    // The click must wait for the style submenu, since the point is that an item with an open
    // submenu can still be chosen itself.
    ASSERT_TRUE(WaitForPopUps(2));
    ClickAt(font.displayId, font.frame, font.ItemPoint(2));
    BMessage change;
    ASSERT_TRUE(log->WaitFor(kMsgFontChange, &change));
    EXPECT_STREQ(change.GetString(kFieldFamily, ""), family.c_str());
    EXPECT_STREQ(change.GetString(kFieldStyle, ""), first.c_str());
    EXPECT_TRUE(WaitForPopUps(0));
}

TEST_F(ChatMenus, ChannelMenuListsTheSlotsAndBringsAWindowForward) {
    KOrvellWindow* first = OpenChannel("#first");
    KOrvellWindow* second = OpenChannel("#second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Closing the window in slot 1 leaves its slot free.
    BMessenger(first).SendMessage(B_QUIT_REQUESTED);
    // Closing happens in the window's own time, so the slot is watched until it is empty; only
    // then is the menu prepared.
    ASSERT_TRUE(WaitUntil([&] { return harness->connection->SharedWindows()->At(1) == nullptr; }));

    Locked(second, [&] {
        second->MenusBeginning();
        BMenu* channels = BarOf(second)->FindItem("Channel")->Submenu();
        ASSERT_EQ(channels->CountItems(), 3);
        // The list goes by slot: 0 is the private window, 1 the one just closed, 2 "#second". The
        // free slot keeps its row as "parted", so "#second" stays at index 2 with the key '2' and
        // does not move up to '1'. A key of 0 means no shortcut.
        const char* labels[] = {"Private", "parted", "#second"};
        const char keys[] = {'0', 0, '2'};
        for (int32 i = 0; i < 3; i++) {
            BMenuItem* item = channels->ItemAt(i);
            EXPECT_STREQ(item->Label(), labels[i]);
            EXPECT_EQ(item->Shortcut(), keys[i]) << labels[i];
        }
        EXPECT_FALSE(channels->ItemAt(1)->IsEnabled());
        EXPECT_EQ(channels->ItemAt(1)->Message(), nullptr);
        EXPECT_TRUE(channels->ItemAt(2)->IsEnabled());
        EXPECT_EQ(channels->ItemAt(2)->Command(), kMsgChannelSelect);
        // Channel names show in the chat font.
        BFont chat;
        BFont menu;
        second->FindView(kChatViewName)->GetFont(&chat);
        channels->GetFont(&menu);
        EXPECT_EQ(menu, chat);
    });

    // With #second in front, "Private" brings the private window forward; "parted" does
    // nothing.
    Locked(second, [&] { second->Activate(true); });
    int32 secondId = DisplayIdOf(second);
    int32 privateId = DisplayIdOf(privateWindow);
    // "#second" must really be in front first, or the later check on the private window could pass
    // without the menu having done anything.
    ASSERT_TRUE(WaitUntil([&] { return DisplayServer::Instance().ActiveWindow() == secondId; }));
    PopUp channels = OpenMenu(second, "Channel");
    EXPECT_EQ(channels.labels, (std::vector<std::string>{"Private", "parted", "#second"}));
    // Clicks the disabled "parted" row first. The menu has to stay open, and the next click uses
    // the same pop-up.
    ClickAt(channels.displayId, channels.frame, channels.ItemPoint(1));
    std::vector<PopUp> open;
    ASSERT_TRUE(WaitForPopUps(1, &open)) << "a disabled item keeps the menu open";
    ClickAt(channels.displayId, channels.frame, channels.ItemPoint(0));
    EXPECT_TRUE(WaitUntil([&] { return DisplayServer::Instance().ActiveWindow() == privateId; }));
    EXPECT_TRUE(WaitForPopUps(0));
}
