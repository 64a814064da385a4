// Faults of the link against scripted loopback servers: servers that stop answering or never
// stop talking after QUIT, lines longer than the reader's buffer, any chunking of the stream,
// a line trickled in byte by byte, a flood, and a channel window closed again and again while
// lines pour into it. A link lost in the middle of a line is one of ConnectionTest's losses.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <app/AppDefs.h>
#include <app/Message.h>
#include <app/Messenger.h>

#include "connection/MessageCodes.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/ConnectionWindows.h"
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

class LinkFaultTest : public testing::Test {
protected:
    std::unique_ptr<LoopbackPeer> Open() { return harness.Open(listener); }

    // Lines that begin with `start` among those the windows have shown.
    std::vector<std::string> ShownStarting(const std::string& start) {
        std::vector<std::string> texts;
        for (const PrintedLine& line : harness.prints.Lines()) {
            if (line.text.starts_with(start))
                texts.push_back(line.text);
        }
        return texts;
    }

    LoopbackListener listener;
    ConnectionHarness harness;
};

// Each write its own segment, so that the reader's receives follow the writes.
void SendAtOnce(LoopbackPeer& server) {
    int on = 1;
    setsockopt(server.Descriptor(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

TEST_F(LinkFaultTest, DisconnectReturnsInTimeWhateverTheServerDoesAfterQuit) {
    // A server silent from the start is ConnectionTest's; these were talking first.
    struct Server {
        const char* name;
        bool keepsTalking; // after QUIT: lines without end, else silence; it never closes
    };
    for (const Server& kind : {Server{"silent after QUIT", false}, Server{"talks on", true}}) {
        SCOPED_TRACE(kind.name);
        auto server = Open();
        ASSERT_NE(server, nullptr);
        size_t before = harness.connection->ResponseCount();
        ASSERT_TRUE(server->Send(":irc.test 001 kei :Welcome\r\n:irc.test 376 kei :End\r\n"));
        ASSERT_TRUE(harness.connection->WaitForResponses(before + 2, 3s));

        std::atomic<bool> stop{false};
        std::thread talker([&] {
            while (kind.keepsTalking && !stop && server->Send("NOTICE kei :still here\r\n"))
                std::this_thread::sleep_for(1ms);
        });
        auto start = Clock::now();
        harness.Locked([](RecordingConnection& c) { c.Disconnect(); });
        auto took = Clock::now() - start;
        stop = true;
        talker.join();
        EXPECT_LT(took, 3s);
        EXPECT_FALSE(harness.Connected());
        EXPECT_TRUE(NoReaderThreadLeft());
        EXPECT_TRUE(server->WaitForLineStarting("QUIT :see you", 2s));
        EXPECT_TRUE(server->WaitForClose(2s));
    }
}

TEST_F(LinkFaultTest, LinesLongerThanTheBufferAreCutAndTheNextLineIsIntact) {
    harness.connection->dispatchResponses = true;
    auto server = Open();
    ASSERT_NE(server, nullptr);
    const std::string head = ":ann!a@h PRIVMSG kei :";
    for (size_t length : {1022u, 1023u, 1024u, 5000u}) {
        SCOPED_TRACE(length);
        std::string text;
        for (size_t i = 0; text.size() < length - head.size(); i++)
            text += char('a' + i % 26);
        const std::string line = head + text;
        const std::string next = ":ann!a@h PRIVMSG kei :next " + std::to_string(length);
        size_t shown = harness.prints.Lines().size();
        ASSERT_TRUE(server->Send(line + "\r\n" + next + "\r\n"));
        ASSERT_TRUE(harness.prints.WaitForCount(shown + 2, 3s));

        std::vector<PrintedLine> lines = harness.prints.Lines();
        ASSERT_EQ(lines.size(), shown + 2);
        // The reader keeps 1023 bytes of a line and drops the rest of it.
        const std::string kept = line.substr(head.size(), 1023 - head.size());
        EXPECT_EQ(lines[shown].text, "<ann> " + kept + "\n");
        EXPECT_EQ(lines[shown + 1].text, "<ann> next " + std::to_string(length) + "\n");
    }
}

TEST_F(LinkFaultTest, TheStreamInRandomPiecesGivesTheLinesItHolds) {
    auto server = Open();
    ASSERT_NE(server, nullptr);
    SendAtOnce(*server);
    std::mt19937 random(11);
    const char* const terminators[] = {"\r\n", "\n", "\r", "\n\r", "\r\n\r\n"};
    std::string stream;
    std::vector<std::string> expected;
    for (int i = 0; i < 2000; i++) {
        std::string line = "PRIVMSG #a :" + std::to_string(i) + " ";
        line.append(random() % 8 == 0 ? 900 + random() % 400 : random() % 60, char('a' + i % 26));
        stream += line + terminators[random() % 5];
        expected.push_back(line.substr(0, 1023));
    }
    for (size_t at = 0; at < stream.size();) {
        size_t piece =
            std::min<size_t>(1 + random() % (random() % 4 == 0 ? 2000 : 7), stream.size() - at);
        ASSERT_TRUE(server->Send(std::string_view(stream).substr(at, piece)));
        at += piece;
        if (random() % 16 == 0)
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(harness.connection->WaitForResponses(expected.size(), 10s));
    EXPECT_TRUE(server->StaysQuiet(50ms));
    EXPECT_EQ(harness.connection->Responses(), expected);
}

TEST_F(LinkFaultTest, ALineTrickledInByteByByteKeepsTheProgramResponsive) {
    constexpr int kBytes = 100; // one every 100 ms: ten seconds
    harness.connection->dispatchResponses = true;
    auto server = Open();
    ASSERT_NE(server, nullptr);
    SendAtOnce(*server);
    const std::string line = "NOTICE kei :" + std::string(kBytes - 12, 'x');
    const long memoryBefore = ResidentKilobytes();
    const auto cpuBefore = ProcessCpuTime();
    std::thread trickle([&] {
        for (char byte : line) {
            server->Send(std::string_view(&byte, 1));
            std::this_thread::sleep_for(100ms);
        }
    });
    // Meanwhile every window still shows what it is sent at once, and the connection answers.
    int answered = 0;
    for (int second = 0; second < 10; second++) {
        std::this_thread::sleep_for(900ms);
        size_t shown = harness.prints.Lines().size();
        auto asked = Clock::now();
        harness.Receive(":irc.test NOTICE kei :tick " + std::to_string(second));
        if (harness.prints.WaitForCount(shown + 1, 500ms) && Clock::now() - asked < 500ms)
            answered++;
    }
    trickle.join();
    // The line comes whole when its end comes at last.
    size_t responses = harness.connection->ResponseCount();
    ASSERT_TRUE(server->Send("\r\n"));
    ASSERT_TRUE(harness.connection->WaitForResponses(responses + 1, 2s));
    EXPECT_EQ(harness.connection->Responses().back(), line);
    EXPECT_EQ(answered, 10);
    // Waiting for bytes costs neither time nor memory.
    EXPECT_LT(ProcessCpuTime() - cpuBefore, 1s);
    if (!kUnderSanitizer) {
        EXPECT_LT(ResidentKilobytes() - memoryBefore, 8 * 1024);
    }
}

// Counts the server lines in the order they reach the connection's thread and keeps none.
class CountingConnection : public KIRCConnection {
public:
    CountingConnection() : KIRCConnection(nullptr) {}

    void MessageReceived(BMessage* message) override {
        if (message->what != kMsgResponse) {
            KIRCConnection::MessageReceived(message);
            return;
        }
        if (message->GetString(kFieldText, "") != "PRIVMSG #flood :line " + std::to_string(arrived))
            outOfOrder++;
        arrived++;
    }

    std::atomic<int> arrived{0};
    std::atomic<int> outOfOrder{0};
};

TEST(LinkFault, AFloodAsFastAsTheSocketTakesItArrivesWholeInBoundedMemory) {
    constexpr int kLines = 200000;
    LoopbackListener listener;
    ResetTestSettings();
    ChangeSettings([&](KSettings& settings) { settings.port = listener.Port(); });
    auto* connection = new CountingConnection;
    connection->Run();
    CaptureStdout();
    connection->Lock();
    connection->Connect();
    connection->Unlock();
    GetCapturedStdout();
    auto server = listener.Accept(5s);
    ASSERT_NE(server, nullptr);
    ReadRegistration(*server);

    const long memoryBefore = ResidentKilobytes();
    std::thread flood([&] {
        std::string batch;
        for (int i = 0; i < kLines; i++) {
            batch += "PRIVMSG #flood :line " + std::to_string(i) + "\r\n";
            if (batch.size() > 60000 || i + 1 == kLines) {
                server->Send(batch);
                batch.clear();
            }
        }
    });
    WaitUntil([&] { return connection->arrived >= kLines; }, 60s);
    flood.join();
    EXPECT_EQ(connection->arrived, kLines);
    EXPECT_EQ(connection->outOfOrder, 0);
    std::printf("flood of %d lines: peak resident size grew by %ld kB\n", kLines,
                PeakResidentKilobytes() - memoryBefore);
    std::fflush(stdout);
    // The connection's queue holds 100 lines and the reader waits for room: the flood itself
    // takes no memory to speak of.
    if (!kUnderSanitizer) {
        EXPECT_LT(PeakResidentKilobytes() - memoryBefore, 16 * 1024);
    }
    if (connection->Lock())
        connection->Quit();
}

TEST_F(LinkFaultTest, ClosingAChannelWindowAgainAndAgainDuringABurstToItIsSafe) {
    constexpr int kCloses = 100;
    harness.connection->dispatchResponses = true;
    auto server = Open();
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(server->Send(":irc.test 376 kei :End of MOTD\r\n"));

    // A thousand lines a second to the channel, never more than the connection takes: a
    // backlog would only delay the JOIN that reopens the window.
    std::atomic<bool> stop{false};
    std::atomic<bool> join{false};
    std::atomic<int> sent{0};
    std::atomic<int> joins{0};
    std::thread burst([&] {
        while (!stop) {
            std::string batch;
            if (join.exchange(false)) {
                batch += ":kei!keiuser@localhost JOIN :#burst\r\n";
                joins++;
            }
            for (int i = 0; i < 10; i++)
                batch += ":ann!a@h PRIVMSG #burst :" + std::to_string(sent++) + "\r\n";
            if (!server->Send(batch))
                return;
            std::this_thread::sleep_for(10ms);
            while (!stop && harness.connection->ResponseCount() + 20 < size_t(sent + joins))
                std::this_thread::sleep_for(1ms);
        }
    });
    std::mt19937 random(100);
    int closed = 0;
    for (; closed < kCloses; closed++) {
        join = true;
        KOrvellWindow* window = WaitForWindow(*harness.connection, "#burst", 5s);
        if (window == nullptr)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
        // As the close box does it.
        BMessenger(window).SendMessage(B_QUIT_REQUESTED);
        if (!WaitForNoWindow(*harness.connection, "#burst", 5s))
            break;
    }
    stop = true;
    burst.join();
    EXPECT_EQ(closed, kCloses);

    // Every line has reached the connection and the windows have shown what they were sent.
    ASSERT_TRUE(harness.connection->WaitForResponses(size_t(sent + joins + 1), 10s));
    size_t settled = harness.prints.Lines().size();
    harness.Receive(":irc.test NOTICE kei :settled");
    ASSERT_TRUE(harness.prints.WaitForCount(settled + 1, 5s));

    int parts = 0;
    while (std::optional<std::string> line = server->ReadLine(500ms))
        parts += *line == "PART #burst :later";
    EXPECT_EQ(parts, kCloses);
    EXPECT_TRUE(harness.Connected());

    // No line is shown twice, and each window shows its lines in the order they came.
    std::vector<int> last(3, -1);
    std::vector<bool> seen(size_t(sent.load()), false);
    int twice = 0, backwards = 0;
    for (const PrintedLine& line : harness.prints.Lines()) {
        if (!line.text.starts_with("<ann> "))
            continue;
        int number = std::stoi(line.text.substr(6));
        twice += seen[size_t(number)];
        seen[size_t(number)] = true;
        int& previous = last[line.window == harness.privateWindow ? 0 : 1];
        backwards += number < previous;
        previous = number;
    }
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(backwards, 0);
    // Lines that reach a window after it was asked to close go with it: the user has left
    // that channel. Once it has gone they go to the private window.
    std::printf("burst: %d of %d lines shown while a window was closed %d times\n",
                int(std::count(seen.begin(), seen.end(), true)), int(seen.size()), closed);
    std::fflush(stdout);
}
