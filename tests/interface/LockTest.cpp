// Windows, views, text views and menus are used under their window's lock: a call that changes
// them from a thread without it aborts, naming the call, instead of racing with the window.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <interface/Menu.h>
#include <interface/MenuBar.h>
#include <interface/MenuItem.h>
#include <interface/TextView.h>
#include <interface/Window.h>

#include "tests/support/LooperCalls.h"

namespace {

// A running window with a view, a text view and a menu bar with a submenu.
class LockTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = new BWindow(BRect(100, 100, 399, 299), "locks", B_TITLED_WINDOW, 0);
        auto* bar = new BMenuBar(BRect(0, 0, 299, 19), "bar");
        auto* menu = new BMenu("Edit");
        auto* sub = new BMenu("More");
        item = new BMenuItem("Deep", new BMessage(FourCC("deep")));
        sub->AddItem(item);
        menu->AddItem(sub);
        bar->AddItem(menu);
        window->AddChild(bar);
        view = new BView(BRect(0, 30, 99, 129), "box", B_FOLLOW_NONE, B_WILL_DRAW);
        window->AddChild(view);
        text = new BTextView(BRect(100, 30, 299, 199), "text", BRect(1, 1, 198, 168), B_FOLLOW_NONE,
                             B_WILL_DRAW);
        window->AddChild(text);
        window->Show();
    }
    void TearDown() override { Close(window); }

    BWindow* window = nullptr;
    BView* view = nullptr;
    BTextView* text = nullptr;
    BMenuItem* item = nullptr;
};

} // namespace

TEST_F(LockTest, ChangingAWindowWithoutItsLockAborts) {
#ifndef ORVELLAN_ASSERT_LOCKS
    GTEST_SKIP() << "lock assertions are off in this build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* call;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"AddChild", [&] { window->AddChild(new BView(BRect(0, 0, 9, 9), "x", 0, 0)); }},
        {"SetTitle", [&] { window->SetTitle("other"); }},
        {"ResizeTo", [&] { window->ResizeTo(200, 100); }},
        {"MoveTo", [&] { view->MoveTo(5, 40); }},
        {"MakeFocus", [&] { text->MakeFocus(true); }},
        {"SetFont", [&] { view->SetFont(be_bold_font); }},
        {"Insert", [&] { text->Insert("raced"); }},
        {"Delete", [&] { text->Delete(0, 1); }},
        {"SetText", [&] { text->SetText("raced"); }},
        {"Select", [&] { text->Select(0, 0); }},
        {"SetMarked", [&] { item->SetMarked(true); }},
        {"AddItem", [&] { item->Menu()->AddSeparatorItem(); }},
    };
    for (const Case& c : cases)
        EXPECT_DEATH(c.make(), std::string(c.call) + " needs the lock of looper \"locks\"")
            << c.call;
    // The same calls under the lock go through.
    Locked(window, [&] {
        for (const Case& c : cases)
            c.make();
    });
    Locked(window, [&] { EXPECT_STREQ(text->Text(), "raced"); });
#endif
}
