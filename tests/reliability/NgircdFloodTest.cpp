/*
 * Measures how the client copes with a burst of CTCP queries from one sender, against a real
 * ngircd with its flood limits on. A raw client sends a hundred queries and collects the notices
 * that come back; the test then prints the timings, the queries that reached the connection and
 * the server's log. Only the setup is asserted, the rest is there to be read.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "ConnectionHarness.h"
#include "NgircdServer.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

std::string Ctcp(const std::string& text) {
    return "\x01" + text + "\x01";
}

// Scans the recorded lines from the start every 5 ms, so a line that arrived before the call
// counts too; false once the deadline passes.
bool WaitForResponse(RecordingConnection& c, const std::string& part, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        for (const std::string& line : c.Responses())
            if (line.find(part) != std::string::npos)
                return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

} // namespace

TEST(Measure, CtcpFlood) {
    NgircdServer server({.password = "", .pingTimeout = 120, .pongTimeout = 20, .floodLimits = true});
    ASSERT_EQ(server.Failure(), "");
    ConnectionHarness harness;
    harness.connection->dispatchResponses = true;
    auto ann = RawClient::Register(server.Port(), "ann");
    ASSERT_NE(ann, nullptr);
    CaptureStdout();
    harness.ConnectTo(server.Port());
    GetCapturedStdout();
    ASSERT_TRUE(WaitForResponse(*harness.connection, " 376 kei ", 5s));
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; i++) {
        // Odd rounds ask for VERSION, even ones send a numbered PING: 3 gives "VERSION", 4 gives
        // "PING 4".
        ann->Send("PRIVMSG kei :" + Ctcp(i % 2 ? "VERSION" : "PING " + std::to_string(i)));
        std::this_thread::sleep_for(10ms);
    }
    printf("sent in %lld ms\n", (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    int answers = 0;
    // The 10 s limit applies to each answer afresh; when fewer than 100 come, the time printed
    // below also holds the last, fruitless wait.
    while (ann->WaitFor("NOTICE ann :", 10s)) {
        answers++;
        if (answers == 100) break;
    }
    printf("answers %d after %lld ms, connected %d\n", answers, (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(), int(harness.Connected()));
    int queries = 0;
    for (auto& l : harness.connection->Responses()) if (l.find("PRIVMSG kei") != std::string::npos) queries++;
    printf("queries seen %d\n", queries);
    for (auto& l : harness.connection->Responses()) if (l.find("ERROR") != std::string::npos || l.find("Flood") != std::string::npos) printf("%s\n", l.c_str());
    // Gives a late disconnect time to show in the second "connected" figure.
    std::this_thread::sleep_for(2s);
    printf("connected %d\n", int(harness.Connected()));
    printf("log:\n%s\n", server.Log().c_str());
    harness.Locked([](RecordingConnection& c) { c.Disconnect(); });
}
