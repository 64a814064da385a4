// The menu kit: the item and menu model, invoking items, Command shortcuts, and pop-up menus
// driven through the display server's events as a user drives them.
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QImage>

#include <app/AppDefs.h>
#include <app/Looper.h>
#include <interface/Menu.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <interface/SeparatorItem.h>
#include <interface/TextView.h>
#include <interface/Window.h>

#include "MenuTestSupport.h"
#include "display/DisplayServer.h"
#include "tests/support/Desktop.h"
#include "tests/support/WaitUntil.h"

namespace {

constexpr uint32 kOpen = FourCC("open");
constexpr uint32 kLocked = FourCC("lckd");
constexpr uint32 kAlpha = FourCC("alfa");
constexpr uint32 kBeta = FourCC("beta");
constexpr uint32 kParent = FourCC("prnt");
constexpr uint32 kCut = FourCC("cut_");
constexpr uint32 kHidden = FourCC("hidn");
constexpr uint32 kRow = FourCC("row_");

// A looper that keeps what it is sent.
class RecordingLooper : public BLooper {
public:
    RecordingLooper() : BLooper("recorder") {}
    void MessageReceived(BMessage* message) override { log->Add(*message); }
    std::shared_ptr<MessageLog> log = std::make_shared<MessageLog>();
};

// A window with a bar of three menus over a text view:
//   "File": "Open" (Command+O), separator, "Locked" (disabled, Command+L), "Sub" (submenu:
//           "Alpha", "Beta" with Command+Control+B; the "Sub" item itself posts kParent)
//   "Edit": "Cut" (Command+X)
//   "Off":  disabled, "Hidden" (Command+H)
//   "Long": 120 rows, taller than the screen
class MenuWindowUnderTest : public BWindow {
public:
    MenuWindowUnderTest() : BWindow(BRect(100, 100, 499, 399), "menus", B_TITLED_WINDOW, 0) {
        bar = new BMenuBar(BRect(0, 0, 0, 0), "bar");
        auto* file = new BMenu("File");
        file->AddItem(new BMenuItem("Open", new BMessage(kOpen), 'O'));
        file->AddSeparatorItem();
        locked = new BMenuItem("Locked", new BMessage(kLocked), 'L');
        locked->SetEnabled(false);
        file->AddItem(locked);
        auto* sub = new BMenu("Sub");
        sub->AddItem(new BMenuItem("Alpha", new BMessage(kAlpha)));
        sub->AddItem(new BMenuItem("Beta", new BMessage(kBeta), 'B', B_CONTROL_KEY));
        file->AddItem(new BMenuItem(sub, new BMessage(kParent)));
        bar->AddItem(file);
        auto* edit = new BMenu("Edit");
        edit->AddItem(new BMenuItem("Cut", new BMessage(kCut), 'X'));
        bar->AddItem(edit);
        auto* off = new BMenu("Off");
        off->AddItem(new BMenuItem("Hidden", new BMessage(kHidden), 'H'));
        off->SetEnabled(false);
        bar->AddItem(off);
        auto* rows = new BMenu("Long");
        for (int32 i = 0; i < 120; i++)
            rows->AddItem(new BMenuItem(("Row " + std::to_string(i)).c_str(), new BMessage(kRow)));
        bar->AddItem(rows);
        AddChild(bar);
        BRect below = Bounds();
        below.top = bar->Frame().bottom + 1;
        text = new BTextView(below, "text", BRect(2, 2, below.Width() - 2, below.Height() - 2),
                             B_FOLLOW_ALL, B_WILL_DRAW);
        AddChild(text);
        text->MakeFocus(true);
    }

    void MenusBeginning() override {
        beginnings++;
        if (onBeginning)
            onBeginning(this);
    }
    void MenusEnded() override { endings++; }
    void MessageReceived(BMessage* message) override {
        log->Add(*message);
        BWindow::MessageReceived(message);
    }

    BMenuBar* bar;
    BMenuItem* locked;
    BTextView* text;
    std::atomic<int> beginnings{0};
    std::atomic<int> endings{0};
    std::function<void(MenuWindowUnderTest*)> onBeginning;
    std::shared_ptr<MessageLog> log = std::make_shared<MessageLog>();
};

class MenuEvents : public ::testing::Test {
protected:
    void SetUp() override {
        window = new MenuWindowUnderTest();
        window->Show();
        id = DisplayIdOf(window);
        frame = FrameOf(window);
        ASSERT_TRUE(WaitForPopUps(0));
    }
    void TearDown() override {
        if (window->Lock())
            window->Quit();
        EXPECT_TRUE(WaitForPopUps(0)) << "a pop-up outlived its window";
    }

    BPoint TitlePoint(int32 title) {
        BRect t;
        if (window->Lock()) {
            t = window->bar->ConvertToScreen(window->bar->TitleFrame(title));
            window->Unlock();
        }
        return BPoint((t.left + t.right) / 2, (t.top + t.bottom) / 2);
    }
    // Clicks the title and waits for its pop-up.
    PopUp OpenTitle(int32 title, size_t expectedPopUps = 1) {
        ClickAt(id, frame, TitlePoint(title));
        std::vector<PopUp> open;
        EXPECT_TRUE(WaitForPopUps(expectedPopUps, &open));
        return open.empty() ? PopUp() : open.back();
    }
    int32 OpenTitleNow() {
        int32 title = -2;
        if (window->Lock()) {
            title = window->bar->OpenTitle();
            window->Unlock();
        }
        return title;
    }
    bool Idle() {
        return WaitUntil([&] { return window->CountQueuedMessages() == 0; });
    }

    MenuWindowUnderTest* window = nullptr;
    int32 id = -1;
    BRect frame;
};

} // namespace

TEST(MenuModel, ItemsSubmenusAndRemoval) {
    BMenu menu("menu");
    auto* first = new BMenuItem("First", new BMessage(kOpen));
    auto* second = new BMenuItem("Second", nullptr);
    EXPECT_TRUE(menu.AddItem(first));
    EXPECT_TRUE(menu.AddItem(second, 0));
    EXPECT_FALSE(menu.AddItem(first)) << "an item is in one menu only";
    auto* sub = new BMenu("Deep");
    sub->AddItem(new BMenuItem("Inner", new BMessage(kAlpha)));
    EXPECT_TRUE(menu.AddItem(sub));
    EXPECT_TRUE(menu.AddSeparatorItem());

    ASSERT_EQ(menu.CountItems(), 4);
    EXPECT_EQ(menu.ItemAt(0), second);
    EXPECT_EQ(menu.IndexOf(first), 1);
    EXPECT_EQ(menu.ItemAt(4), nullptr);
    EXPECT_EQ(menu.SubmenuAt(2), sub);
    EXPECT_STREQ(menu.ItemAt(2)->Label(), "Deep");
    EXPECT_EQ(sub->Superitem(), menu.ItemAt(2));
    EXPECT_EQ(sub->Supermenu(), &menu);
    EXPECT_TRUE(menu.ItemAt(3)->IsSeparator());
    EXPECT_FALSE(menu.ItemAt(3)->IsEnabled());

    // Found here or below, by label and by command.
    EXPECT_EQ(menu.FindItem("Inner"), sub->ItemAt(0));
    EXPECT_EQ(menu.FindItem(kAlpha), sub->ItemAt(0));
    EXPECT_EQ(menu.FindItem(kOpen), first);
    EXPECT_EQ(menu.FindItem("Missing"), nullptr);

    // A submenu's state is its item's.
    sub->SetEnabled(false);
    EXPECT_FALSE(menu.ItemAt(2)->IsEnabled());
    EXPECT_FALSE(sub->ItemAt(0)->IsEnabled());
    menu.ItemAt(2)->SetEnabled(true);
    EXPECT_TRUE(sub->IsEnabled());
    EXPECT_TRUE(sub->ItemAt(0)->IsEnabled());

    // Removing hands the item back.
    BMenuItem* removed = menu.RemoveItem(int32(0));
    EXPECT_EQ(removed, second);
    EXPECT_EQ(removed->Menu(), nullptr);
    delete removed;
    EXPECT_TRUE(menu.RemoveItem(first));
    delete first;
    EXPECT_FALSE(menu.RemoveItem(first));
    EXPECT_TRUE(menu.RemoveItems(0, 2, true));
    EXPECT_EQ(menu.CountItems(), 0);
}

TEST(MenuModel, RadioModeKeepsOneMark) {
    BMenu sizes("Size");
    for (const char* label : {"9", "10", "12"})
        sizes.AddItem(new BMenuItem(label, new BMessage(kRow)));
    sizes.ItemAt(0)->SetMarked(true);
    sizes.ItemAt(2)->SetMarked(true);
    // Without radio mode marks are independent.
    EXPECT_TRUE(sizes.ItemAt(0)->IsMarked());
    sizes.SetRadioMode(true);
    EXPECT_EQ(sizes.FindMarked(), sizes.ItemAt(0)) << "turning radio mode on keeps the first";
    EXPECT_FALSE(sizes.ItemAt(2)->IsMarked());
    sizes.ItemAt(1)->SetMarked(true);
    EXPECT_EQ(sizes.FindMarked(), sizes.ItemAt(1));
    EXPECT_FALSE(sizes.ItemAt(0)->IsMarked());
    sizes.ItemAt(1)->SetMarked(false);
    EXPECT_EQ(sizes.FindMarked(), nullptr);
}

TEST(MenuInvoke, CopyWithIndexGoesToTheTarget) {
    auto* target = new RecordingLooper();
    std::shared_ptr<MessageLog> log = target->log;
    target->Run();

    BMenu menu("menu");
    menu.AddItem(new BMenuItem("Zero", new BMessage(kAlpha)));
    menu.AddSeparatorItem();
    auto* tagged = new BMessage(kBeta);
    tagged->AddString("tag", "kept");
    auto* two = new BMenuItem("Two", tagged);
    menu.AddItem(two);
    menu.SetRadioMode(true);
    ASSERT_EQ(two->SetTarget(target), B_OK);
    EXPECT_EQ(two->Target(), target);

    ASSERT_EQ(two->Invoke(), B_OK);
    BMessage sent;
    ASSERT_TRUE(log->WaitFor(kBeta, &sent));
    EXPECT_EQ(sent.GetInt32("index", -1), 2);
    EXPECT_TRUE(sent.HasField("when"));
    void* source = nullptr;
    EXPECT_EQ(sent.FindPointer("source", &source), B_OK);
    EXPECT_EQ(source, two);
    EXPECT_STREQ(sent.GetString("tag", ""), "kept") << "the item's own fields travel along";
    EXPECT_TRUE(two->IsMarked()) << "choosing in radio mode marks";
    EXPECT_FALSE(two->Message()->HasField("index")) << "the item's message stays as it was";

    // Disabled items and items without a message send nothing.
    two->SetEnabled(false);
    EXPECT_NE(two->Invoke(), B_OK);
    auto* bare = new BMenuItem("Bare", nullptr);
    menu.AddItem(bare);
    bare->SetTarget(target);
    EXPECT_NE(bare->Invoke(), B_OK);
    EXPECT_NE(menu.ItemAt(1)->Invoke(), B_OK) << "a separator";
    snooze(50000);
    EXPECT_EQ(log->Count(kBeta), 1u);
    EXPECT_EQ(log->Messages().size(), 1u);

    // An item without a target and outside any window has nowhere to go.
    EXPECT_NE(menu.ItemAt(0)->Invoke(), B_OK);
    if (target->Lock())
        target->Quit();
}

TEST_F(MenuEvents, BarFitsTheWindowAndIsTheKeyMenuBar) {
    window->Lock();
    EXPECT_EQ(window->KeyMenuBar(), window->bar);
    BRect bar = window->bar->Frame();
    EXPECT_EQ(bar.left, 0);
    EXPECT_EQ(bar.top, 0);
    EXPECT_EQ(bar.Width(), window->Bounds().Width());
    EXPECT_GT(bar.Height(), 10) << "as tall as the font needs";
    // Titles in a row, left to right.
    EXPECT_LT(window->bar->TitleFrame(0).right, window->bar->TitleFrame(1).left);
    window->Unlock();
}

TEST_F(MenuEvents, ShortcutsAreMatchedAfterMenusBeginning) {
    // The window disables "Open" as the menus begin: the shortcut must see that at once.
    std::atomic<bool> disableOpen{false};
    window->onBeginning = [&](MenuWindowUnderTest* w) {
        w->bar->SubmenuAt(0)->ItemAt(0)->SetEnabled(!disableOpen);
    };
    TypeKey(id, Qt::Key_O, Qt::ControlModifier, "\x0f");
    BMessage open;
    ASSERT_TRUE(window->log->WaitFor(kOpen, &open));
    EXPECT_EQ(open.GetInt32("index", -1), 0);
    EXPECT_GE(window->beginnings.load(), 1);

    // Command+Control+B reaches into the submenu.
    TypeKey(id, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier, "\x02");
    EXPECT_TRUE(window->log->WaitFor(kBeta));

    // Disabled by MenusBeginning, by its own state, or by its menu: nothing happens, and the
    // key does not reach the text view either.
    disableOpen = true;
    TypeKey(id, Qt::Key_O, Qt::ControlModifier, "\x0f");
    TypeKey(id, Qt::Key_L, Qt::ControlModifier, "\x0c");
    TypeKey(id, Qt::Key_H, Qt::ControlModifier, "\x08");
    ASSERT_TRUE(Idle());
    snooze(50000);
    EXPECT_EQ(window->log->Count(kOpen), 1u);
    EXPECT_EQ(window->log->Count(kLocked), 0u);
    EXPECT_EQ(window->log->Count(kHidden), 0u);
    window->Lock();
    EXPECT_STREQ(window->text->Text(), "");
    window->Unlock();
    EXPECT_EQ(OpenPopUps().size(), 0u) << "shortcuts open no menu";
}

TEST_F(MenuEvents, ClickOpensAPopUpAndChoosesAnItem) {
    ASSERT_TRUE(WaitUntil([&] { return DisplayServer::Instance().ActiveWindow() == id; }));
    PopUp file = OpenTitle(0);
    snooze(50000);
    EXPECT_EQ(DisplayServer::Instance().ActiveWindow(), id) << "a pop-up takes no activation";
    EXPECT_TRUE(window->IsActive());
    EXPECT_EQ(window->beginnings.load(), 1);
    EXPECT_EQ(file.title, "File");
    ASSERT_EQ(file.labels, (std::vector<std::string>{"Open", "", "Locked", "Sub"}));
    // Right under the title, in front of the window.
    BPoint title = TitlePoint(0);
    BRect bar;
    if (window->Lock()) {
        bar = window->bar->ConvertToScreen(window->bar->Bounds());
        window->Unlock();
    }
    EXPECT_EQ(file.frame.top, bar.bottom + 1);
    EXPECT_LE(file.frame.left, title.x);
    EXPECT_EQ(OpenTitleNow(), 0);

    // The pop-up drew its items: text darker than the menu's grey.
    QImage pixels;
    ASSERT_TRUE(WaitUntil([&] {
        pixels = DisplayServer::Instance().PublishedFrame(file.displayId);
        return !pixels.isNull();
    }));
    BRect open = file.items[0];
    int dark = 0;
    for (int y = int(open.top); y <= int(open.bottom); y++)
        for (int x = int(open.left); x <= int(open.right); x++)
            dark += qGray(pixels.pixel(x, y)) < 100;
    EXPECT_GT(dark, 10) << "the label \"Open\" is drawn";

    // Over a disabled item nothing is highlighted; a click on it chooses nothing.
    MoveTo(file.displayId, file.frame, file.ItemPoint(2));
    ClickAt(file.displayId, file.frame, file.ItemPoint(2));
    std::vector<PopUp> now;
    ASSERT_TRUE(WaitForPopUps(1, &now));
    EXPECT_EQ(now[0].selected, -1);

    MoveTo(file.displayId, file.frame, file.ItemPoint(0));
    ASSERT_TRUE(WaitForSelection(1, 0, 0, &now));
    ClickAt(file.displayId, file.frame, file.ItemPoint(0));
    BMessage chosen;
    ASSERT_TRUE(window->log->WaitFor(kOpen, &chosen));
    EXPECT_EQ(chosen.GetInt32("index", -1), 0);
    EXPECT_TRUE(WaitForPopUps(0));
    EXPECT_TRUE(WaitUntil([&] { return window->endings.load() == 1; }));
    EXPECT_EQ(window->log->Count(kLocked), 0u);
}

TEST_F(MenuEvents, EscapeAndClicksOutsideClose) {
    PopUp file = OpenTitle(0);
    TypeKey(file.displayId, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    EXPECT_TRUE(WaitForPopUps(0));
    EXPECT_TRUE(WaitUntil([&] { return window->endings.load() == 1; }));

    // A press far away, as the pointer grab delivers it to the pop-up.
    file = OpenTitle(0);
    PressAt(file.displayId, file.frame, BPoint(file.frame.right + 200, file.frame.bottom + 50));
    EXPECT_TRUE(WaitForPopUps(0));

    // A click on the open title closes its menu again.
    file = OpenTitle(0);
    ClickAt(file.displayId, file.frame, TitlePoint(0));
    EXPECT_TRUE(WaitForPopUps(0));

    // A disabled title opens nothing.
    ClickAt(id, frame, TitlePoint(2));
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(WaitForPopUps(0));
    EXPECT_EQ(window->log->Messages().size(), 0u) << "nothing was chosen";
    EXPECT_TRUE(WaitUntil([&] { return window->endings.load() == 3; }));
}

TEST_F(MenuEvents, KeyboardWalksItemsAndSubmenus) {
    PopUp file = OpenTitle(0);
    // Down: "Open"; Down: past the separator and the disabled item to "Sub"; Right: into the
    // submenu, on "Alpha"; Down: "Beta"; Enter chooses it.
    TypeKey(file.displayId, Qt::Key_Down, Qt::NoModifier);
    TypeKey(file.displayId, Qt::Key_Down, Qt::NoModifier);
    std::vector<PopUp> open;
    ASSERT_TRUE(WaitForSelection(1, 0, 3, &open));
    TypeKey(file.displayId, Qt::Key_Right, Qt::NoModifier);
    ASSERT_TRUE(WaitForSelection(2, 1, 0, &open));
    EXPECT_EQ(open[1].labels, (std::vector<std::string>{"Alpha", "Beta"}));
    EXPECT_EQ(open[1].title, "Sub");
    EXPECT_GE(open[1].frame.left, open[0].frame.right - 1) << "to the right of its parent";

    // Keys reach the submenu's pop-up as well as the first one.
    TypeKey(open[1].displayId, Qt::Key_Down, Qt::NoModifier);
    ASSERT_TRUE(WaitForSelection(2, 1, 1, &open));
    // Left closes the submenu only; Right opens it again.
    TypeKey(open[1].displayId, Qt::Key_Left, Qt::NoModifier);
    ASSERT_TRUE(WaitForSelection(1, 0, 3, &open));
    TypeKey(file.displayId, Qt::Key_Right, Qt::NoModifier);
    TypeKey(file.displayId, Qt::Key_Down, Qt::NoModifier);
    TypeKey(file.displayId, Qt::Key_Return, Qt::NoModifier, "\r");
    BMessage beta;
    ASSERT_TRUE(window->log->WaitFor(kBeta, &beta));
    EXPECT_EQ(beta.GetInt32("index", -1), 1);
    EXPECT_TRUE(WaitForPopUps(0));

    // Right on an item without a submenu goes to the next title's menu; a letter finds an
    // item; Left goes back past the disabled title.
    file = OpenTitle(0);
    TypeKey(file.displayId, Qt::Key_Down, Qt::NoModifier);
    TypeKey(file.displayId, Qt::Key_Right, Qt::NoModifier);
    ASSERT_TRUE(WaitUntil([&] {
        auto now = OpenPopUps();
        return now.size() == 1 && now[0].title == "Edit";
    }));
    EXPECT_TRUE(WaitUntil([&] { return OpenTitleNow() == 1; }));
    TypeKey(file.displayId, Qt::Key_Right, Qt::NoModifier);
    ASSERT_TRUE(WaitUntil([&] {
        auto now = OpenPopUps();
        return now.size() == 1 && now[0].title == "Long";
    }));
    TypeKey(file.displayId, Qt::Key_Left, Qt::NoModifier);
    TypeKey(file.displayId, Qt::Key_Left, Qt::NoModifier);
    ASSERT_TRUE(WaitUntil([&] {
        auto now = OpenPopUps();
        return now.size() == 1 && now[0].title == "File";
    }));
    TypeKey(file.displayId, Qt::Key_S, Qt::NoModifier, "s");
    ASSERT_TRUE(WaitForSelection(1, 0, 3, &open));

    // A Command key closes the menus and works as a shortcut.
    TypeKey(file.displayId, Qt::Key_X, Qt::ControlModifier, "\x18");
    EXPECT_TRUE(window->log->WaitFor(kCut));
    EXPECT_TRUE(WaitForPopUps(0));
}

TEST_F(MenuEvents, PointerOpensSubmenusAndSwitchesTitles) {
    PopUp file = OpenTitle(0);
    MoveTo(file.displayId, file.frame, file.ItemPoint(3));
    std::vector<PopUp> open;
    ASSERT_TRUE(WaitForPopUps(2, &open));
    PopUp sub = open[1];
    EXPECT_EQ(sub.labels, (std::vector<std::string>{"Alpha", "Beta"}));
    // Its first item lines up with the item that opened it.
    EXPECT_NEAR(sub.frame.top + sub.items[0].top, file.frame.top + file.items[3].top, 1);

    // The first pop-up gets the pointer wherever it is; the submenu's item is chosen.
    MoveTo(file.displayId, file.frame, sub.ItemPoint(0));
    ClickAt(file.displayId, file.frame, sub.ItemPoint(0));
    BMessage alpha;
    ASSERT_TRUE(window->log->WaitFor(kAlpha, &alpha));
    EXPECT_EQ(alpha.GetInt32("index", -1), 0);
    EXPECT_TRUE(WaitForPopUps(0));

    // A click on an item that opens a submenu and has a message of its own chooses it.
    file = OpenTitle(0);
    MoveTo(file.displayId, file.frame, file.ItemPoint(3));
    ASSERT_TRUE(WaitForPopUps(2));
    ClickAt(file.displayId, file.frame, file.ItemPoint(3));
    BMessage parent;
    ASSERT_TRUE(window->log->WaitFor(kParent, &parent));
    EXPECT_EQ(parent.GetInt32("index", -1), 3);
    EXPECT_TRUE(WaitForPopUps(0));

    // Moving onto another title opens its menu in place of the first.
    file = OpenTitle(0);
    MoveTo(file.displayId, file.frame, TitlePoint(1));
    ASSERT_TRUE(WaitUntil([&] {
        auto now = OpenPopUps();
        return now.size() == 1 && now[0].title == "Edit";
    }));
    EXPECT_TRUE(WaitUntil([&] { return OpenTitleNow() == 1; }));
    // Onto the disabled title: the open menu stays.
    MoveTo(file.displayId, file.frame, TitlePoint(2));
    ASSERT_TRUE(WaitForPopUps(1, &open));
    EXPECT_EQ(open[0].title, "Edit");
    TypeKey(file.displayId, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    EXPECT_TRUE(WaitForPopUps(0));
    EXPECT_EQ(window->beginnings.load(), 3) << "once per opening, not per title";
}

TEST_F(MenuEvents, MenuTallerThanTheScreenScrolls) {
    PopUp rows = OpenTitle(3);
    BRect screen = DisplayServer::Instance().ScreenFrame();
    ASSERT_TRUE(screen.IsValid());
    EXPECT_LE(rows.frame.bottom, screen.bottom);
    EXPECT_TRUE(rows.scrollable);
    // End walks to the last row, scrolling it into view; Enter chooses it.
    TypeKey(rows.displayId, Qt::Key_End, Qt::NoModifier);
    std::vector<PopUp> open;
    ASSERT_TRUE(WaitForSelection(1, 0, 119, &open));
    EXPECT_GT(open[0].scroll, 0);
    EXPECT_LE(open[0].items[119].bottom, open[0].frame.Height()) << "the last row shows";
    TypeKey(rows.displayId, Qt::Key_Return, Qt::NoModifier, "\r");
    BMessage row;
    ASSERT_TRUE(window->log->WaitFor(kRow, &row));
    EXPECT_EQ(row.GetInt32("index", -1), 119);
}
