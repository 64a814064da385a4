// The connection against a real server (Debian's ngircd on loopback) with a second client on
// a raw socket. The protocol engine handles the server's lines here, as in the program.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <app/Message.h>
#include <app/Messenger.h>

#include "connection/MessageCodes.h"
#include "tests/support/AlertDismisser.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/RawClient.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WaitUntil.h"
#include "ui/KOrvellWindow.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// ISO-2022-JP as it travels, written out byte by byte.
constexpr const char* kJisNihongoKana = "\x1b$BF|K\\8l%+%J\x1b(B"; // 日本語カナ
// ESC $ B switches to two-byte JIS and ESC ( B back to ASCII. The ten bytes between them are five
// pairs, one for each kana: $3 $s $K $A $O.
constexpr const char* kJisKonnichiwa = "\x1b$B$3$s$K$A$O\x1b(B";   // こんにちは

// Gives each test its own server, connection harness and list of raw clients. A test usually adds
// its peers, calls ConnectAndRegister, types through the harness, and then checks what the peers
// heard or what was printed.
class NgircdTest : public testing::Test {
protected:
    // The server is built together with the fixture, so other options have to come in through a
    // derived fixture's constructor; a test body would be too late.
    explicit NgircdTest(NgircdOptions options = {}) : server(options) {}

    void SetUp() override {
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_EQ(server.Failure(), "");
        harness.connection->dispatchResponses = true;
    }

    // Every client leaves with QUIT and waits for the close: ngircd does not like links that
    // just vanish.
    void TearDown() override {
        // Also runs after tests that have disconnected already, lost their server or never
        // connected, so Disconnect has to cope with a link that is not open.
        Disconnect();
        for (auto& client : clients)
            client->Quit();
    }

    // Connects and waits for the end of the greeting, when the nickname is confirmed.
    bool ConnectAndRegister(const std::string& nick = "kei") {
        harness.ConnectTo(server.Port());
        // Two waits, because a received line and its effect are separate events: 376 ends the
        // greeting, and the private window's target shows that the nickname has been taken over.
        // The spaces around " 376 kei " keep the number from matching inside other text.
        return WaitForResponse(" 376 " + nick + " ") && WaitForPrivateTarget(nick);
    }

    // Lines that came in before the call count as well. A test can therefore ask for 001 after
    // ConnectAndRegister has already waited for the later 376.
    bool WaitForResponse(const std::string& part, std::chrono::milliseconds timeout = 5s) {
        return harness.connection->WaitForResponsesHolding(part, 1, timeout);
    }

    bool WaitForPrivateTarget(const std::string& nick) {
        return WaitUntil([&] {
            std::vector<std::string> targets = harness.Targets();
            // The first target is the private window's. The list may still be empty while polling,
            // and indexing it then would be undefined.
            return !targets.empty() && targets[0] == nick;
        });
    }

    void Disconnect() {
        harness.Locked([](RecordingConnection& c) { c.Disconnect(); });
    }

    RawClient* AddClient(const std::string& nick) {
        auto client = RawClient::Register(server.Port(), nick);
        if (client == nullptr)
            return nullptr;
        clients.push_back(std::move(client));
        // The pointer is borrowed; the vector keeps ownership. It stays valid when more clients
        // are added, because growing the vector moves the unique_ptrs and not the clients.
        return clients.back().get();
    }

    // Registers, joins the channel as the user types it, then has the peer join it too; the
    // channel's window, or null when one of the steps did not come.
    KOrvellWindow* JoinWithPeer(RawClient* peer, const std::string& channel) {
        // Accepts the result of AddClient unchecked, so a caller needs to test only the returned
        // window.
        if (peer == nullptr || !ConnectAndRegister())
            return nullptr;
        harness.Type("/JOIN " + channel, "kei");
        KOrvellWindow* window = harness.WaitForWindow(channel);
        if (window == nullptr)
            return nullptr;
        peer->Send("JOIN " + channel);
        // 366 ends the list of names that follows a join. Before it the peer might not be a member
        // yet and could miss the first message to the channel.
        return peer->WaitFor(" 366 ", 5s) ? window : nullptr;
    }

    // Declared first, so it is destroyed last: the clients and the harness go while the server
    // still exists.
    NgircdServer server;
    ConnectionHarness harness;
    std::vector<std::unique_ptr<RawClient>> clients;
};

class NgircdPasswordTest : public NgircdTest {
protected:
    NgircdPasswordTest() : NgircdTest({.password = "letmein"}) {}
};

class NgircdPingTest : public NgircdTest {
protected:
    // Short timeouts, in seconds, so that a ping and a missed pong would both fall within one
    // test.
    NgircdPingTest() : NgircdTest({.password = "", .pingTimeout = 5, .pongTimeout = 5}) {}
};

} // namespace

TEST_F(NgircdTest, RegistersWithoutAPassword) {
    ASSERT_TRUE(ConnectAndRegister());
    // Passes at once if registration went well, since the welcome precedes the end of the
    // greeting.
    EXPECT_TRUE(WaitForResponse(" 001 kei "));
    EXPECT_TRUE(harness.Connected());
}

TEST_F(NgircdPasswordTest, RegistersWithThePasswordAndNeverShowsIt) {
    // Set before connecting, because the password is sent while registering. The capture covers
    // that same stretch.
    ChangeSettings([](KSettings& settings) { settings.password = "letmein"; });
    CaptureStderr();
    ASSERT_TRUE(ConnectAndRegister());
    std::string err = GetCapturedStderr();
    EXPECT_EQ(err.find("letmein"), std::string::npos);
    for (const PrintedLine& line : harness.prints.Lines())
        EXPECT_EQ(line.text.find("letmein"), std::string::npos) << line.text;
}

TEST_F(NgircdPingTest, AnswersTheServersPing) {
    ASSERT_TRUE(ConnectAndRegister());
    // Eight seconds leave room for the ping, due after five idle ones. The six-second sleep that
    // follows outlasts the five-second pong timeout.
    ASSERT_TRUE(WaitForResponse("PING ", 8s));
    // Without the PONG the server drops the link once its pong timeout has passed.
    std::this_thread::sleep_for(6s);
    EXPECT_TRUE(harness.Connected());
    EXPECT_FALSE(WaitForResponse("Ping timeout", 10ms));
}

TEST_F(NgircdTest, TypedKanjiAndHalfWidthKanaReachTheChannelAsJis) {
    RawClient* ann = AddClient("ann");
    ASSERT_NE(ann, nullptr);
    // She joins before kei connects, so she is in the channel when the typed text is sent.
    ann->Send("JOIN #test");
    ASSERT_TRUE(ConnectAndRegister());
    harness.Type("/JOIN #test", "kei");
    KOrvellWindow* channel = harness.WaitForWindow("#test");
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(ann->WaitFor("JOIN", 5s));

    harness.Type("日本語ｶﾅ", "#test");
    std::optional<std::string> heard = ann->WaitFor("PRIVMSG #test", 5s);
    ASSERT_TRUE(heard);
    EXPECT_TRUE(heard->starts_with(":kei!"));
    // JIS X 0208 has no half-width katakana, so ｶﾅ travels as full-width カナ: the last two pairs
    // are %+ and %J.
    EXPECT_TRUE(heard->ends_with(std::string("PRIVMSG #test :") + kJisNihongoKana)) << *heard;
    EXPECT_TRUE(harness.prints.WaitFor(
        [&](const PrintedLine& line) {
            // The echo keeps the half-width kana as typed, although the wire carried the
            // full-width ones.
            return line.window == channel && line.code == "PRIVMSG" &&
                   line.text == ">kei< 日本語ｶﾅ\n";
        },
        5s));
}

TEST_F(NgircdTest, AJisMessageFromAnotherClientArrivesInTheChannelAsUtf8) {
    RawClient* ann = AddClient("ann");
    KOrvellWindow* channel = JoinWithPeer(ann, "#test");
    ASSERT_NE(channel, nullptr);

    ann->Send(std::string("PRIVMSG #test :") + kJisKonnichiwa);
    EXPECT_TRUE(harness.prints.WaitFor(
        [&](const PrintedLine& line) {
            return line.window == channel && line.code == "PRIVMSG" &&
                   line.text.find("こんにちは") != std::string::npos &&
                   line.text.find("ann") != std::string::npos;
        },
        5s));
}

TEST_F(NgircdTest, StartupCommandsFollowTheGreetingHalfASecondApart) {
    // XDG_CONFIG_HOME has to be set when the tests run: getenv returns null otherwise, and a
    // std::string can't be built from that.
    std::string path = std::string(std::getenv("XDG_CONFIG_HOME")) + "/startup-ngircd.txt";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // connection reads it. The comment, the blank line and the indentation must not reach the
    // server, and %NICK must come out as kei.
    std::ofstream(path) << "# joins\n\n   JOIN #start\nPRIVMSG #start :I am %NICK\n";
    ChangeSettings([&](KSettings& settings) { settings.startupFile = path; });
    RawClient* ann = AddClient("ann");
    ASSERT_NE(ann, nullptr);
    ann->Send("JOIN #start");
    // Her own JOIN comes back before 366, so the JOIN she waits for next is kei's.
    ASSERT_TRUE(ann->WaitFor(" 366 ", 5s));

    // Not ConnectAndRegister: its waits could delay the moment at which the JOIN is noticed and
    // make the measured gap too short.
    harness.ConnectTo(server.Port());
    ASSERT_TRUE(ann->WaitFor(" JOIN ", 5s));
    auto joined = std::chrono::steady_clock::now();
    std::optional<std::string> said = ann->WaitFor("PRIVMSG #start", 5s);
    auto gap = std::chrono::steady_clock::now() - joined;
    ASSERT_TRUE(said);
    EXPECT_TRUE(said->ends_with("PRIVMSG #start :I am kei")) << *said;
    // A little under half a second, as ann may notice the JOIN with some delay.
    EXPECT_GE(gap, 400ms);

    // The greeting had ended before the first startup line went out.
    std::vector<std::string> lines = harness.connection->Responses();
    // Index of the first line holding the part, or lines.size() if there is none. A missing 376
    // therefore fails the comparison below, since no position can be greater than the size.
    auto position = [&](const std::string& part) {
        for (size_t i = 0; i < lines.size(); i++) {
            if (lines[i].find(part) != std::string::npos)
                return i;
        }
        return lines.size();
    };
    EXPECT_LT(position(" 376 "), position(" JOIN "));
    std::remove(path.c_str());
}

TEST_F(NgircdTest, DisconnectQuitsWithTheMessageAndReconnectKeepsTheConfirmedNick) {
    RawClient* ann = AddClient("ann");
    ASSERT_NE(ann, nullptr);
    ASSERT_TRUE(ConnectAndRegister());
    harness.Type("/JOIN #q", "kei");
    ASSERT_NE(harness.WaitForWindow("#q"), nullptr);
    // A server relays QUIT to those who share a channel with the leaver; without this join ann
    // would hear nothing.
    ann->Send("JOIN #q");
    ASSERT_TRUE(ann->WaitFor(" 366 ", 5s));
    harness.Type("/NICK kei_2", "kei");
    // The change counts once the server has confirmed it. Disconnecting earlier could send the
    // QUIT, and the next registration, under the old name.
    ASSERT_TRUE(WaitForPrivateTarget("kei_2"));

    auto start = std::chrono::steady_clock::now();
    Disconnect();
    // Below the two seconds after which Disconnect stops waiting for the server to close.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1900ms) << "the server closes after QUIT";
    std::optional<std::string> quit = ann->WaitFor(" QUIT ", 5s);
    ASSERT_TRUE(quit);
    EXPECT_TRUE(quit->starts_with(":kei_2!")) << *quit;
    EXPECT_NE(quit->find("see you"), std::string::npos) << *quit;
    EXPECT_FALSE(harness.Connected());

    harness.ConnectTo(server.Port());
    // Can't match the first greeting, which was addressed to kei.
    ASSERT_TRUE(WaitForResponse(" 001 kei_2 "));
    // The server may answer another client's ISON before it lists a user it has just
    // greeted: asked again until the nickname shows or the time is up.
    std::optional<std::string> online;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    do {
        // The 303 reply lists which of the asked nicknames are online. Ending in exactly ":kei_2"
        // means the new name is there and the old one is not listed after it.
        ann->Send("ISON kei_2 kei");
        online = ann->WaitFor(" 303 ", 5s);
        ASSERT_TRUE(online);
        if (!online->ends_with(":kei_2"))
            std::this_thread::sleep_for(50ms);
    } while (!online->ends_with(":kei_2") && std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(online->ends_with(":kei_2")) << *online;
}

TEST_F(NgircdTest, AKilledServerLeavesTheConnectionIdleWithOneLineAndNoSpinning) {
    ASSERT_TRUE(ConnectAndRegister());
    // Lines printed up to here are left out of the error count.
    size_t before = harness.prints.Lines().size();
    CaptureStderr();
    server.Kill();
    ASSERT_TRUE(harness.WaitForConnected(false, 5s));
    GetCapturedStderr();
    // Waits for the report before counting, since the connection may already read as closed while
    // the line is still on its way to the window.
    ASSERT_TRUE(harness.prints.WaitFor(
        [&](const PrintedLine& line) {
            return line.window == harness.privateWindow && line.code == "ERROR";
        },
        2s));
    std::vector<PrintedLine> lines = harness.prints.Lines();
    int errors = 0;
    // The comparison adds 1 for an ERROR line and 0 for others, whatever window it went to, so a
    // second report elsewhere would show up too.
    for (size_t i = before; i < lines.size(); i++)
        errors += lines[i].code == "ERROR";
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(NoReaderThreadLeft());

    auto cpuBefore = ProcessCpuTime();
    std::this_thread::sleep_for(1s);
    // A thread spinning on the dead socket would use close to the full second of processor time;
    // waiting costs almost none.
    EXPECT_LT(ProcessCpuTime() - cpuBefore, 100ms);
}

TEST_F(NgircdTest, FailedAttemptsAreReportedAndALaterConnectSucceeds) {
    struct Attempt {
        const char* server;
        uint16_t port;
        // Compared as a prefix: the refused connection gives its whole line, the lookup just its
        // beginning, because the resolver's wording varies.
        const char* report;
    };
    const Attempt attempts[] = {
        {"127.0.0.1", FreeLoopbackPort(), "connect() failed: Connection refused (errno = 111)\n"},
        {"no-such-host.invalid", server.Port(), "gethostbyname() failed: "},
    };
    AlertDismisser dismisser;
    for (const Attempt& attempt : attempts) {
        ChangeSettings([&](KSettings& settings) {
            settings.server = attempt.server;
            settings.port = attempt.port;
        });
        std::string err = harness.ConnectReportingErrors();
        EXPECT_TRUE(err.starts_with(attempt.report)) << err;
        // Two reports are expected in this order: the socket's own reason, then the connection's
        // general line.
        EXPECT_TRUE(err.ends_with("Can't open IRC connection\n")) << err;
        EXPECT_FALSE(harness.Connected());
    }
    // The last attempt left the port at the server's own, so the address alone has to be put back.
    ChangeSettings([](KSettings& settings) { settings.server = "127.0.0.1"; });
    ASSERT_TRUE(ConnectAndRegister());
}

// Today's networks: peers in UTF-8 beside peers in JIS, actions, and the echo of what JIS
// cannot carry. ircd-irc2 and InspIRCd should pass the same.
TEST_F(NgircdTest, UTF8AndJISPeersAreBothShownAndAnActionIsNeverAnswered) {
    RawClient* ann = AddClient("ann");
    RawClient* bob = AddClient("bob");
    ASSERT_NE(ann, nullptr);
    ASSERT_NE(bob, nullptr);
    ASSERT_TRUE(ConnectAndRegister());
    harness.Type("/JOIN #test", "kei");
    KOrvellWindow* channel = harness.WaitForWindow("#test");
    ASSERT_NE(channel, nullptr);
    for (RawClient* peer : {ann, bob}) {
        peer->Send("JOIN #test");
        ASSERT_TRUE(peer->WaitFor(" 366 ", 5s));
    }
    // Compares the whole line including its newline, so leftover escape bytes or a wrong prefix
    // fail as well.
    auto shown = [&](const std::string& text) {
        return harness.prints.WaitFor(
            [&](const PrintedLine& line) {
                return line.window == channel && line.code == "PRIVMSG" && line.text == text;
            },
            5s);
    };
    // Nothing tells the receiver which encoding is coming: UTF-8 from ann and JIS from bob must
    // both be recognized from their bytes, in the same channel.
    ann->Send("PRIVMSG #test :漢字とかなのUTF-8");
    EXPECT_TRUE(shown("<ann> 漢字とかなのUTF-8\n"));
    bob->Send(std::string("PRIVMSG #test :") + kJisKonnichiwa);
    EXPECT_TRUE(shown("<bob> こんにちは\n"));
    // The literal is split after \x01 because A and C are hex digits: "\x01ACTION" would be read
    // as the escape \x01AC followed by "TION".
    ann->Send("PRIVMSG #test :\x01"
              "ACTION waves\x01");
    EXPECT_TRUE(shown("* ann waves\n"));
    ann->Send("PRIVMSG kei :\x01"
              "ACTION 手を振る\x01");
    EXPECT_TRUE(harness.prints.WaitFor(
        [&](const PrintedLine& line) { return line.text == "* ann 手を振る\n"; }, 5s));
    // Nothing comes back to ann: an answer would follow at once.
    EXPECT_FALSE(ann->WaitFor("NOTICE ann", 1s));
}

TEST_F(NgircdTest, TypedLinesReachPeersInTheirEncodingAndTheEchoShowsWhatWentOut) {
    RawClient* ann = AddClient("ann");
    KOrvellWindow* channel = JoinWithPeer(ann, "#test");
    ASSERT_NE(channel, nullptr);

    harness.Type("/me 手を振る", "#test");
    std::optional<std::string> heard = ann->WaitFor("PRIVMSG #test", 5s);
    ASSERT_TRUE(heard);
    // The JIS text is back in ASCII before the closing \x01, which marks the end of the action.
    // Its four pairs <j $r ?6 $k are 手を振る.
    EXPECT_TRUE(heard->ends_with("PRIVMSG #test :\x01"
                                 "ACTION \x1b$B<j$r?6$k\x1b(B\x01"))
        << *heard;

    harness.Type("髙橋", "#test");
    heard = ann->WaitFor("PRIVMSG #test", 5s);
    ASSERT_TRUE(heard);
    // 髙 is not in JIS X 0208 and is replaced by 〓, the pair ". in these bytes; 橋 follows as 66.
    EXPECT_TRUE(heard->ends_with("PRIVMSG #test :\x1b$B\".66\x1b(B")) << *heard;
    EXPECT_TRUE(harness.prints.WaitFor(
        [&](const PrintedLine& line) {
            // Here the echo shows the replacement, so the user sees what the others received.
            return line.window == channel && line.text == ">kei< 〓橋\n";
        },
        5s));
    EXPECT_TRUE(harness.prints.WaitFor(
        [&](const PrintedLine& line) {
            return line.window == channel &&
                   line.text == "Orvellan: 髙 cannot be sent in JIS and went out as 〓\n";
        },
        5s));

    // Takes effect on the open connection, without a reconnect. In UTF-8 the same 髙, the
    // half-width kana and the emoji pass unchanged and no escapes are added.
    ChangeSettings([](KSettings& settings) { settings.encoding = "UTF-8"; });
    harness.Type("髙橋ｶﾅ😀", "#test");
    heard = ann->WaitFor("PRIVMSG #test", 5s);
    ASSERT_TRUE(heard);
    EXPECT_TRUE(heard->ends_with("PRIVMSG #test :髙橋ｶﾅ😀")) << *heard;
}

namespace {

// Switches on floodLimits, which the other fixtures leave at its default.
class NgircdFloodTest : public NgircdTest {
protected:
    NgircdFloodTest()
        : NgircdTest({.password = "", .pingTimeout = 120, .pongTimeout = 20, .floodLimits = true}) {
    }
};

} // namespace

// A paste of eight lines under ngircd's own flood limits: each arrives as a message of its own,
// in order, and the link stays up.
TEST_F(NgircdFloodTest, APasteOfSeveralLinesArrivesLineByLineAtTheServersPace) {
    RawClient* ann = AddClient("ann");
    ASSERT_NE(ann, nullptr);
    ASSERT_TRUE(ConnectAndRegister());
    std::string pasted;
    for (int i = 1; i <= 8; ++i)
        pasted += "行" + std::to_string(i) + "\n";
    // One call carries the eight lines, each ended by a newline, as a paste into the input would.
    harness.Type(pasted, "ann");
    for (int i = 1; i <= 8; ++i) {
        // Up to 15 seconds for each line instead of the usual 5, as the server may hold lines
        // back. Each call has to return the next message, so the loop checks the order too.
        std::optional<std::string> heard = ann->WaitFor("PRIVMSG ann", 15s);
        ASSERT_TRUE(heard) << "line " << i;
        EXPECT_TRUE(heard->ends_with(std::string(" :\x1b$B9T\x1b(B") + std::to_string(i)))
            << *heard;
    }
    // A message in the other direction shows that the link survived the paste.
    ann->Send("PRIVMSG kei :still there?");
    EXPECT_TRUE(harness.prints.WaitFor(
        [&](const PrintedLine& line) { return line.text == "<ann> still there?\n"; }, 5s));
}
