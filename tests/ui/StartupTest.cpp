// The application object: start-up, the About box, and the order of windows for switching.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <app/Messenger.h>
#include <interface/Alert.h>
#include <interface/TextView.h>

#include "UiTestSupport.h"
#include "config/ProgramInfo.h"
#include "connection/KConnectionStatus.h"
#include "tests/support/Alerts.h"
#include "tests/support/AppWindows.h"
#include "tests/support/ConnectionWindows.h"
#include "tests/support/Desktop.h"
#include "tests/support/FakeIRCServer.h"
#include "tests/support/GeometryPrinters.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WaitUntil.h"
#include "ui/KOrvellWindow.h"

namespace {

// Each case works on the one running application. What outlives a case there, such as the count of
// quit requests, is measured as a difference, and connections are taken off its list before the
// case ends.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { ResetPreferences(); }
};

// The windows of the application that are chat windows, in its order.
std::vector<KOrvellWindow*> ChatWindows() {
    // The cast leaves out alerts and other plain windows. The pointers hold only as long as their
    // windows stay open, since nothing here keeps a window alive.
    std::vector<KOrvellWindow*> found;
    ForEachWindow([&](BWindow* window) {
        if (auto* chat = dynamic_cast<KOrvellWindow*>(window))
            found.push_back(chat);
    });
    return found;
}

} // namespace

TEST_F(StartupTest, OneWindowPrivateAtTheDefaultOriginAndNoConnection) {
    // Listening begins before the program starts, so a connection made too early would be accepted
    // within the 300 ms wait below and fail the test.
    FakeIRCServer server;
    ChangeSettings([&](KSettings& settings) { settings.port = server.Port(); });
    ASSERT_TRUE(ChatWindows().empty());
    int32 quitsBefore = TestApp()->QuitRequests();

    TestApp()->StartProgram();
    std::vector<KIRCConnection*> connections = TestApp()->Connections();
    ASSERT_EQ(connections.size(), 1u);
    KIRCConnection* connection = connections[0];
    std::vector<KOrvellWindow*> windows = ChatWindows();
    ASSERT_EQ(windows.size(), 1u);
    KOrvellWindow* window = windows[0];
    std::vector<KWindowSlots::Slot> listed = connection->SharedWindows()->Copy();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].window, window);
    EXPECT_TRUE(listed[0].isPrivate);
    EXPECT_EQ(listed[0].target, "me");
    EXPECT_STREQ(window->Title(), "Private");
    EXPECT_EQ(window->Frame(), BRect(85, 104, 585, 404));
    EXPECT_FALSE(window->IsHidden());
    Locked(window, [&] { EXPECT_EQ(window->Target(), "me"); });

    // Nothing goes to the network until the user chooses Connect.
    EXPECT_FALSE(server.Accept(std::chrono::milliseconds(300)));
    EXPECT_FALSE(connection->Status()->connected);

    // Closing the private window ends the connection, and with it the program.
    ASSERT_TRUE(CloseFromDesktop(window));
    // The quit request is only counted: UiTestApp refuses it while tests are running, so the
    // application is still there for the next test.
    EXPECT_TRUE(WaitUntil([&] { return TestApp()->Connections().empty(); }));
    EXPECT_TRUE(WaitUntil([&] { return TestApp()->QuitRequests() == quitsBefore + 1; }));
}

TEST_F(StartupTest, AboutBoxShowsTheNameAndTheVersion) {
    // Posting returns at once and the application opens the box from its own loop, hence the wait
    // for the alert.
    be_app->PostMessage(B_ABOUT_REQUESTED);
    BAlert* alert = WaitForAlert();
    ASSERT_NE(alert, nullptr);
    std::string text;
    Locked(alert, [&] { text = alert->TextView()->Text(); });
    EXPECT_EQ(text, "Orvellan 1.0d8 (1998-12-21)\nVersion " + std::string(kReleaseVersion));
    EXPECT_EQ(alert->Type(), B_INFO_ALERT);
    TypeKey(alert, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_TRUE(WaitUntil([&] { return !BMessenger(static_cast<BLooper*>(alert)).IsValid(); }));
}

TEST_F(StartupTest, NextAndPreviousWindowWrapAroundAcrossFreeSlots) {
    auto* connection = new OfflineConnection;
    KOrvellWindow* slot0 = connection->OpenPrivateWindow("Private", "me");
    // The private window takes slot 0 before the loop runs. Join needs the running loop, because
    // it sends a JOIN line for the connection to handle.
    connection->Run();
    KOrvellWindow* slot1 = connection->Join("#a");
    KOrvellWindow* slot2 = connection->Join("#b");
    KOrvellWindow* slot3 = connection->Join("#c");
    ASSERT_TRUE(slot0 != nullptr && slot1 != nullptr && slot2 != nullptr && slot3 != nullptr);
    ASSERT_TRUE(CloseFromDesktop(slot2));
    // The freed slot stays in the list as a null between slots 1 and 3. The connection clears it
    // some time after the window has gone, so this needs a wait of its own.
    ASSERT_TRUE(WaitUntil([&] { return SlotsOf(*connection).at(2) == nullptr; }));
    TestApp()->AddConnection(connection);

    struct Case {
        const char* name;
        KOrvellWindow* from;
        bool next;
        KOrvellWindow* to;
    };
    // With slots 0, 1, null, 3, going forward from 1 skips 2 and lands on 3, and going back from 3
    // lands on 1. A window in no slot, here null, leads to slot 0.
    const Case cases[] = {
        {"next after 1", slot1, true, slot3},
        {"next after 3 wraps", slot3, true, slot0},
        {"next after 0", slot0, true, slot1},
        {"previous before 0 wraps", slot0, false, slot3},
        {"previous before 3", slot3, false, slot1},
        {"unknown goes to 0", nullptr, true, slot0},
    };
    for (const Case& c : cases) {
        BWindow* found = c.next ? TestApp()->NextWindow(c.from) : TestApp()->PreviousWindow(c.from);
        EXPECT_EQ(found, c.to) << c.name;
    }

    // Off the application's list first, so that window switching can't reach a connection that is
    // ending.
    TestApp()->RemoveConnection(connection);
    connection->End();
    // Checked once, without waiting: End has to return only after the remaining windows are gone.
    EXPECT_TRUE(Gone(slot0) && Gone(slot1) && Gone(slot3));
}
