// What the client sends, against Debian's ngircd with its own flood limits: a message longer
// than a line arrives whole, and a burst of CTCP queries neither gets the client thrown out nor
// holds up what the user types.
#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include <app/Message.h>

#include "encoding/JISConversion.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/RawClient.h"
#include "tests/support/WireLines.h"

namespace {

using Clock = std::chrono::steady_clock;

class NgircdOutgoingTest : public testing::Test {
protected:
    NgircdOutgoingTest() : server({.password = "", .floodLimits = true}) {}

    void SetUp() override {
        ASSERT_EQ(server.Failure(), "");
        harness.connection->dispatchResponses = true;
        ann = RawClient::Register(server.Port(), "ann");
        ASSERT_NE(ann, nullptr);
        harness.ConnectTo(server.Port());
        ASSERT_TRUE(WaitForResponses(" 376 kei ", 1, 5s));
    }

    void TearDown() override {
        harness.Locked([](RecordingConnection& c) { c.Disconnect(); });
        if (ann != nullptr)
            ann->Quit();
    }

    // Waits until `count` server lines holding `part` have reached the connection.
    bool WaitForResponses(const std::string& part, size_t count,
                          std::chrono::milliseconds timeout) {
        return harness.connection->WaitForResponsesHolding(part, count, timeout);
    }

    size_t CountResponses(const std::string& part) const {
        return harness.connection->CountResponsesHolding(part);
    }

    NgircdServer server;
    ConnectionHarness harness;
    std::unique_ptr<RawClient> ann;
};

} // namespace

TEST_F(NgircdOutgoingTest, ALongJapaneseMessageArrivesWholeAndInOrderAndTheClientStaysConnected) {
    // 2000 characters, kana and kanji with a letter now and then: about 4 300 bytes of JIS.
    const std::string typed = Repeat("日本語のテキストa", 200);
    harness.Type(typed, "ann");
    const std::string head = ":kei!";
    std::string received;
    int pieces = 0;
    while (received.size() < typed.size()) {
        std::optional<std::string> line = ann->WaitFor(" PRIVMSG ann :", 10s);
        ASSERT_TRUE(line) << "after " << pieces << " pieces";
        EXPECT_TRUE(line->starts_with(head)) << line->substr(0, 60);
        EXPECT_EQ(WireFault(*line), "") << "as relayed: " << line->substr(0, 60);
        received += ConvertFromJIS(line->substr(line->find(" :") + 2));
        ++pieces;
    }
    EXPECT_EQ(received, typed);
    std::printf("2000 characters arrived in %d messages\n", pieces);

    // Still registered: the next line goes through too.
    harness.Type("still here", "ann");
    ASSERT_TRUE(ann->WaitFor(" PRIVMSG ann :still here", 10s));
    EXPECT_TRUE(harness.Connected());
    EXPECT_EQ(CountResponses("ERROR"), 0u);
}

TEST_F(NgircdOutgoingTest, ACtcpFloodNeitherDisconnectsNorHoldsUpWhatTheUserTypes) {
    // The server holds each client to a few lines a second, so a burst that reaches the client
    // as one comes from many senders: ten of them, ten queries each, within a second.
    constexpr int kFlooders = 10;
    constexpr int kQueriesEach = 10;
    std::vector<std::unique_ptr<RawClient>> flooders;
    for (int f = 0; f < kFlooders; f++) {
        flooders.push_back(RawClient::Register(server.Port(), "flood" + std::to_string(f)));
        ASSERT_NE(flooders.back(), nullptr);
    }
    const auto start = Clock::now();
    for (int i = 0; i < kQueriesEach; i++) {
        for (auto& flooder : flooders) {
            const std::string body = i % 2 ? "VERSION" : "PING " + std::to_string(i);
            flooder->Send("PRIVMSG kei :\x01" + body + "\x01");
        }
        std::this_thread::sleep_for(100ms);
    }
    // Right after the last query has reached the client, the user types a line.
    ASSERT_TRUE(WaitForResponses("PRIVMSG kei :\x01", kFlooders * kQueriesEach, 60s));
    const auto flooded = Clock::now();
    harness.Type("after the flood", "ann");
    // Behind answers to all of them, the line would wait half a minute at the server.
    const bool arrived = ann->WaitFor(" PRIVMSG ann :after the flood", 10s).has_value();
    const auto typedArrived = Clock::now();
    int answers = 0;
    for (auto& flooder : flooders) {
        while (flooder->WaitFor(" NOTICE flood", 200ms))
            answers++;
    }
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    std::printf("queries seen after %lld ms; the typed line arrived %lld ms later; %d answers\n",
                (long long)duration_cast<milliseconds>(flooded - start).count(),
                (long long)duration_cast<milliseconds>(typedArrived - flooded).count(), answers);
    EXPECT_TRUE(arrived) << "the typed line is held up";
    // A few at once, then one every two seconds.
    const auto seconds = duration_cast<std::chrono::seconds>(typedArrived - start).count();
    EXPECT_LE(answers, 3 + 1 + seconds / 2);
    EXPECT_GE(answers, 3);

    EXPECT_TRUE(harness.Connected());
    EXPECT_EQ(CountResponses("ERROR"), 0u);
    // Every query is shown, answered or not.
    EXPECT_TRUE(harness.prints.WaitForCount(kFlooders * kQueriesEach, 5s));
    for (auto& flooder : flooders)
        flooder->Quit();
}
