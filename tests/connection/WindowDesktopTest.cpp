// The parts of the connection and its windows that need the application's desktop: new windows
// cascading from the front window, minimizing the others from the Channel menu, and the alert
// of a failed connect.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <app/Application.h>
#include <app/Messenger.h>
#include <interface/Alert.h>
#include <interface/Button.h>
#include <interface/InterfaceDefs.h>
#include <interface/TextView.h>

#include <display/DisplayServer.h>

#include "connection/MessageCodes.h"
#include "tests/support/Alerts.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WaitUntil.h"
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

TEST_F(WindowDesktopTest, ANewWindowCascadesFromTheWindowInFront) {
    KOrvellWindow* own = harness.privateWindow;
    Activate(own);
    ASSERT_TRUE(WaitUntil([&] { return FrontWindow() == own; }));
    KOrvellWindow* made = NewWindow("#cascade");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Frame().LeftTop(), own->Frame().LeftTop() + BPoint(16, 16));
    EXPECT_EQ(made->Frame().Width(), own->Frame().Width());
    EXPECT_EQ(made->Frame().Height(), own->Frame().Height());

    Activate(made);
    ASSERT_TRUE(WaitUntil([&] { return FrontWindow() == made; }));
    KOrvellWindow* next = NewWindow("#next");
    EXPECT_EQ(next->Frame().LeftTop(), made->Frame().LeftTop() + BPoint(16, 16));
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
