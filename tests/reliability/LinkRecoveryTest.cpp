// A link that is lost, slow to come, or never comes: reconnecting to a real server that was
// killed and restarted, growing waits against one that refuses, an address that never answers
// before one that works, an attempt cut short, and a server on ::1 only.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include <app/Message.h>

#include "connection/KServerLink.h"
#include "connection/MessageCodes.h"
#include "tests/support/AlertDismisser.h"
#include "tests/support/Alerts.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/ProcessUsage.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WaitUntil.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

KLinkAddress LoopbackAddress(const char* address, uint16_t port) {
    KLinkAddress link;
    auto* inet = reinterpret_cast<sockaddr_in*>(&link.address);
    inet->sin_family = AF_INET;
    inet->sin_port = htons(port);
    inet_pton(AF_INET, address, &inet->sin_addr);
    link.length = sizeof(sockaddr_in);
    return link;
}

// An address that takes the first SYNs and then answers none: a listener on 127.0.0.2 whose
// queue of unaccepted links is full.
class BlackHole {
public:
    BlackHole() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        KLinkAddress any = LoopbackAddress("127.0.0.2", 0);
        bind(listener_, reinterpret_cast<sockaddr*>(&any.address), any.length);
        listen(listener_, 0);
        socklen_t length = sizeof any.address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&any.address), &length);
        address_ = any;
        for (int& filler : fillers_) {
            filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&address_.address), address_.length);
        }
        std::this_thread::sleep_for(100ms);
    }
    ~BlackHole() {
        for (int filler : fillers_)
            close(filler);
        close(listener_);
    }
    const KLinkAddress& Address() const { return address_; }

private:
    int listener_ = -1;
    int fillers_[4] = {-1, -1, -1, -1};
    KLinkAddress address_;
};

// Resolves every name to the addresses given, for as long as it lives.
class FixedResolver {
public:
    explicit FixedResolver(std::vector<KLinkAddress> addresses) {
        KServerLink::SetResolver([addresses](const std::string&, uint16) { return addresses; });
    }
    ~FixedResolver() { KServerLink::SetResolver(nullptr); }
};

// When the private window first shows a line holding `part`.
std::optional<Clock::time_point> WhenShown(const ConnectionHarness& harness,
                                           const std::string& part,
                                           std::chrono::milliseconds timeout) {
    if (!harness.prints.WaitFor(
            [&](const PrintedLine& line) { return line.text.find(part) != std::string::npos; },
            timeout))
        return std::nullopt;
    return Clock::now();
}

size_t CountShown(const ConnectionHarness& harness, const std::string& part) {
    size_t count = 0;
    for (const PrintedLine& line : harness.prints.Lines())
        count += line.text.find(part) != std::string::npos;
    return count;
}

} // namespace

TEST(LinkRecovery, AKilledServerThatComesBackIsJoinedAgainWithoutAKeyPressed) {
    const uint16_t port = FreeLoopbackPort();
    auto server = std::make_unique<NgircdServer>(NgircdOptions{.port = port});
    ASSERT_EQ(server->Failure(), "");
    ConnectionHarness harness;
    harness.connection->dispatchResponses = true;
    ChangeSettings([](KSettings& settings) { settings.reconnect = true; });
    harness.ConnectTo(port);
    ASSERT_TRUE(harness.connection->WaitForResponsesHolding(" 376 kei ", 1, 5s));
    harness.Type("/join #heya", "kei");
    ASSERT_TRUE(harness.connection->WaitForResponsesHolding(" JOIN :#heya", 1, 5s));
    ASSERT_NE(harness.WaitForWindow("#heya"), nullptr);

    CaptureStderr();
    server->Kill();
    ASSERT_TRUE(harness.WaitForConnected(false, 5s));
    server.reset();
    server = std::make_unique<NgircdServer>(NgircdOptions{.port = port});
    ASSERT_EQ(server->Failure(), "");
    EXPECT_TRUE(harness.connection->WaitForResponsesHolding(" 376 kei ", 2, 20s));
    EXPECT_TRUE(harness.Connected());
    // The channel whose window stayed open is joined again, with no key pressed.
    EXPECT_TRUE(harness.connection->WaitForResponsesHolding(" JOIN :#heya", 2, 5s));
    EXPECT_TRUE(WhenShown(harness, "Connecting again (attempt 1)...", 1s));
    GetCapturedStderr();
    harness.Locked([](RecordingConnection& c) { c.Disconnect(); });
}

TEST(LinkRecovery, ARefusingServerIsTriedWithGrowingWaitsOneAtATimeAndDisconnectStops) {
    ConnectionHarness harness;
    ChangeSettings([](KSettings& settings) { settings.reconnect = true; });
    std::unique_ptr<LoopbackPeer> server;
    {
        LoopbackListener listener;
        server = harness.Open(listener);
        ASSERT_NE(server, nullptr);
    }
    // The port now refuses; the link goes.
    std::atomic<bool> watching{true};
    std::atomic<int> mostLinks{0};
    std::thread watch([&] {
        while (watching) {
            mostLinks = std::max(mostLinks.load(), ReaderThreadCount());
            std::this_thread::sleep_for(5ms);
        }
    });
    CaptureStderr();
    server->Close();
    const auto lost = Clock::now();
    ASSERT_TRUE(harness.WaitForConnected(false, 3s));
    auto first = WhenShown(harness, "(attempt 1)", 5s);
    auto second = WhenShown(harness, "(attempt 2)", 8s);
    GetCapturedStderr();
    ASSERT_TRUE(first && second);
    const auto firstWait = std::chrono::duration_cast<std::chrono::milliseconds>(*first - lost);
    const auto secondWait = std::chrono::duration_cast<std::chrono::milliseconds>(*second - *first);
    // 2 s and then 4 s, each give or take a tenth, from the failure before (which takes a
    // moment of its own, longer under a sanitizer).
    EXPECT_GE(firstWait, 1700ms);
    EXPECT_LT(firstWait, 3500ms);
    EXPECT_GE(secondWait, 3500ms);
    EXPECT_LT(secondWait, 6500ms);
    EXPECT_GT(secondWait, firstWait * 3 / 2);
    EXPECT_TRUE(WhenShown(harness, "Next attempt in 4 seconds.", 1s));
    EXPECT_TRUE(WhenShown(harness, "Next attempt in 8 seconds.", 1s));
    watching = false;
    watch.join();
    EXPECT_LE(mostLinks.load(), 1);

    harness.Locked([](RecordingConnection& c) { c.Disconnect(); });

    // Disconnect during the wait after a lost link: no attempt comes.
    LoopbackListener listener;
    server = harness.Open(listener);
    ASSERT_NE(server, nullptr);
    const size_t attempts = CountShown(harness, "(attempt 1)");
    server->Close();
    ASSERT_TRUE(harness.WaitForConnected(false, 3s));
    harness.Locked([](RecordingConnection& c) { c.Disconnect(); });
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(CountShown(harness, "(attempt 1)"), attempts);
    EXPECT_EQ(listener.Accept(10ms), nullptr);
}

TEST(LinkRecovery, AnAddressThatNeverAnswersIsLeftForTheNextOne) {
    BlackHole hole;
    LoopbackListener listener;
    FixedResolver resolver({hole.Address(), LoopbackAddress("127.0.0.1", listener.Port())});
    ConnectionHarness harness;
    ChangeSettings([](KSettings& settings) {
        settings.server = "irc.example.test";
        settings.connectTimeout = 4; // two seconds for each of the two addresses
    });
    CaptureStderr();
    const auto start = Clock::now();
    harness.Locked([](RecordingConnection& c) { c.Connect(); });
    auto server = listener.Accept(6s);
    const auto took = Since(start);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(ReadRegistration(*server).back(), "NICK kei");
    EXPECT_GE(took, 1800ms);
    EXPECT_LT(took, 3500ms);
    EXPECT_TRUE(harness.WaitForConnected(true, 2s));
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("connect() failed: Connection timed out"), std::string::npos) << err;
    harness.Locked([](RecordingConnection& c) { c.Disconnect(); });
}

TEST(LinkRecovery, AnAttemptAtABlackHoleSaysItIsUnderWayAndEndsAtOnceWithoutAnAlert) {
    BlackHole hole;
    FixedResolver resolver({hole.Address()});
    ConnectionHarness harness;
    ChangeSettings([](KSettings& settings) { settings.server = "irc.example.test"; });
    harness.Locked([](RecordingConnection& c) { c.Connect(); });
    std::this_thread::sleep_for(300ms);
    // Ctrl+K again, as the menu sends it: one line, and no second attempt.
    BMessage connect(kMsgConnect);
    harness.Post(&connect);
    EXPECT_TRUE(WhenShown(harness, "A connection attempt is already under way.", 2s));
    EXPECT_EQ(ReaderThreadCount(), 1);

    const auto start = Clock::now();
    harness.Locked([](RecordingConnection& c) { c.Disconnect(); });
    EXPECT_LT(Since(start), 1000ms);
    EXPECT_TRUE(NoReaderThreadLeft());
    EXPECT_FALSE(harness.connection->Status()->connecting);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(FindAlert(), nullptr);

    // Left alone, the attempt gives up at the time limit and says why.
    ChangeSettings([](KSettings& settings) { settings.connectTimeout = 1; });
    AlertDismisser dismisser;
    const auto second = Clock::now();
    harness.ConnectReportingErrors();
    EXPECT_LT(Since(second), 3000ms);
    EXPECT_TRUE(WhenShown(harness, "The server did not answer in time.", 2s));
}

TEST(LinkRecovery, AServerOnTheIPv6LoopbackOnlyIsReached) {
    NgircdServer server({.listen = "::1"});
    ASSERT_EQ(server.Failure(), "");
    ConnectionHarness harness;
    harness.connection->dispatchResponses = true;
    ChangeSettings([](KSettings& settings) { settings.server = "::1"; });
    harness.ConnectTo(server.Port());
    EXPECT_TRUE(harness.connection->WaitForResponsesHolding(" 376 kei ", 1, 5s)) << server.Log();
    harness.Locked([](RecordingConnection& c) { c.Disconnect(); });
}
