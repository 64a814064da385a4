// The application object: start-up, the About box, and the order of windows for switching.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <app/Messenger.h>
#include <interface/Alert.h>
#include <interface/TextView.h>

#include "UiTestSupport.h"
#include "app/ProgramInfo.h"
#include "config/KPreference.h"
#include "tests/support/Alerts.h"
#include "tests/support/AppWindows.h"
#include "tests/support/Desktop.h"
#include "tests/support/FakeIRCServer.h"
#include "tests/support/GeometryPrinters.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/RecordingConnection.h"
#include "tests/support/WaitUntil.h"
#include "ui/KOrvellWindow.h"

namespace {

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override { ResetPreferences(); }
};

// The windows of the application that are chat windows, in its order.
std::vector<KOrvellWindow*> ChatWindows() {
    std::vector<KOrvellWindow*> found;
    ForEachWindow([&](BWindow* window) {
        if (auto* chat = dynamic_cast<KOrvellWindow*>(window))
            found.push_back(chat);
    });
    return found;
}

} // namespace

TEST_F(StartupTest, OneWindowPrivateAtTheDefaultOriginAndNoConnection) {
    FakeIRCServer server;
    KPreference::Instance()->port = server.Port();
    ASSERT_TRUE(ChatWindows().empty());
    int32 quitsBefore = TestApp()->QuitRequests();

    TestApp()->StartProgram();
    std::vector<KIRCConnection*> connections = TestApp()->Connections();
    ASSERT_EQ(connections.size(), 1u);
    KIRCConnection* connection = connections[0];
    std::vector<KOrvellWindow*> windows = ChatWindows();
    ASSERT_EQ(windows.size(), 1u);
    KOrvellWindow* window = windows[0];
    EXPECT_EQ(connection->PrivateWindow(), window);
    EXPECT_EQ(connection->WindowSlots(), std::vector<KOrvellWindow*>{window});
    EXPECT_STREQ(window->Title(), "Private");
    EXPECT_EQ(window->Frame(), BRect(85, 104, 585, 404));
    EXPECT_FALSE(window->IsHidden());
    Locked(window, [&] { EXPECT_EQ(window->Target(), "me"); });

    // Nothing goes to the network until the user chooses Connect.
    EXPECT_FALSE(server.Accept(std::chrono::milliseconds(300)));
    EXPECT_FALSE(connection->connected);

    // Closing the private window ends the connection, and with it the program.
    ASSERT_TRUE(CloseFromDesktop(window));
    EXPECT_TRUE(WaitUntil([&] { return TestApp()->Connections().empty(); }));
    EXPECT_TRUE(WaitUntil([&] { return TestApp()->QuitRequests() == quitsBefore + 1; }));
}

TEST_F(StartupTest, AboutBoxShowsTheNameAndTheVersion) {
    be_app->PostMessage(B_ABOUT_REQUESTED);
    BAlert* alert = WaitForAlert();
    ASSERT_NE(alert, nullptr);
    std::string text;
    Locked(alert, [&] { text = alert->TextView()->Text(); });
    EXPECT_EQ(text, "Orvellan 1.0d8 (1998-12-21)");
    EXPECT_EQ(text, kProgramName + " " + kProgramVersion);
    EXPECT_EQ(alert->Type(), B_INFO_ALERT);
    TypeKey(alert, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_TRUE(WaitUntil([&] { return !BMessenger(static_cast<BLooper*>(alert)).IsValid(); }));
}

TEST_F(StartupTest, NextAndPreviousWindowWrapAroundAcrossFreeSlots) {
    auto* connection = new RecordingConnection;
    connection->keepRequests = true;
    connection->Run();
    KOrvellWindow* slot0 = OpenChatWindow("Private", "me", connection);
    KOrvellWindow* slot1 = OpenChatWindow("#a", "#a", connection);
    KOrvellWindow* slot2 = OpenChatWindow("#b", "#b", connection);
    KOrvellWindow* slot3 = OpenChatWindow("#c", "#c", connection);
    ASSERT_TRUE(CloseFromDesktop(slot2));
    ASSERT_TRUE(WaitUntil([&] { return connection->WindowSlots()[2] == nullptr; }));
    TestApp()->AddConnection(connection);

    struct Case {
        const char* name;
        KOrvellWindow* from;
        bool next;
        KOrvellWindow* to;
    };
    const Case cases[] = {
        {"next after 1", slot1, true, slot3},
        {"next after 3 wraps", slot3, true, slot0},
        {"next after 0", slot0, true, slot1},
        {"previous before 0 wraps", slot0, false, slot3},
        {"previous before 3", slot3, false, slot1},
        {"unknown goes to 0", nullptr, true, slot0},
    };
    for (const Case& c : cases) {
        KOrvellWindow* found =
            c.next ? TestApp()->NextWindow(c.from) : TestApp()->PreviousWindow(c.from);
        EXPECT_EQ(found, c.to) << c.name;
    }

    TestApp()->RemoveConnection(connection);
    connection->End();
    EXPECT_TRUE(Gone(slot0) && Gone(slot1) && Gone(slot3));
}
