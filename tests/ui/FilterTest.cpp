// The keyboard of a chat window, driven through the display server as the desktop drives it.
#include <gtest/gtest.h>

#include <string>

#include <QCursor>
#include <QInputMethodEvent>

#include <interface/InlineTextView.h>
#include <interface/InterfaceDefs.h>
#include <interface/TextView.h>

#include "UiTestSupport.h"
#include "connection/MessageCodes.h"
#include "display/DisplayServer.h"
#include "display/DisplayTestCalls.h"
#include "tests/support/ChatPanes.h"
#include "tests/support/ConnectionWindows.h"
#include "tests/support/Desktop.h"
#include "tests/support/GeometryPrinters.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/WaitUntil.h"
#include "ui/KOrvellView.h"
#include "ui/KOrvellWindow.h"

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

class FilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPreferences();
        connection = new OfflineConnection;
        // The window under test is the connection's first, its private window: the keys are
        // the same in every chat window, and a channel window would start with its JOIN line.
        window = connection->OpenPrivateWindow("#japan", "#japan");
        connection->Run();
    }
    void TearDown() override {
        TestApp()->RemoveConnection(connection);
        connection->End();
    }

    // The 'send' messages so far, as (channel, text).
    Lines Sent() {
        Lines sent;
        for (const BMessage& m : connection->Requests(kMsgSend))
            sent.emplace_back(m.GetString(kFieldChannel, "(none)"),
                              m.GetString(kFieldText, "(none)"));
        return sent;
    }
    void FocusOutput() {
        Locked(window, [&] { OutputOf(window)->MakeFocus(true); });
    }
    // Everything typed so far has reached the window and the connection.
    void Settled() {
        ASSERT_TRUE(Settle(window));
        RoundTrip(connection);
    }

    OfflineConnection* connection = nullptr;
    KOrvellWindow* window = nullptr;
};

} // namespace

TEST_F(FilterTest, EnterSendsTheLineToTheWindowsTarget) {
    TypeText(window, "hello /world");
    TypeKey(window, Qt::Key_Return, Qt::NoModifier, "\r");
    Settled();
    EXPECT_EQ(Sent(), (Lines{{"#japan", "hello /world"}}));
    EXPECT_EQ(InputText(window), "");

    // With Command held it sends the same way; an empty line is sent too.
    TypeText(window, "again");
    TypeKey(window, Qt::Key_Return, Qt::ControlModifier, "");
    TypeKey(window, Qt::Key_Enter, Qt::NoModifier, "\r");
    Settled();
    EXPECT_EQ(Sent(), (Lines{{"#japan", "hello /world"}, {"#japan", "again"}, {"#japan", ""}}));
    EXPECT_EQ(InputText(window), "");
}

TEST_F(FilterTest, EnterConfirmsPendingInputMethodTextInsteadOfSending) {
    TypeText(window, "a");
    SendToWidget(window, [] { return new QInputMethodEvent(QString::fromUtf8("にほん"), {}); });
    Settled();
    bool composing = false;
    Locked(window, [&] { composing = InputOf(window)->HasMikakutei(); });
    ASSERT_TRUE(composing);

    TypeKey(window, Qt::Key_Return, Qt::NoModifier, "\r");
    Settled();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(InputText(window), "aにほん");

    // The input method confirms; the next Enter sends.
    SendToWidget(window, [] {
        auto* commit = new QInputMethodEvent;
        commit->setCommitString(QString::fromUtf8("日本"));
        return commit;
    });
    TypeKey(window, Qt::Key_Return, Qt::NoModifier, "\r");
    Settled();
    EXPECT_EQ(Sent(), (Lines{{"#japan", "a日本"}}));
}

TEST_F(FilterTest, KeysInTheOutputPaneMoveTheFocusToTheInputLine) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        const char* focus;
        std::string input;
    };
    const Case cases[] = {
        {"a letter is typed into the input line", Qt::Key_A, Qt::NoModifier, "a", "Input", "a"},
        {"Tab only moves the focus", Qt::Key_Tab, Qt::NoModifier, "\t", "Input", ""},
        {"Shift+Tab is delivered to the input line", Qt::Key_Backtab, Qt::ShiftModifier, "",
         "Input", "\t"},
        {"Command keys stay with the output pane", Qt::Key_A, Qt::ControlModifier, "", "Output",
         ""},
    };
    PostPrint(window, "NOTICE", "some output\n");
    for (const Case& c : cases) {
        Locked(window, [&] { InputOf(window)->SetText(""); });
        FocusOutput();
        TypeKey(window, c.key, c.modifiers, c.text);
        Settled();
        EXPECT_EQ(FocusName(window), c.focus) << c.name;
        EXPECT_EQ(InputText(window), c.input) << c.name;
        EXPECT_EQ(OutputText(window), "some output\n") << c.name;
    }
    EXPECT_TRUE(Sent().empty());
}

TEST_F(FilterTest, TabWithLockKeysOnlyMovesTheFocus) {
    // The offscreen desktop reports no lock keys, so the key comes as the display server
    // posts it.
    for (uint32 locks : {uint32(B_CAPS_LOCK), uint32(B_NUM_LOCK | B_SCROLL_LOCK)}) {
        FocusOutput();
        PostKeyFromDesktop(window, B_TAB, locks, "\t");
        Settled();
        EXPECT_EQ(FocusName(window), "Input") << locks;
        EXPECT_EQ(InputText(window), "") << locks;
    }
}

TEST_F(FilterTest, CommandCommaAndPeriodSwitchWindowsWithWrapAround) {
    KOrvellWindow* slot0 = window;
    KOrvellWindow* slot1 = connection->Join("#a", BRect(120, 120, 620, 420));
    KOrvellWindow* slot2 = connection->Join("#b", BRect(140, 140, 640, 440));
    KOrvellWindow* slot3 = connection->Join("#c", BRect(160, 160, 660, 460));
    ASSERT_TRUE(slot1 != nullptr && slot2 != nullptr && slot3 != nullptr);
    ASSERT_TRUE(CloseFromDesktop(slot2));
    ASSERT_TRUE(WaitUntil([&] { return SlotsOf(*connection).at(2) == nullptr; }));
    TestApp()->AddConnection(connection);

    struct Case {
        const char* name;
        KOrvellWindow* from;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        KOrvellWindow* to;
    };
    const Case cases[] = {
        {"period in 1 goes to 3", slot1, Qt::Key_Period, Qt::ControlModifier, ".", slot3},
        {"period in 3 wraps to 0", slot3, Qt::Key_Period, Qt::ControlModifier, ".", slot0},
        {"comma in 0 wraps to 3", slot0, Qt::Key_Comma, Qt::ControlModifier, ",", slot3},
        {"comma in 3 goes to 1", slot3, Qt::Key_Comma, Qt::ControlModifier, ",", slot1},
        {"greater in 0 goes to 1", slot0, Qt::Key_Greater, Qt::ControlModifier | Qt::ShiftModifier,
         ">", slot1},
        {"less in 1 goes to 0", slot1, Qt::Key_Less, Qt::ControlModifier | Qt::ShiftModifier, "<",
         slot0},
    };
    for (const Case& c : cases) {
        // Start from a window that is neither of the two.
        KOrvellWindow* other = c.from != slot1 && c.to != slot1   ? slot1
                               : c.from != slot3 && c.to != slot3 ? slot3
                                                                  : slot0;
        ASSERT_TRUE(ActivateAndWait(other)) << c.name;
        // A window learns that it lost the activation from a message of its own: until it has
        // handled that, it still says it is active, and the check below would pass before the
        // key had done anything, leaving the key's activation to land in the next case.
        ASSERT_TRUE(WaitUntil([&] { return !c.to->IsActive(); })) << c.name;
        TypeKey(c.from, c.key, c.modifiers, c.text);
        EXPECT_TRUE(WaitUntil([&] { return c.to->IsActive(); })) << c.name;
        // The key itself inserts nothing.
        EXPECT_EQ(InputText(c.from), "") << c.name;
    }
}

TEST_F(FilterTest, WithFocusFollowingTheMousePointerGoesToTheTitleTab) {
    KOrvellWindow* chosen = connection->Join("#a", BRect(100, 200, 600, 500));
    ASSERT_NE(chosen, nullptr);
    set_focus_follows_mouse(true);
    BMessage select(kMsgChannelSelect);
    select.AddInt32(kFieldIndex, 1);
    BMessenger(window).SendMessage(&select);
    EXPECT_TRUE(WaitUntil([&] { return chosen->IsActive(); }));
    QPoint pointer;
    EXPECT_TRUE(WaitUntil([&] {
        OnGuiThread([&] { pointer = QCursor::pos(); });
        return pointer == QPoint(116, 181);
    })) << pointer.x()
        << ", " << pointer.y();
    set_focus_follows_mouse(false);
}

// Ctrl+V in the input pane: a text of several lines goes to the connection whole, for the
// session to send line by line; a single line is pasted into the pane as always.
TEST_F(FilterTest, APasteOfSeveralLinesIsSentAndOneLineIsPasted) {
    TypeText(window, "draft");
    Settled();
    DisplayServer::Instance().SetClipboardText("一行目\n二行目\r\n三行目\n");
    TypeKey(window, Qt::Key_V, Qt::ControlModifier, "\x16");
    Settled();
    EXPECT_EQ(Sent(), (Lines{{"#japan", "一行目\n二行目\r\n三行目\n"}}));
    EXPECT_EQ(InputText(window), "draft");

    DisplayServer::Instance().SetClipboardText(" and more\n");
    TypeKey(window, Qt::Key_V, Qt::ControlModifier, "\x16");
    Settled();
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_EQ(InputText(window), "draft and more");
}
