// The link over TLS: against Debian's ngircd with a certificate of a test authority (and a
// self-signed one, pinned), and against a scripted TLS server that shows what the client
// sent: each certificate that must be refused, a peer that does not speak TLS, a flood, and a
// server that stops reading.
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/AlertDismisser.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/RawClient.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestSettings.h"
#include "tests/support/TlsPeer.h"
#include "tests/support/WaitUntil.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

using Clock = std::chrono::steady_clock;
using Kind = TestCertificates::Kind;

// Drives the client's connection against servers on the loopback address and checks what is
// printed, what reaches the server and how long an attempt takes. Settings are changed before each
// connect, because that is how a test hands over the port, the pin and the client certificate. The
// scripted servers run on threads of their own, since a handshake needs both ends at work at once.
// A test joins that thread before it looks at variables the thread writes. Calls on the connection
// from the test thread go through the harness's lock.
constexpr const char* kJisKonnichiwa = "\x1b$B$3$s$K$A$O\x1b(B"; // こんにちは

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Writes the pin even when the caller gives none, so a fingerprint set by an earlier case in the
// same test does not carry over to the next.
void UseTls(uint16_t port, const std::string& pin = {}) {
    ChangeSettings([&](KSettings& settings) {
        settings.tls = true;
        settings.port = port;
        settings.portGiven = true;
        settings.tlsFingerprint = pin;
    });
}

class TlsLinkTest : public testing::Test {
protected:
    // The connect's failure: its line in the private window that holds `part` (lines of
    // earlier attempts may still be on their way), after the attempt is over.
    std::string FailureLine(const std::string& part) {
        // Has to exist before the connect and lasts until the return: a failed attempt shows an
        // alert, and the connection handles nothing while that is up.
        AlertDismisser dismisser;
        harness.ConnectReportingErrors();
        std::string text;
        // The predicate keeps the matching text as a side effect. If nothing matches within five
        // seconds the result stays empty, and the callers' searches in it then fail.
        harness.prints.WaitFor(
            [&](const PrintedLine& line) {
                if (line.code != "ERROR" || line.text.find(part) == std::string::npos)
                    return false;
                text = line.text;
                return true;
            },
            5s);
        return text;
    }

    void RegisterAndTalk(const TestCertificate& certificate, const std::string& pin);

    // The order of these members matters: the trusted authority is built from the certificates,
    // and the harness comes last, so it is destroyed while both still exist.
    TestCertificates certificates;
    TrustedAuthority trusted{certificates.Authority()};
    ConnectionHarness harness;
};

} // namespace

// Registers with ngircd over TLS, joins a channel with a peer on the plain port, and talks
// Japanese both ways.
void TlsLinkTest::RegisterAndTalk(const TestCertificate& certificate, const std::string& pin) {
    {
        const std::string channel = "#tls";
        NgircdServer server({.tlsCertificate = certificate.certificate, .tlsKey = certificate.key});
        ASSERT_EQ(server.Failure(), "");
        harness.connection->dispatchResponses = true;
        auto ann = RawClient::Register(server.Port(), "ann");
        ASSERT_NE(ann, nullptr);
        ann->Send("JOIN " + channel);
        // Numeric 366 ends the list of names sent after a join, so ann is in the channel before
        // kei arrives and gets to see kei's JOIN.
        ASSERT_TRUE(ann->WaitFor(" 366 ", 5s));

        UseTls(server.TlsPort(), pin);
        harness.Locked([](RecordingConnection& c) { c.Connect(); });
        // Numeric 376 ends the message of the day, which follows registration; a JOIN sent before
        // registration is complete would be refused.
        ASSERT_TRUE(harness.connection->WaitForResponsesHolding(" 376 kei ", 1, 10s))
            << server.Log();
        harness.Type("/JOIN " + channel, "kei");
        ASSERT_NE(harness.WaitForWindow(channel), nullptr);
        ASSERT_TRUE(ann->WaitFor("JOIN", 5s));
        harness.Type("日本語", channel);
        std::optional<std::string> heard = ann->WaitFor("PRIVMSG " + channel, 5s);
        ASSERT_TRUE(heard);
        // On the wire the text is ISO-2022-JP: ESC $ B shifts to two-byte characters, the six
        // bytes in between are the three characters typed, and ESC ( B shifts back to ASCII at the
        // end of the line.
        EXPECT_TRUE(heard->ends_with(" :\x1b$BF|K\\8l\x1b(B")) << *heard;
        ann->Send("PRIVMSG " + channel + " :" + kJisKonnichiwa);
        EXPECT_TRUE(harness.prints.WaitFor(
            [](const PrintedLine& line) {
                return line.code == "PRIVMSG" && line.text.find("こんにちは") != std::string::npos;
            },
            5s));
        auto start = Clock::now();
        harness.Locked([](RecordingConnection& c) { c.Disconnect(); });
        EXPECT_LT(Since(start), 3000ms);
        ann->Quit();
    }
}

TEST_F(TlsLinkTest, NgircdOverTlsWithACertificateOfTheTrustStoreRegistersAndTalksJapanese) {
    RegisterAndTalk(certificates.Make(Kind::kSigned, {"IP:127.0.0.1"}), "");
}

TEST_F(TlsLinkTest, NgircdOverTlsWithAPinnedSelfSignedCertificateRegistersAndTalksJapanese) {
    // Pinned instead of verified: neither its signer nor its name is asked about.
    const TestCertificate self = certificates.Make(Kind::kSelfSigned, {"DNS:elsewhere.test"});
    RegisterAndTalk(self, self.fingerprint);
}

TEST_F(TlsLinkTest, ARefusedCertificateSaysWhyWithItsFingerprintAndNothingIsSent) {
    struct Case {
        const char* name;
        Kind kind;
        std::vector<std::string> names;
        bool pinOther;
        const char* reason;
    };
    // The first three cases go unpinned and each meets a different refusal. The last presents the
    // same kind of certificate as the third, but with a pin set the reason must speak of the pin.
    const Case cases[] = {
        {"wrong name",
         Kind::kSigned,
         {"DNS:other.test", "IP:10.1.2.3"},
         false,
         "The server's certificate is not for 127.0.0.1."},
        {"expired",
         Kind::kExpired,
         {"IP:127.0.0.1"},
         false,
         "The server's certificate has expired."},
        {"self-signed",
         Kind::kSelfSigned,
         {"IP:127.0.0.1"},
         false,
         "The server's certificate is self-signed; TLS.Fingerprint can pin it."},
        {"pinned to another",
         Kind::kSelfSigned,
         {"IP:127.0.0.1"},
         true,
         "The server's certificate is not the one TLS.Fingerprint names."},
    };
    // Same kind and same name as the certificate shown in the pinned case, so only the fingerprint
    // can tell the two apart.
    const TestCertificate other = certificates.Make(Kind::kSelfSigned, {"IP:127.0.0.1"});
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const TestCertificate certificate = certificates.Make(test.kind, test.names);
        LoopbackListener listener;
        UseTls(listener.Port(), test.pinOther ? other.fingerprint : "");
        // Replaced only once the handshake has given a peer. An empty string at the end therefore
        // means that TLS was up and the client still sent nothing, not even its registration.
        std::string received = "(no handshake)";
        std::thread server([&] {
            if (auto peer = TlsPeer::Accept(listener, certificate, 10s))
                received = peer->ReadAll(5s);
        });
        // Each case makes a new certificate, so searching for its fingerprint cannot pick up the
        // line of an earlier case.
        const std::string line = FailureLine("SHA-256 fingerprint: " + certificate.fingerprint);
        server.join();
        EXPECT_EQ(received, "");
        EXPECT_NE(line.find(test.reason), std::string::npos) << line;
        EXPECT_NE(line.find("SHA-256 fingerprint: " + certificate.fingerprint), std::string::npos)
            << line;
        EXPECT_FALSE(harness.Connected());
    }
}

TEST_F(TlsLinkTest, TheClientCertificateIsOfferedAndAnUnreadableOneEndsTheAttempt) {
    const TestCertificate server = certificates.Make(Kind::kSigned, {"IP:127.0.0.1"});
    const TestCertificate client = certificates.Make(Kind::kSelfSigned, {"DNS:kei.test"});
    LoopbackListener listener;
    UseTls(listener.Port());
    ChangeSettings([&](KSettings& settings) {
        settings.tlsCertificate = client.certificate;
        settings.tlsKey = client.key;
    });
    std::string offered;
    std::thread accept([&] {
        if (auto peer = TlsPeer::Accept(listener, server, 10s)) {
            offered = peer->ClientFingerprint();
            // Holds the connection until the client has sent a line or five seconds pass;
            // otherwise the peer would go away right after the handshake, in the middle of the
            // connect.
            peer->ReadLine(5s);
        }
    });
    harness.Locked([](RecordingConnection& c) { c.Connect(); });
    accept.join();
    EXPECT_EQ(offered, client.fingerprint);
    harness.Locked([](RecordingConnection& c) { c.Disconnect(); });

    ChangeSettings([&](KSettings& settings) { settings.tlsKey = "/nonexistent/kei.key"; });
    // Takes the TCP connection without a handshake. The time limit lets the join below finish even
    // if the client gives up over the key before it connects.
    std::thread refuse([&] { listener.Accept(5s); });
    const std::string line = FailureLine("The TLS connection failed: ");
    refuse.join();
    EXPECT_NE(line.find("/nonexistent/kei.key: "), std::string::npos) << line;
    EXPECT_FALSE(harness.Connected());
}

TEST_F(TlsLinkTest, APeerThatAnswersInPlainTextEndsTheAttemptAtOnce) {
    LoopbackListener listener;
    UseTls(listener.Port());
    std::thread server([&] {
        if (auto peer = listener.Accept(5s)) {
            peer->Send("NOTICE AUTH :*** Looking up your hostname...\r\n");
            // Goes on reading instead of closing, so it is the plain text that must end the
            // attempt. The time is taken after the join: a client that left its socket open would
            // hold this read for the full three seconds and miss the limit.
            peer->ReadAll(3s);
        }
    });
    auto start = Clock::now();
    const std::string line = FailureLine("The TLS connection failed: ");
    server.join();
    EXPECT_LT(Since(start), 3000ms);
    EXPECT_NE(line.find("The TLS connection failed: "), std::string::npos) << line;
    EXPECT_FALSE(harness.Connected());
}

TEST_F(TlsLinkTest, AFloodOverTlsArrivesWholeAndInOrder) {
    constexpr int kLines = 200000;
    const TestCertificate certificate = certificates.Make(Kind::kSigned, {"IP:127.0.0.1"});
    LoopbackListener listener;
    UseTls(listener.Port());
    std::thread server([&] {
        auto peer = TlsPeer::Accept(listener, certificate, 10s);
        if (peer == nullptr)
            return;
        std::string batch;
        for (int i = 0; i < kLines; i++) {
            batch += ":ann!a@h PRIVMSG #flood :行 " + std::to_string(i) + "\r\n";
            // Sends in batches of whole lines, the last one whatever its size. A TLS record holds
            // at most 16384 bytes, so a batch of over 60000 spans several records and lines get
            // cut at their borders; the client has to put them together again.
            if (batch.size() > 60000 || i == kLines - 1) {
                if (!peer->Send(batch))
                    return;
                batch.clear();
            }
        }
        // Keeps the link open while the client works through the flood; the client's disconnect
        // ends this read before the join.
        peer->ReadAll(30s);
    });
    harness.Locked([](RecordingConnection& c) { c.Connect(); });
    ASSERT_TRUE(harness.connection->WaitForResponses(kLines, 60s));
    const std::vector<std::string> lines = harness.connection->Responses();
    ASSERT_EQ(lines.size(), size_t(kLines));
    for (int i = 0; i < kLines; i++) {
        if (lines[size_t(i)] != ":ann!a@h PRIVMSG #flood :行 " + std::to_string(i)) {
            ADD_FAILURE() << "line " << i << ": " << lines[size_t(i)];
            // One lost line would shift all that follow, so only the first mismatch is reported.
            break;
        }
    }
    harness.Locked([](RecordingConnection& c) { c.Disconnect(); });
    server.join();
}

TEST_F(TlsLinkTest, AStalledTlsServerEndsTheLinkInFiveSecondsAndDisconnectIsQuick) {
    const TestCertificate certificate = certificates.Make(Kind::kSigned, {"IP:127.0.0.1"});
    harness.connection->dispatchResponses = true;
    struct Case {
        const char* name;
        bool disconnect; // by the user at once, or the send limit
    };
    for (const Case& test : {Case{"send limit", false}, Case{"disconnect", true}}) {
        SCOPED_TRACE(test.name);
        LoopbackListener listener;
        UseTls(listener.Port());
        std::unique_ptr<TlsPeer> peer;
        std::thread accept([&] { peer = TlsPeer::Accept(listener, certificate, 10s); });
        harness.Locked([](RecordingConnection& c) { c.Connect(); });
        accept.join();
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(harness.WaitForConnected(true, 5s));
        // PINGs that the server sends but whose PONGs it never reads: the answers pile up
        // behind the socket's buffers.
        const std::string token(300, 'p');
        std::string pings;
        for (int i = 0; i < 30000; i++)
            pings += "PING :" + std::to_string(i) + token + "\r\n";
        ASSERT_TRUE(peer->Send(pings));
        auto start = Clock::now();
        if (test.disconnect) {
            // Gives the answers time to pile up, so that the disconnect meets output it cannot
            // send. The clock is started again afterwards to leave this pause out.
            std::this_thread::sleep_for(300ms);
            start = Clock::now();
            harness.Locked([](RecordingConnection& c) { c.Disconnect(); });
        }
        ASSERT_TRUE(harness.WaitForConnected(false, 15s));
        const auto took = Since(start);
        // The user's disconnect gets less than the five seconds of the send limit, so one that
        // merely waited for that limit would fail.
        if (test.disconnect)
            EXPECT_LT(took, 3000ms);
        else
            EXPECT_LT(took, 12000ms);
        // What reached the server: whole lines, then at most the start of one.
        std::string wire = peer->ReadAll(5s);
        size_t at = 0;
        size_t pongs = 0;
        // Steps past each line end, so that afterwards the position is at the first byte of an
        // unfinished line, or at the end of the data.
        for (size_t end; (end = wire.find("\r\n", at)) != std::string::npos; at = end + 2) {
            const std::string line = wire.substr(at, end - at);
            if (line.starts_with("USER") || line.starts_with("NICK"))
                continue;
            ++pongs;
            // A whole answer is 6 bytes of command, up to 5 digits and the 300 of the token, 311
            // at most; two answers run together would be longer than the limit.
            EXPECT_TRUE(line.starts_with("PONG :") && line.ends_with(token) && line.size() < 320)
                << line.substr(0, 80);
        }
        // Fewer answers than PINGs shows that the server's silence really held some back.
        EXPECT_LT(pongs, 30000u);
        const std::string rest = wire.substr(at);
        // Compares no more than the first six bytes, so a tail cut inside the command, such as
        // "PO", passes, and so does an empty one.
        EXPECT_TRUE(std::string("PONG :").starts_with(rest.substr(0, 6))) << rest.substr(0, 80);
    }
}
