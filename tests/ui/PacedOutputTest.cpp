// A display text of several lines is paced on a timer, not by sleeping: while its lines appear
// half a second apart, the window goes on taking keys, and a line typed meanwhile reaches the
// server at once. Against a scripted server on 127.0.0.1, as the program runs for the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <QKeyEvent>

#include <app/Messenger.h>
#include <kernel/OS.h>

#include "UiTestSupport.h"
#include "config/KSettings.h"
#include "connection/KIRCConnection.h"
#include "connection/MessageCodes.h"
#include "tests/support/ChatPanes.h"
#include "tests/support/ConnectionWindows.h"
#include "tests/support/Desktop.h"
#include "tests/support/FakeIRCServer.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WaitUntil.h"
#include "ui/KOrvellView.h"
#include "ui/KOrvellWindow.h"

namespace {

// Four lines: a message in this form is shown over two seconds.
constexpr const char* kFourLines = "<%NICK>\n%MESSAGE\n(3)\n(4)";
const std::vector<std::string> kPacedLines = {"<ann>\n", "hello\n", "(3)\n", "(4)\n"};
const std::string kEcho = ">me< typed meanwhile\n";

class PacedOutputTest : public ConnectedProgramTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartConnected(
            [](KSettings& settings) {
                settings.SetTemplate(TemplateId::kPrivmsg, kFourLines);
                settings.SetTemplate(TemplateId::kPrivmsgSelf, ">%NICK< %MESSAGE");
            },
            {":me!user@host JOIN :#japan"}));
    }

    void TearDown() override {
        ConnectedProgramTest::TearDown();
        ResetPreferences();
    }
};

// How many of the expected lines the output shows, in order from its start; -1 when it shows
// anything else (a line out of order, twice, or one that should not be there).
int LinesShown(const std::string& output, const std::vector<std::string>& expected) {
    size_t at = 0;
    int count = 0;
    for (const std::string& line : expected) {
        if (output.compare(at, line.size(), line) != 0)
            break;
        at += line.size();
        count++;
    }
    return at == output.size() ? count : -1;
}

} // namespace

TEST_F(PacedOutputTest, KeysAndTheLineTypedGoOnWhileAFourLineTextIsPaced) {
    KOrvellWindow* japan = WaitForWindow("#japan");
    ASSERT_NE(japan, nullptr);
    ASSERT_TRUE(ActivateAndWait(japan));
    ASSERT_TRUE(Settle(japan));
    ASSERT_EQ(FocusName(japan), std::string(KOrvellView::kInputName));
    // What the join showed stays as it is; the lines of this test come after it.
    const std::string before = OutputText(japan);
    auto after = [&] {
        std::string text = OutputText(japan);
        return text.starts_with(before) ? text.substr(before.size()) : "(changed) " + text;
    };

    std::vector<std::string> expected = kPacedLines;
    expected.push_back(kEcho);
    std::vector<bigtime_t> shownAt;
    int malformed = 0;
    // Notes when each expected line showed up, looking every millisecond or two.
    auto look = [&] {
        int shown = LinesShown(after(), expected);
        if (shown < 0) {
            malformed++;
            return;
        }
        while (int(shownAt.size()) < shown)
            shownAt.push_back(system_time());
    };

    server.Send(":ann!a@example.jp PRIVMSG #japan :hello");
    ASSERT_TRUE(WaitUntil([&] {
        look();
        return !shownAt.empty() || malformed > 0;
    }));
    ASSERT_EQ(malformed, 0) << after();
    ASSERT_EQ(shownAt.size(), 1u) << "the text is paced";

    // Typed in the first pause: the keys are in the input line at once.
    bigtime_t typed = system_time();
    TypeText(japan, "typed meanwhile");
    ASSERT_TRUE(WaitUntil([&] {
        look();
        return InputText(japan) == "typed meanwhile";
    }));
    bigtime_t inInput = system_time();
    EXPECT_LT(inInput - typed, 300000) << "the keys waited for the text";

    // Sent: on the wire within 300 ms of the Return key, while the text is still being shown.
    bigtime_t entered = system_time();
    TypeKey(japan, Qt::Key_Return, Qt::NoModifier, "\r");
    ASSERT_TRUE(server.WaitForLine("PRIVMSG #japan :typed meanwhile", kDeadline));
    bigtime_t sent = system_time();
    look();
    EXPECT_LT(sent - entered, 300000) << "the line typed waited for the text";
    EXPECT_LT(shownAt.size(), kPacedLines.size()) << "typed and sent only after the text";
    EXPECT_EQ(InputText(japan), "");

    // The four lines, in order, half a second apart; then, after the pause that follows the
    // last, the echo of the line typed, which waited behind them.
    ASSERT_TRUE(WaitUntil(
        [&] {
            look();
            return shownAt.size() == expected.size() || malformed > 0;
        },
        10s));
    ASSERT_EQ(malformed, 0) << after();
    auto half = [](bigtime_t span) { return span > 350000 && span < 900000; };
    for (size_t i = 1; i < shownAt.size(); i++)
        EXPECT_PRED1(half, shownAt[i] - shownAt[i - 1]) << "before line " << i;

    // Nothing lost, nothing twice, nothing more: the text once, the echo once, and one line
    // on the wire.
    snooze(600000);
    ASSERT_TRUE(Settle(japan));
    std::string all;
    for (const std::string& line : expected)
        all += line;
    EXPECT_EQ(after(), all);
    Sync();
    std::vector<std::string> wire;
    for (std::string& line : server.TakeLines()) {
        if (!line.starts_with("PONG "))
            wire.push_back(line);
    }
    EXPECT_EQ(wire, std::vector<std::string>{"PRIVMSG #japan :typed meanwhile"});
}
