// The parts of the connection and its windows that need the application's desktop: new windows
// cascading across the screen and taking the focus only when the user asked for them, minimizing
// the others from the Channel menu, and the alert of a failed connect.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <app/Application.h>
#include <app/Messenger.h>
#include <interface/Alert.h>
#include <interface/Button.h>
#include <interface/InterfaceDefs.h>
#include <interface/Menu.h>
#include <interface/MenuItem.h>
#include <interface/TextView.h>

#include <display/DisplayServer.h>

#include "connection/MessageCodes.h"
#include "tests/support/Alerts.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WaitUntil.h"
#include "ui/KAttentionMarks.h"
#include "ui/KChatMenus.h"
#include "ui/KOrvellWindow.h"
#include "ui/WindowPlacement.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

void Activate(BWindow* window) {
    Locked(window, [&] { window->Activate(); });
}

// The window a JOIN of the user makes the connection open, once it is there.
KOrvellWindow* Join(ConnectionHarness& harness, const std::string& channel) {
    harness.connection->dispatchResponses = true;
    harness.Receive(":kei!u@localhost JOIN :" + channel);
    return harness.WaitForWindow(channel);
}

class WindowDesktopTest : public testing::Test {
protected:
    KOrvellWindow* NewWindow(const std::string& name) { return Join(harness, name); }

    ConnectionHarness harness;
};

} // namespace

TEST_F(WindowDesktopTest, ANewWindowTakesTheNextFreeSpotOfTheCascade) {
    KOrvellWindow* own = harness.privateWindow;
    Activate(own);
    ASSERT_TRUE(WaitUntil([&] { return FrontWindow() == own; }));
    KOrvellWindow* made = NewWindow("#cascade");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Frame().LeftTop(), own->Frame().LeftTop() + BPoint(16, 16));
    EXPECT_EQ(made->Frame().Width(), own->Frame().Width());
    EXPECT_EQ(made->Frame().Height(), own->Frame().Height());

    // Whichever window is in front: the spot after the last one taken.
    Activate(own);
    ASSERT_TRUE(WaitUntil([&] { return FrontWindow() == own; }));
    KOrvellWindow* next = NewWindow("#next");
    EXPECT_EQ(next->Frame().LeftTop(), made->Frame().LeftTop() + BPoint(16, 16));
}

TEST_F(WindowDesktopTest, TwelveWindowsOnTwelveSpotsOnTheScreen) {
    const BRect screen = screen_frame();
    std::vector<BPoint> origins{harness.privateWindow->Frame().LeftTop()};
    for (int i = 0; i < 12; i++) {
        KOrvellWindow* made = NewWindow("#w" + std::to_string(i));
        ASSERT_NE(made, nullptr);
        const BRect frame = made->Frame();
        EXPECT_TRUE(screen.Contains(frame)) << "window " << i << " reaches off the screen";
        for (BPoint other : origins)
            EXPECT_NE(frame.LeftTop(), other) << "window " << i << " on a spot already taken";
        origins.push_back(frame.LeftTop());
    }
}

TEST(WindowPlacement, TheCascadeWrapsAtTheBottomAndIsTakenAgainWhenFull) {
    // Room for three rows and four spots across.
    const BRect screen(0, 0, 100 + 3 * kWindowCascade, 100 + 2 * kWindowCascade);
    const BPoint start(0, 0);
    auto spot = [](float x, float y) { return BPoint(x * kWindowCascade, y * kWindowCascade); };
    struct Case {
        const char* description;
        std::vector<BPoint> taken;
        BPoint expected;
    };
    const std::vector<Case> cases = {
        {"an empty screen", {}, spot(0, 0)},
        {"down the diagonal", {spot(0, 0), spot(1, 1)}, spot(2, 2)},
        {"back to the top at the bottom", {spot(0, 0), spot(1, 1), spot(2, 2)}, spot(3, 0)},
        {"a gap is filled first", {spot(0, 0), spot(2, 2)}, spot(1, 1)},
        {"a window moved a little holds its spot", {BPoint(3, 2)}, spot(1, 1)},
        {"all taken: the spot with the fewest windows",
         {spot(0, 0), spot(1, 1), spot(2, 2), spot(3, 0), spot(0, 0), spot(2, 2)},
         spot(1, 1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CascadeOrigin(c.taken, screen, start, 100, 100), c.expected) << c.description;
}

TEST_F(WindowDesktopTest, AWindowTheServerOpensLeavesTheActivationWhereItWas) {
    KOrvellWindow* own = harness.privateWindow;
    Activate(own);
    ASSERT_TRUE(WaitUntil([&] { return own->IsActive(); }));
    KOrvellWindow* made = NewWindow("#server");
    ASSERT_NE(made, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !made->IsHidden(); }));
    // Long enough for an activation on its way to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(own->IsActive());
    EXPECT_FALSE(made->IsActive());

    // One the user asked for comes forward.
    harness.Type("/JOIN #Asked,#other", "kei");
    KOrvellWindow* asked = NewWindow("#asked");
    ASSERT_NE(asked, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return asked->IsActive(); }));
}

TEST(WindowDesktop, WithNoWindowInFrontANewWindowOpensAtTheDefaultOrigin) {
    ConnectionHarness hidden(false);
    ASSERT_EQ(FrontWindow(), nullptr);
    KOrvellWindow* made = Join(hidden, "#first");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Frame(),
              BRect(kDefaultOrigin, kDefaultOrigin + BPoint(kWindowWidth, kWindowHeight)));
}

TEST_F(WindowDesktopTest, AJoinWhileTheApplicationHoldsItsLockNeverWaitsForIt) {
    // As when the application, quitting, holds its own lock and waits for the connection's:
    // the connection's thread must still place a new window and a window set the cursor.
    KOrvellWindow* own = harness.privateWindow;
    Activate(own);
    ASSERT_TRUE(WaitUntil([&] { return FrontWindow() == own; }));
    ASSERT_TRUE(be_app->Lock());
    std::atomic<bool> done{false};
    KOrvellWindow* made = nullptr;
    std::thread connection([&] {
        made = NewWindow("#locked");
        be_app->SetCursor(B_HAND_CURSOR);
        BWindow* first = be_app->CountWindows() > 0 ? be_app->WindowAt(0) : nullptr;
        EXPECT_NE(first, nullptr);
        done = true;
    });
    bool inTime = WaitUntil([&] { return done.load(); });
    be_app->Unlock();
    connection.join();
    EXPECT_TRUE(inTime);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Frame().LeftTop(), own->Frame().LeftTop() + BPoint(16, 16));
    be_app->SetCursor(B_CURSOR_SYSTEM_DEFAULT);
}

TEST_F(WindowDesktopTest, MinimizeOthersLeavesOnlyTheChosenWindow) {
    KOrvellWindow* own = harness.privateWindow;
    KOrvellWindow* a = NewWindow("#a");
    KOrvellWindow* b = NewWindow("#b");
    ASSERT_NE(b, nullptr);
    // Option with the Channel menu's item for #a, which has the second slot.
    DisplayServer::Instance().NoteModifiers(B_OPTION_KEY);
    BMessage select(kMsgChannelSelect);
    select.AddInt32(kFieldIndex, 1);
    BMessenger(a).SendMessage(&select);
    EXPECT_TRUE(WaitUntil([&] { return own->IsMinimized() && b->IsMinimized(); }));
    DisplayServer::Instance().NoteModifiers(0);
    EXPECT_FALSE(a->IsMinimized());
}

TEST_F(WindowDesktopTest, AFailedConnectShowsTheStopAlertAndWaitsForIt) {
    const uint16_t port = FreeLoopbackPort();
    ChangeSettings([&](KSettings& settings) { settings.port = port; });
    const int sockets = TcpSocketCount();
    CaptureStdout();
    CaptureStderr();
    BMessage connect(kMsgConnect);
    harness.Post(&connect);
    BAlert* alert = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (alert = FindAlert()) != nullptr; }));
    std::string err = GetCapturedStderr();
    GetCapturedStdout();
    EXPECT_TRUE(err.ends_with("Can't open IRC connection\n")) << err;

    BMessenger messenger(alert);
    ASSERT_TRUE(messenger.LockTarget());
    EXPECT_STREQ(alert->Title(), "");
    // The first line as it always was, then why.
    EXPECT_STREQ(
        alert->TextView()->Text(),
        "Can't open IRC connection\nThe server could not be reached (Connection refused).");
    EXPECT_EQ(alert->Type(), B_STOP_ALERT);
    ASSERT_NE(alert->ButtonAt(0), nullptr);
    EXPECT_STREQ(alert->ButtonAt(0)->Label(), "OK");
    EXPECT_EQ(alert->ButtonAt(1), nullptr);
    alert->Unlock();

    // While the alert is up the connection handles nothing.
    EXPECT_NE(harness.connection->LockWithTimeout(200000), B_OK);

    BMessage escape = EscapeKey();
    messenger.SendMessage(&escape);
    ASSERT_TRUE(WaitUntil([&] { return !messenger.IsValid(); }));
    ASSERT_EQ(harness.connection->LockWithTimeout(2000000), B_OK);
    EXPECT_FALSE(harness.Connected());
    harness.connection->Unlock();
    // The failed attempt's socket is closed, and no reader was started for it.
    EXPECT_EQ(TcpSocketCount(), sockets);
    EXPECT_TRUE(NoReaderThreadLeft());
}

TEST_F(WindowDesktopTest, AHighlightMarksAWindowThatIsNotActiveUntilItIsLookedAt) {
    KOrvellWindow* own = harness.privateWindow;
    Activate(own);
    ASSERT_TRUE(WaitUntil([&] { return own->IsActive(); }));
    KOrvellWindow* channel = NewWindow("#marks");
    ASSERT_NE(channel, nullptr);
    auto markedInMenu = [&] {
        BMenu menu("Channel");
        KChatMenus::BuildChannelMenu(&menu, *own->Connection().windows);
        BMenuItem* item = menu.ItemAt(1);
        return item != nullptr && item->IsMarked();
    };

    // Talk that does not name us marks nothing; a line that does marks the window.
    harness.Receive(":ann!a@h PRIVMSG #marks :lunch?");
    harness.Receive(":ann!a@h PRIVMSG #marks :KEI: lunch?");
    ASSERT_TRUE(WaitUntil([&] { return KAttentionMarks::Marked(channel); }));
    EXPECT_TRUE(markedInMenu());
    EXPECT_FALSE(KAttentionMarks::Marked(own));

    Activate(channel);
    EXPECT_TRUE(WaitUntil([&] { return !KAttentionMarks::Marked(channel); }));
    EXPECT_FALSE(markedInMenu());

    // In the window being looked at, a highlight marks nothing.
    harness.Receive(":ann!a@h PRIVMSG #marks :kei, again");
    ASSERT_TRUE(harness.prints.WaitFor(
        [&](const PrintedLine& line) { return line.text == "<ann> kei, again\n"; }, kWaitLimit));
    // Once the window's lock is free, it has done with that line.
    Locked(channel, [] {});
    EXPECT_FALSE(KAttentionMarks::Marked(channel));
}
