// The connection against scripted loopback servers: registration, the send path, the reader's
// framing and back-pressure, disconnecting and losing the link.
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include <app/Message.h>
#include <app/Messenger.h>
#include <kernel/OS.h>

#include "connection/MessageCodes.h"
#include "encoding/JISConversion.h"
#include "tests/support/AlertDismisser.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WaitUntil.h"
#include "ui/KOrvellWindow.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

using Clock = std::chrono::steady_clock;

class ConnectionTest : public testing::Test {
protected:
    std::unique_ptr<LoopbackPeer> Open() { return harness.Open(listener, &registration); }

    void Disconnect() {
        harness.Locked([](RecordingConnection& c) { c.Disconnect(); });
    }

    LoopbackListener listener;
    ConnectionHarness harness;
    std::vector<std::string> registration;
};

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

} // namespace

TEST_F(ConnectionTest, RegistersWithUserAndNickWhenNoPasswordIsSet) {
    auto server = Open();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(registration,
              (std::vector<std::string>{"CAP LS 302", "USER keiuser * * :Kei Tanaka", "NICK kei"}));
    EXPECT_TRUE(harness.Connected());
}

TEST_F(ConnectionTest, SendsThePasswordFirstWhenOneIsSet) {
    ChangeSettings([](KSettings& settings) { settings.password = "s3cret"; });
    auto server = Open();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(registration, (std::vector<std::string>{"CAP LS 302", "PASS s3cret",
                                                      "USER keiuser * * :Kei Tanaka", "NICK kei"}));
}

TEST_F(ConnectionTest, ConnectWhileOpenSendsNothingAndOpensNoSecondLink) {
    auto server = Open();
    ASSERT_NE(server, nullptr);
    BMessage connect(kMsgConnect);
    harness.Post(&connect);
    EXPECT_TRUE(server->StaysQuiet(200ms));
    EXPECT_EQ(listener.Accept(100ms), nullptr);
}

TEST_F(ConnectionTest, ConnectMessageFromAWindowConnects) {
    ChangeSettings([&](KSettings& settings) { settings.port = listener.Port(); });
    BMessage connect(kMsgConnect);
    CaptureStdout();
    BMessenger(harness.privateWindow).SendMessage(&connect);
    auto server = listener.Accept(5s);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(ReadRegistration(*server).back(), "NICK kei");
    ASSERT_TRUE(harness.WaitForConnected(true, 2s));
    GetCapturedStdout();
}

TEST_F(ConnectionTest, FailedAttemptsReportAndALaterConnectUsesAFreshSocket) {
    struct Attempt {
        const char* server;
        uint16_t port;
        const char* firstLine;
    };
    const Attempt attempts[] = {
        {"127.0.0.1", FreeLoopbackPort(), "connect() failed: "},
        {"no-such-host.invalid", 6667, "gethostbyname() failed: "},
    };
    AlertDismisser dismisser;
    for (const Attempt& attempt : attempts) {
        ChangeSettings([&](KSettings& settings) {
            settings.server = attempt.server;
            settings.port = attempt.port;
        });
        const int sockets = TcpSocketCount();
        std::string err = harness.ConnectReportingErrors();
        EXPECT_TRUE(err.starts_with(attempt.firstLine)) << err;
        EXPECT_TRUE(err.ends_with(")\nCan't open IRC connection\n")) << err;
        EXPECT_FALSE(harness.Connected());
        // The failed attempt's socket is closed, and no reader was started for it.
        EXPECT_EQ(TcpSocketCount(), sockets);
        EXPECT_TRUE(NoReaderThreadLeft());
    }
    ChangeSettings([](KSettings& settings) { settings.server = "127.0.0.1"; });
    auto server = Open();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(registration.back(), "NICK kei");
}

TEST_F(ConnectionTest, DisconnectSendsQuitAndIsQuickWhenTheServerCloses) {
    auto server = Open();
    ASSERT_NE(server, nullptr);
    std::thread answer([&] {
        if (server->WaitForLineStarting("QUIT", 5s))
            server->Close();
    });
    auto start = Clock::now();
    Disconnect();
    auto took = Since(start);
    answer.join();
    EXPECT_LT(took, 1000ms);
    EXPECT_FALSE(harness.Connected());
    EXPECT_EQ(ClientSocketTo(listener.Port()), -1);
    EXPECT_TRUE(NoReaderThreadLeft());
}

TEST_F(ConnectionTest, DisconnectReturnsInTimeWhenTheServerNeverAnswersQuit) {
    auto server = Open();
    ASSERT_NE(server, nullptr);
    auto start = Clock::now();
    Disconnect();
    auto took = Since(start);
    EXPECT_LT(took, 3000ms);
    EXPECT_EQ(server->ReadLine(2s), "QUIT :see you");
    EXPECT_TRUE(server->WaitForClose(2s));
    EXPECT_FALSE(harness.Connected());
}

TEST_F(ConnectionTest, DestructionReturnsInTimeWhileConnectedToASilentServer) {
    auto server = Open();
    ASSERT_NE(server, nullptr);
    BMessenger messenger(harness.connection);
    auto start = Clock::now();
    ASSERT_TRUE(messenger.LockTarget());
    harness.connection->Quit();
    EXPECT_LT(Since(start), 3000ms);
    EXPECT_FALSE(messenger.IsValid());
    EXPECT_TRUE(server->WaitForClose(2s));
}

TEST_F(ConnectionTest, DisconnectWhileAFloodKeepsTheQueueFullReturnsInTime) {
    // The connection is the slow end: its queue stays full and the reader waits for room.
    harness.connection->responseDelay = 100000;
    auto server = Open();
    ASSERT_NE(server, nullptr);
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
        std::string batch;
        for (int i = 0; i < 2000; i++)
            batch += "PRIVMSG #flood :line " + std::to_string(i) + "\r\n";
        while (flooding && server->Send(batch)) {
        }
    });
    WaitUntil(
        [&] { return harness.connection->CountQueuedMessages() >= KIRCConnection::kPortCapacity; });
    EXPECT_GE(harness.connection->CountQueuedMessages(), KIRCConnection::kPortCapacity);
    std::chrono::milliseconds took{};
    harness.Locked([&](RecordingConnection& c) {
        auto start = Clock::now();
        c.Disconnect();
        took = Since(start);
    });
    flooding = false;
    flood.join();
    EXPECT_LT(took, 3000ms);
    EXPECT_FALSE(harness.Connected());
    EXPECT_TRUE(NoReaderThreadLeft());
}

TEST_F(ConnectionTest, DisconnectAfterTheServerResetTheLinkEndsWithoutASignal) {
    auto server = Open();
    ASSERT_NE(server, nullptr);
    std::chrono::milliseconds took{};
    harness.Locked([&](RecordingConnection& c) {
        // The link sees the reset at once; the connection, held here, hears of it only
        // later, so its QUIT goes to a link that has already ended.
        server->Reset();
        std::this_thread::sleep_for(200ms);
        CaptureStderr();
        auto start = Clock::now();
        c.Disconnect();
        took = Since(start);
        GetCapturedStderr();
    });
    EXPECT_LT(took, 500ms);
    EXPECT_FALSE(harness.Connected());
    EXPECT_EQ(ClientSocketTo(listener.Port()), -1);
    EXPECT_TRUE(NoReaderThreadLeft());
}

TEST_F(ConnectionTest, AServerThatStopsReadingEndsTheLinkAfterFiveSecondsWithNoLineGlued) {
    auto server = Open();
    ASSERT_NE(server, nullptr);
    // The server reads nothing more: fill the link until the socket takes no more bytes.
    int fd = ClientSocketTo(listener.Port());
    ASSERT_NE(fd, -1);
    // The kernel's buffers grow for a while: fill until they have taken nothing for 300 ms.
    const std::string filler(65536, 'x');
    auto fillStart = Clock::now();
    auto lastTaken = Clock::now();
    while (Since(lastTaken) < 300ms && Since(fillStart) < 10s) {
        if (send(fd, filler.data(), filler.size(), MSG_DONTWAIT | MSG_NOSIGNAL) > 0)
            lastTaken = Clock::now();
        else
            std::this_thread::sleep_for(10ms);
    }
    CaptureStderr();
    auto start = Clock::now();
    // Lines that cannot all go out: one of them is left half sent when the link gives up.
    std::set<std::string> typed;
    for (int i = 0; i < 3000; i++) {
        std::string text = "line " + std::to_string(i) + " " + std::string(300, 'a' + i % 26);
        typed.insert("PRIVMSG kei :" + text);
        harness.Type(text, "kei");
    }
    // The connection keeps working while the link waits to send.
    std::this_thread::sleep_for(500ms);
    std::chrono::milliseconds lockTook{};
    harness.Locked([&](RecordingConnection&) { lockTook = Since(start); });
    EXPECT_LT(lockTook, 2000ms);
    ASSERT_TRUE(harness.WaitForConnected(false, 10s));
    auto took = Since(start);
    GetCapturedStderr();
    EXPECT_GE(took, 4500ms);
    EXPECT_LT(took, 8000ms);
    // Among the echoes of what was typed, the line that says the link has failed.
    EXPECT_TRUE(harness.prints.WaitFor(
        [](const PrintedLine& line) {
            return line.code == "ERROR" &&
                   line.text.starts_with("ERROR :The link to the server failed: ");
        },
        2s));

    // The server reads it all now: every line that ended is one line that was typed, and
    // whatever follows the last line end is the start of one; nothing came after it.
    std::string wire = server->ReadAll(5s);
    size_t at = 0;
    size_t whole = 0;
    while (true) {
        size_t end = wire.find("\r\n", at);
        if (end == std::string::npos)
            break;
        // The filler written on the link's socket above comes first, without a line end.
        std::string line = wire.substr(at, end - at);
        line.erase(0, line.find_first_not_of('x'));
        at = end + 2;
        if (!line.empty()) {
            EXPECT_EQ(typed.count(line), 1u) << line.substr(0, 80);
            ++whole;
        }
    }
    std::string rest = wire.substr(at);
    rest.erase(0, rest.find_first_not_of('x'));
    EXPECT_TRUE(rest.empty() || rest.starts_with("PRIVMSG kei :line ")) << rest.substr(0, 80);
    EXPECT_LT(whole, typed.size());
}

TEST_F(ConnectionTest, ClosingThePrivateWindowWhileTheServerAnswersQuitWithError) {
    harness.connection->dispatchResponses = true;
    auto server = Open();
    ASSERT_NE(server, nullptr);
    std::vector<std::string> sent;
    std::thread answer([&] {
        while (auto line = server->ReadLine(5s)) {
            sent.push_back(*line);
            if (line->starts_with("QUIT")) {
                // Handled by the connection after the window has gone.
                server->Send("ERROR :Closing Link: kei[127.0.0.1] (see you)\r\n");
                server->Close();
                break;
            }
        }
    });
    BMessenger connection(harness.connection);
    BMessenger own(harness.privateWindow);
    // The close box.
    own.SendMessage(B_QUIT_REQUESTED);
    WaitUntil([&] { return !connection.IsValid() && !own.IsValid(); });
    answer.join();
    EXPECT_FALSE(own.IsValid());
    EXPECT_FALSE(connection.IsValid());
    EXPECT_EQ(sent, (std::vector<std::string>{"QUIT :see you"}));
}

TEST_F(ConnectionTest, ClosingAChannelWindowWithFiftyLinesForItQueued) {
    harness.connection->dispatchResponses = true;
    auto server = Open();
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(server->Send(":kei!u@h JOIN :#busy\r\n"));
    KOrvellWindow* busy = harness.WaitForWindow("#busy");
    ASSERT_NE(busy, nullptr);
    ASSERT_TRUE(harness.prints.WaitFor([](const PrintedLine& l) { return l.code == "JOIN"; }, 2s));
    BMessenger window(busy);
    size_t before = harness.prints.Lines().size();
    harness.Locked([&](RecordingConnection& c) {
        // Held here, the connection lets the lines for the window queue up behind its close.
        std::string lines;
        for (int i = 0; i < 50; i++)
            lines += ":ann!a@h PRIVMSG #busy :line " + std::to_string(i) + "\r\n";
        server->Send(lines);
        // The loop may already hold the first one, waiting for the lock.
        WaitUntil([&] { return c.CountQueuedMessages() >= 49; });
        EXPECT_GE(c.CountQueuedMessages(), 49);
        window.SendMessage(B_QUIT_REQUESTED);
        WaitUntil([&] { return !window.IsValid(); });
        EXPECT_FALSE(window.IsValid());
    });
    EXPECT_EQ(server->ReadLine(2s), "PART #busy :later");
    // The slot of a window that has gone is free: its lines reach the private window.
    ASSERT_TRUE(harness.prints.WaitForCount(before + 50, 5s));
    std::vector<PrintedLine> lines = harness.prints.Lines();
    for (size_t i = before; i < lines.size(); i++) {
        EXPECT_EQ(lines[i].window, harness.privateWindow);
        EXPECT_EQ(lines[i].code, "PRIVMSG");
    }
    EXPECT_TRUE(harness.WaitForConnected(true, 10ms));
    EXPECT_EQ(harness.Slots(), std::vector<BWindow*>{harness.privateWindow});
}

TEST_F(ConnectionTest, DisconnectWhileIdleSendsNothingAndReturnsAtOnce) {
    auto start = Clock::now();
    Disconnect();
    EXPECT_LT(Since(start), 100ms);
    EXPECT_EQ(listener.Accept(50ms), nullptr);
}

TEST_F(ConnectionTest, ReconnectRegistersWithTheLastConfirmedNickname) {
    harness.connection->dispatchResponses = true;
    auto server = Open();
    ASSERT_NE(server, nullptr);
    // The server confirms a new nickname.
    ASSERT_TRUE(server->Send(":kei!keiuser@localhost NICK :kei_2\r\n"));
    WaitUntil([&] { return harness.Targets().front() == "kei_2"; });
    ASSERT_EQ(harness.Targets().front(), "kei_2");
    std::thread answer([&] {
        if (server->WaitForLineStarting("QUIT", 5s))
            server->Close();
    });
    Disconnect();
    answer.join();
    server = Open();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(registration.back(), "NICK kei_2");
}

TEST_F(ConnectionTest, DisconnectFromAnotherThreadIsPostedToTheConnection) {
    auto server = Open();
    ASSERT_NE(server, nullptr);
    // The test thread holds no lock of the connection here, as a window's thread would not.
    harness.connection->Disconnect();
    EXPECT_EQ(server->ReadLine(5s), "QUIT :see you");
    server->Close();
    EXPECT_TRUE(harness.WaitForConnected(false, 3s));
}

TEST_F(ConnectionTest, ServerLinesReachTheConnectionFramedAndInOrder) {
    auto server = Open();
    ASSERT_NE(server, nullptr);
    const std::string longLine = "X " + std::string(4998, 'y');
    // Each piece is its own receive: the server pauses between them.
    const std::vector<std::string> pieces = {
        "PING :irc.test\r\n",
        "PRIVMSG #a :hel",
        "lo\r\n",
        "NOTICE kei :one\r",
        "\nNOTICE kei :two\r\n",
        "\r\n\r\n\n\n",
        std::string("A b\0c\r\n", 7),
        longLine.substr(0, 3000),
        longLine.substr(3000) + "\r\nAFTER long\r\n",
    };
    for (const std::string& piece : pieces) {
        ASSERT_TRUE(server->Send(piece));
        std::this_thread::sleep_for(20ms);
    }
    const std::vector<std::string> expected = {
        "PING :irc.test",         "PRIVMSG #a :hello", "NOTICE kei :one", "NOTICE kei :two", "A b",
        longLine.substr(0, 1023), "AFTER long",
    };
    ASSERT_TRUE(harness.connection->WaitForResponses(expected.size(), 5s));
    EXPECT_TRUE(server->StaysQuiet(50ms));
    EXPECT_EQ(harness.connection->Responses(), expected);
}

TEST_F(ConnectionTest, AFloodOfLinesAllArriveInOrderWhileTheConnectionIsSlow) {
    constexpr int kLines = 200000;
    harness.connection->responseDelay = 1000;
    auto server = Open();
    ASSERT_NE(server, nullptr);
    std::thread flood([&] {
        std::string batch;
        for (int i = 0; i < kLines; i++) {
            batch += "PRIVMSG #flood :line " + std::to_string(i) + "\r\n";
            if (batch.size() > 60000) {
                server->Send(batch);
                batch.clear();
            }
        }
        server->Send(batch);
    });
    bool all = harness.connection->WaitForResponses(kLines, 90s);
    flood.join();
    ASSERT_TRUE(all) << harness.connection->ResponseCount() << " of " << kLines;
    std::vector<std::string> got = harness.connection->Responses();
    int outOfOrder = 0;
    for (int i = 0; i < kLines; i++) {
        if (got[size_t(i)] != "PRIVMSG #flood :line " + std::to_string(i))
            outOfOrder++;
    }
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(got.size(), size_t(kLines));
}

TEST_F(ConnectionTest, LosingTheLinkShowsOneErrorLineAndLeavesTheConnectionIdle) {
    struct Loss {
        const char* name;
        bool reset;
        bool midLine; // a whole line, then half of one, before the link goes
        const char* text;
    };
    const char* const closed = "ERROR :The server closed the link\n";
    const char* const reset = "ERROR :The link to the server failed: Connection reset by peer\n";
    const Loss losses[] = {
        {"close", false, false, closed},
        {"reset", true, false, reset},
        {"close in the middle of a line", false, true, closed},
        {"reset in the middle of a line", true, true, reset},
    };
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.name);
        size_t before = harness.prints.Lines().size();
        size_t responses = harness.connection->ResponseCount();
        auto server = Open();
        ASSERT_NE(server, nullptr);
        if (loss.midLine) {
            ASSERT_TRUE(server->Send("NOTICE kei :whole\r\nNOTICE kei :half of a li"));
            ASSERT_TRUE(harness.connection->WaitForResponses(responses + 1, 3s));
            // The half line has come with the whole one; now the link goes.
            std::this_thread::sleep_for(50ms);
        }
        CaptureStderr();
        if (loss.reset)
            server->Reset();
        else
            server->Close();
        ASSERT_TRUE(harness.WaitForConnected(false, 3s));
        ASSERT_TRUE(harness.prints.WaitForCount(before + 1, 3s));
        std::string err = GetCapturedStderr();
        std::vector<PrintedLine> lines = harness.prints.Lines();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_EQ(lines.back().window, harness.privateWindow);
        EXPECT_EQ(lines.back().code, "ERROR");
        EXPECT_EQ(lines.back().text, loss.text);
        // The whole line is handled, the unfinished one never posted.
        std::vector<std::string> got = harness.connection->Responses();
        EXPECT_EQ(std::vector<std::string>(got.begin() + long(responses), got.end()),
                  loss.midLine ? std::vector<std::string>{"NOTICE kei :whole"}
                               : std::vector<std::string>{});
        if (loss.reset) {
            EXPECT_NE(err.find("recv() failed: Connection reset by peer"), std::string::npos);
        }
        EXPECT_TRUE(NoReaderThreadLeft());

        // Nothing keeps spinning once the link is gone.
        auto cpuBefore = ProcessCpuTime();
        std::this_thread::sleep_for(1s);
        EXPECT_LT(ProcessCpuTime() - cpuBefore, 100ms);
    }
}

TEST_F(ConnectionTest, TypedTextGoesOutAsCommandsOrMessagesWithAnEcho) {
    auto server = Open();
    ASSERT_NE(server, nullptr);
    KOrvellWindow* own = harness.privateWindow;
    struct Typed {
        const char* text;
        const char* wire; // nullptr: nothing goes out
        const char* echo; // nullptr: nothing is shown
    };
    const Typed typed[] = {
        {"/JOIN #japan", "JOIN #japan", nullptr},
        {"/", nullptr, nullptr},
        {"", nullptr, nullptr},
        {" /not a command", "PRIVMSG kei : /not a command", ">kei<  /not a command\n"},
        {"日本ｶﾅ", "PRIVMSG kei :\x1b$BF|K\\%+%J\x1b(B", ">kei< 日本ｶﾅ\n"},
    };
    for (const Typed& line : typed) {
        SCOPED_TRACE(line.text);
        size_t before = harness.prints.Lines().size();
        harness.Type(line.text, "kei");
        if (line.wire != nullptr)
            EXPECT_EQ(server->ReadLine(2s), line.wire);
        else
            EXPECT_TRUE(server->StaysQuiet(100ms));
        if (line.echo != nullptr) {
            ASSERT_TRUE(harness.prints.WaitForCount(before + 1, 2s));
            PrintedLine shown = harness.prints.Lines().back();
            EXPECT_EQ(shown.window, own);
            EXPECT_EQ(shown.code, "PRIVMSG");
            EXPECT_EQ(shown.text, line.echo);
        } else {
            std::this_thread::sleep_for(50ms);
            EXPECT_EQ(harness.prints.Lines().size(), before);
        }
    }
}

TEST_F(ConnectionTest, TheEchoFillsOnlyTheFirstNickAndMessage) {
    ChangeSettings([](KSettings& settings) {
        settings.SetTemplate(TemplateId::kPrivmsgSelf, "%NICK %NICK %MESSAGE %MESSAGE");
    });
    auto server = Open();
    ASSERT_NE(server, nullptr);
    harness.Type("hi %NICK", "kei");
    ASSERT_TRUE(harness.prints.WaitForCount(1, 2s));
    EXPECT_EQ(harness.prints.Lines().back().text, "kei %NICK hi %NICK %MESSAGE\n");
}

TEST_F(ConnectionTest, NothingIsSentOrEchoedWhileNotConnected) {
    std::string path = std::string(std::getenv("XDG_CONFIG_HOME")) + "/startup-idle.txt";
    std::ofstream(path, std::ios::binary) << "JOIN #idle\n";
    ChangeSettings([&](KSettings& settings) { settings.startupFile = path; });
    harness.connection->dispatchResponses = true;
    harness.Type("hello", "kei");
    harness.Type("/PING :x", "kei");
    // The end of a greeting that comes when there is no link starts no startup commands.
    harness.Receive(":irc.test 376 kei :End of MOTD");
    ASSERT_TRUE(harness.connection->WaitForResponses(1, 2s));
    std::this_thread::sleep_for(100ms);
    // Each typed line says where it was typed that it did not go out; nothing is echoed.
    std::vector<std::string> texts;
    for (const auto& line : harness.prints.Lines())
        texts.push_back(line.text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Orvellan: Not sent, there is no link to the server: hello\n",
                         "Orvellan: Not sent, there is no link to the server: /PING :x\n"}));
    EXPECT_EQ(listener.Accept(10ms), nullptr);
    std::remove(path.c_str());
}

namespace {

// The connection can be locked within the time: it is not held up.
bool Answers(RecordingConnection& connection, std::chrono::milliseconds within) {
    if (connection.LockWithTimeout(bigtime_t(within.count()) * 1000) != B_OK)
        return false;
    connection.Unlock();
    return true;
}

constexpr const char* kEndOfGreeting = ":irc.test 376 kei :End of MOTD\r\n";

} // namespace

TEST_F(ConnectionTest, StartupFileCommandsFollowTheGreetingWithTheNickHalfASecondApart) {
    std::string path = std::string(std::getenv("XDG_CONFIG_HOME")) + "/startup.txt";
    {
        std::ofstream file(path, std::ios::binary);
        file << "# a comment\n\n   \t JOIN #%NICK\n\nPRIVMSG #a :I am %NICK %NICK\r\n  \n# end";
    }
    harness.connection->dispatchResponses = true;
    auto server = Open();
    ASSERT_NE(server, nullptr);
    ChangeSettings([&](KSettings& settings) { settings.startupFile = path; });
    ASSERT_TRUE(server->Send(kEndOfGreeting));
    EXPECT_EQ(server->ReadLine(2s), "JOIN #kei");
    auto first = Clock::now();
    // The pause is a tick, not a sleep: the connection goes on handling messages meanwhile.
    EXPECT_TRUE(Answers(*harness.connection, 100ms));
    // The CR before the file's LF stays in the line and goes out before the CR LF.
    EXPECT_EQ(server->ReadLine(2s), "PRIVMSG #a :I am kei %NICK\r");
    auto gap = Since(first);
    EXPECT_TRUE(server->StaysQuiet(700ms));
    EXPECT_GE(gap, 450ms);
    EXPECT_LT(gap, 1000ms);
    std::remove(path.c_str());
}

TEST_F(ConnectionTest, EmptyMissingOrCommentOnlyStartupFilesSendNothing) {
    std::string path = std::string(std::getenv("XDG_CONFIG_HOME")) + "/startup-empty.txt";
    harness.connection->dispatchResponses = true;
    auto server = Open();
    ASSERT_NE(server, nullptr);
    size_t greetings = 0;
    for (const char* content : {"", " \n\t\r\n# only a comment\n", (const char*)nullptr}) {
        std::remove(path.c_str());
        if (content != nullptr)
            std::ofstream(path, std::ios::binary) << content;
        ChangeSettings([&](KSettings& settings) { settings.startupFile = path; });
        ASSERT_TRUE(server->Send(kEndOfGreeting));
        ASSERT_TRUE(harness.connection->WaitForResponsesHolding(" 376 ", ++greetings, 2s));
        EXPECT_TRUE(Answers(*harness.connection, 100ms));
    }
    EXPECT_TRUE(server->StaysQuiet(700ms));
    std::remove(path.c_str());
}

TEST_F(ConnectionTest, AStartupPathThatIsNotARegularFileSendsAndReportsNothing) {
    // "Startup =" with an empty value names the settings folder itself.
    std::string folder = KSettings::SettingsFolder();
    std::filesystem::create_directories(folder);
    std::string config = folder + "Orvellan.conf";
    std::ofstream(config, std::ios::binary) << "Startup =\n";
    ChangeSettings([](KSettings& settings) { settings.Reload(); });
    std::remove(config.c_str());
    EXPECT_EQ(KSettingsStore::Current()->startupFile, folder);
    // A FIFO that nobody writes to would keep an opening reader waiting for ever.
    std::string fifo = folder + "startup-fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    harness.connection->dispatchResponses = true;
    auto server = Open();
    ASSERT_NE(server, nullptr);
    size_t greetings = 0;
    for (const std::string& path : {folder, fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        ChangeSettings([&](KSettings& settings) { settings.startupFile = path; });
        CaptureStderr();
        ASSERT_TRUE(server->Send(kEndOfGreeting));
        ASSERT_TRUE(harness.connection->WaitForResponsesHolding(" 376 ", ++greetings, 2s));
        EXPECT_TRUE(Answers(*harness.connection, 100ms));
        EXPECT_EQ(GetCapturedStderr(), "");
    }
    EXPECT_TRUE(server->StaysQuiet(700ms));
    EXPECT_TRUE(harness.Connected());
    std::remove(fifo.c_str());
}

TEST_F(ConnectionTest, LinesFromSeveralThreadsLeaveWhole) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 400;
    auto server = Open();
    ASSERT_NE(server, nullptr);
    auto lineFor = [](int thread, int i) {
        return "PRIVMSG #t" + std::to_string(thread) + " :" + std::to_string(i) + " " +
               std::string(300 + (i % 50), char('a' + thread));
    };
    std::set<std::string> expected;
    for (int t = 0; t <= kThreads; t++) {
        for (int i = 0; i < kPerThread; i++)
            expected.insert(lineFor(t, i));
    }

    std::vector<std::string> received;
    std::thread reader([&] {
        while (received.size() < expected.size()) {
            std::optional<std::string> line = server->ReadLine(10s);
            if (!line)
                break;
            received.push_back(*line);
        }
    });
    // Each thread types its lines as a window's thread would; the test thread is the last.
    auto typeAll = [&](int t) {
        const size_t head = ("PRIVMSG #t" + std::to_string(t) + " :").size();
        for (int i = 0; i < kPerThread; i++)
            harness.Type(lineFor(t, i).substr(head), "#t" + std::to_string(t));
    };
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; t++)
        senders.emplace_back(typeAll, t);
    typeAll(kThreads);
    for (std::thread& sender : senders)
        sender.join();
    reader.join();
    ASSERT_EQ(received.size(), expected.size());
    EXPECT_EQ(std::set<std::string>(received.begin(), received.end()), expected);
}

TEST(ConnectionFlowTest, AFloodFasterThanTheWindowDrawsWaitsAtTheServerAndLosesNoLine) {
    // A shallow backlog, so that the window (slow in a sanitized build) has few lines to draw.
    constexpr int32 kBacklog = 500;
    constexpr int kLines = 3000;
    // The backlog that holds the link, the connection's queue and one read of the link: what
    // may still reach a window that has stopped drawing.
    constexpr int32 kMostQueued = kBacklog + KIRCConnection::kPortCapacity + 900;
    ConnectionHarness harness(false);
    LoopbackListener listener;
    harness.connection->dispatchResponses = true;
    harness.Locked([&](RecordingConnection& c) { c.SetWindowBacklog(kBacklog); });
    auto server = harness.Open(listener);
    ASSERT_NE(server, nullptr);
    KOrvellWindow* window = harness.privateWindow;
    ASSERT_TRUE(window->Lock()); // the window draws nothing while the test holds it
    std::thread flood([&] {
        std::string batch;
        for (int i = 0; i < kLines; i++) {
            batch += ":amy!amy@host NOTICE kei :line " + std::to_string(i) + "\r\n";
            if (batch.size() > 60000) {
                server->Send(batch);
                batch.clear();
            }
        }
        server->Send(batch);
    });
    int32 deepest = 0;
    WaitUntil(
        [&] {
            deepest = std::max(deepest, window->CountQueuedMessages());
            return deepest > kMostQueued;
        },
        1500ms);
    window->Unlock();
    EXPECT_LE(deepest, kMostQueued);

    // Once the window draws again the link goes on, and every line arrives, in order.
    const std::string last = "line " + std::to_string(kLines - 1);
    const bool all = harness.prints.WaitFor(
        [&](const PrintedLine& l) { return l.text.find(last) != std::string::npos; }, 30s);
    const size_t shown = harness.prints.Lines().size();
    if (!all)
        // The flood's sends fail rather than wait for ever.
        harness.Locked([](RecordingConnection& c) { c.Disconnect(); });
    flood.join();
    ASSERT_TRUE(all) << shown << " lines shown, " << harness.connection->ResponseCount()
                     << " server lines taken";
    int next = 0;
    for (const PrintedLine& line : harness.prints.Lines()) {
        const size_t at = line.text.find("line ");
        if (line.window != window || at == std::string::npos)
            continue;
        if (std::atoi(line.text.c_str() + at + 5) != next)
            break;
        next++;
    }
    EXPECT_EQ(next, kLines);
}
