// Faults of a real server (Debian's ngircd on loopback): the server killed while a window is
// in the pauses of a text of several lines.
#include <chrono>

#include <gtest/gtest.h>

#include "tests/support/ChatPanes.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/RawClient.h"
#include "tests/support/TestSettings.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

TEST(NgircdFault, AServerKilledWhileAWindowShowsALongTextLosesNoneOfItsLines) {
    NgircdServer server;
    ASSERT_EQ(server.Failure(), "");
    ConnectionHarness harness;
    harness.connection->dispatchResponses = true;
    // Three lines: the window pauses half a second after each.
    ChangeSettings([](KSettings& settings) {
        settings.SetTemplate(TemplateId::kPrivmsg, "<%NICK>\n%MESSAGE\n-- end");
    });
    auto ann = RawClient::Register(server.Port(), "ann");
    ASSERT_NE(ann, nullptr);
    harness.ConnectTo(server.Port());
    ASSERT_TRUE(harness.connection->WaitForResponsesHolding(" 376 kei ", 1, 5s));

    const std::string text = "<ann>\nhello there\n-- end\n";
    ann->Send("PRIVMSG kei :hello there");
    ASSERT_TRUE(
        harness.prints.WaitFor([&](const PrintedLine& line) { return line.text == text; }, 5s));
    // The window has begun the text and is in its first pause.
    CaptureStderr();
    auto killed = std::chrono::steady_clock::now();
    server.Kill();
    ASSERT_TRUE(harness.WaitForConnected(false, 5s));
    // The connection does not wait for the window.
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 1s);
    ASSERT_TRUE(
        harness.prints.WaitFor([](const PrintedLine& line) { return line.code == "ERROR"; }, 5s));
    GetCapturedStderr();

    const std::string shown = OutputText(harness.privateWindow);
    size_t whole = shown.find(text);
    ASSERT_NE(whole, std::string::npos) << shown;
    EXPECT_NE(shown.find("ERROR :The ", whole + text.size()), std::string::npos) << shown;
    EXPECT_TRUE(NoReaderThreadLeft());
}
