// Server lines per second through the connection (receive, framing, JIS conversion, parsing,
// dispatch, routing; the windows replaced by a counting looper), against the rate at which
// Debian's ngircd, flood penalty off, delivers a flooded channel to a raw reader. Both are
// measured in this run; the summary gives connection / ngircd, goal >= 1. A third figure, the
// same message hand-overs between three loops with no work in between, shows how much of the
// connection's time the messages themselves take.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <app/Looper.h>
#include <app/Message.h>
#include <app/Messenger.h>

#include "CountingLooper.h"
#include "config/KSettingsStore.h"
#include "connection/KIRCConnection.h"
#include "connection/MessageCodes.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/NgircdServer.h"
#include "tests/support/SettingsFolder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kLines = 200000;
// 日本語のテキスト in JIS, as a Japanese channel carries it.
const std::string kJisText = "\x1b$BF|K\\8l$N%F%-%9%H\x1b(B";

// ---- Raw loopback links -----------------------------------------------------------------------

void SendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t sent = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        done += size_t(sent);
    }
}

// Reads until `marker` has been seen `count` times, or the deadline passes; returns the count.
int ReadUntil(int fd, const std::string& marker, int count, Clock::time_point deadline,
              std::string* carry) {
    int seen = 0;
    char chunk[1 << 16];
    while (seen < count) {
        size_t at;
        while (seen < count && (at = carry->find(marker)) != std::string::npos) {
            carry->erase(0, at + marker.size());
            seen++;
        }
        if (seen >= count)
            break;
        if (carry->size() > marker.size())
            carry->erase(0, carry->size() - marker.size());
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd watched{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&watched, 1, int(left.count())) <= 0)
            break;
        ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        carry->append(chunk, size_t(got));
    }
    return seen;
}

void QuitAndWait(int fd) {
    SendAll(fd, "QUIT :done\r\n");
    std::string rest;
    ReadUntil(fd, "\x01never", 1, Clock::now() + 3s, &rest);
}

// ---- ngircd ---------------------------------------------------------------------------------

// A client of the server, registered, that the benchmark reads and writes raw; null if it
// does not register.
std::unique_ptr<LoopbackPeer> RegisteredClient(const NgircdServer& server,
                                               const std::string& nick) {
    auto client = LoopbackPeer::ConnectTo(server.Port());
    if (client == nullptr)
        return nullptr;
    int on = 1;
    setsockopt(client->Descriptor(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    SendAll(client->Descriptor(), "NICK " + nick + "\r\nUSER " + nick + " * * :" + nick + "\r\n");
    std::string carry;
    if (ReadUntil(client->Descriptor(), " 376 ", 1, Clock::now() + 5s, &carry) != 1)
        return nullptr;
    return client;
}

// ---- The connection, its windows replaced by a counting looper ------------------------------

class BenchConnection : public KIRCConnection {
public:
    // No factory: every line goes to the private window, which the counting looper stands in for.
    explicit BenchConnection(CountingLooper* windows)
        : KIRCConnection(nullptr), lines_(windows, &kPrintLineFields) {}

protected:
    status_t DeliverLine(const BLineSender&, std::string_view code, std::string_view text,
                         int32 why) override {
        return lines_.Send(code, text, why);
    }

private:
    BLineSender lines_;
};

std::string FloodOfChannelLines() {
    std::string flood;
    for (int i = 0; i < kLines; i++)
        flood +=
            ":ann!~ann@127.0.0.1 PRIVMSG #flood :" + kJisText + " " + std::to_string(i) + "\r\n";
    return flood;
}

// Where the connection goes and who it says it is.
void PrepareSettings() {
    KSettings settings = *KSettingsStore::Current();
    settings.server = "127.0.0.1";
    settings.nickName = "kei";
    KSettingsStore::Install(std::move(settings));
}

// One flood through our connection: from the first byte the fake server sends until the
// counting looper has every line.
double ConnectionFlood(const std::string& flood) {
    LoopbackListener listener;
    KSettings settings = *KSettingsStore::Current();
    settings.port = listener.Port();
    KSettingsStore::Install(std::move(settings));

    auto* windows = new CountingLooper;
    windows->Run();
    auto* connection = new BenchConnection(windows);
    connection->Run();
    BMessenger(connection).SendMessage(kMsgConnect);
    std::unique_ptr<LoopbackPeer> server = listener.Accept(60s);
    std::string carry;
    if (server != nullptr)
        ReadUntil(server->Descriptor(), "NICK ", 1, Clock::now() + 5s, &carry);

    auto start = Clock::now();
    if (server != nullptr)
        SendAll(server->Descriptor(), flood);
    while (windows->printed.load(std::memory_order_relaxed) < kLines && Clock::now() - start < 60s)
        std::this_thread::sleep_for(100us);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    server.reset();
    if (BMessenger(connection).LockTarget())
        connection->Quit();
    if (BMessenger(windows).LockTarget())
        windows->Quit();
    return seconds;
}

// One flood through ngircd: a client floods #flood, another reads it on a raw socket.
double NgircdFlood(const NgircdServer& server, const std::string& flood) {
    std::unique_ptr<LoopbackPeer> readerLink = RegisteredClient(server, "reader");
    std::unique_ptr<LoopbackPeer> flooderLink = RegisteredClient(server, "flooder");
    if (readerLink == nullptr || flooderLink == nullptr)
        return 0;
    const int reader = readerLink->Descriptor();
    const int flooder = flooderLink->Descriptor();
    std::string carry;
    SendAll(reader, "JOIN #flood\r\n");
    ReadUntil(reader, " 366 ", 1, Clock::now() + 5s, &carry);
    SendAll(flooder, "JOIN #flood\r\n");
    ReadUntil(flooder, " 366 ", 1, Clock::now() + 5s, &carry);
    ReadUntil(reader, " JOIN ", 1, Clock::now() + 5s, &carry);
    carry.clear();

    auto start = Clock::now();
    std::thread send([&] { SendAll(flooder, flood); });
    int got = ReadUntil(reader, "\n", kLines, Clock::now() + 60s, &carry);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    send.join();
    QuitAndWait(flooder);
    QuitAndWait(reader);
    return got == kLines ? seconds : 0;
}

NgircdServer* gNgircd = nullptr;

// Flood lines as the server receives them from the flooding client (no prefix yet).
std::string FloodOfClientLines() {
    std::string flood;
    for (int i = 0; i < kLines; i++)
        flood += "PRIVMSG #flood :" + kJisText + " " + std::to_string(i) + "\r\n";
    return flood;
}

void NgircdDelivery(benchmark::State& state) {
    static const std::string flood = FloodOfClientLines();
    if (gNgircd == nullptr || !gNgircd->Failure().empty()) {
        state.SkipWithError("ngircd did not start");
        return;
    }
    for (auto _ : state) {
        double seconds = NgircdFlood(*gNgircd, flood);
        if (seconds <= 0) {
            state.SkipWithError("ngircd lost lines");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

// The floor under the connection path: the same three hand-overs (a reader posting each line,
// a looper turning it into a display line, a counting looper) with nothing done in between.
class HandOver : public BLooper {
public:
    explicit HandOver(CountingLooper* windows)
        : BLooper("hand-over", B_NORMAL_PRIORITY, KIRCConnection::kPortCapacity),
          windows_(windows) {}
    void MessageReceived(BMessage* message) override {
        const char* text = nullptr;
        if (message->what != kMsgResponse || message->FindString(kFieldText, &text) != B_OK)
            return;
        BMessage print(kMsgPrint);
        print.AddString(kFieldCode, "PRIVMSG");
        print.AddString(kFieldText, std::string(text) + "\n");
        windows_.SendMessage(&print);
    }

private:
    BMessenger windows_;
};

double HandOverFlood(const std::vector<std::string>& lines) {
    auto* windows = new CountingLooper;
    windows->Run();
    auto* middle = new HandOver(windows);
    middle->Run();
    BMessenger to(middle);
    BMessage response(kMsgResponse);
    response.AddString(kFieldText, "");
    auto start = Clock::now();
    for (const std::string& line : lines) {
        response.ReplaceString(kFieldText, line);
        while (to.SendMessage(&response, static_cast<BHandler*>(nullptr), 0) == B_WOULD_BLOCK)
            snooze(200);
    }
    while (windows->printed.load(std::memory_order_relaxed) < kLines && Clock::now() - start < 60s)
        std::this_thread::sleep_for(100us);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (BMessenger(middle).LockTarget())
        middle->Quit();
    if (BMessenger(windows).LockTarget())
        windows->Quit();
    return seconds;
}

void MessageHandOver(benchmark::State& state) {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> all;
        for (int i = 0; i < kLines; i++)
            all.push_back(":ann!~ann@127.0.0.1 PRIVMSG #flood :" + kJisText + " " +
                          std::to_string(i));
        return all;
    }();
    for (auto _ : state)
        state.SetIterationTime(HandOverFlood(lines));
    state.SetItemsProcessed(state.iterations() * kLines);
}

void ConnectionPath(benchmark::State& state) {
    static const std::string flood = FloodOfChannelLines();
    for (auto _ : state)
        state.SetIterationTime(ConnectionFlood(flood));
    state.SetItemsProcessed(state.iterations() * kLines);
}

// Keeps the lines per second of each benchmark (the median over the repetitions).
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto rate = run.counters.find("items_per_second");
            if (rate == run.counters.end())
                continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                perSecond[name] = rate->second;
            else if (run.run_type == Run::RT_Iteration && !perSecond.contains(name))
                perSecond[name] = rate->second;
        }
    }

    std::map<std::string, double> perSecond;
};

} // namespace

int main(int argc, char** argv) {
    // An empty settings folder for this run.
    SettingsFolder settings;
    PrepareSettings();
    NgircdServer server;
    gNgircd = &server;
    for (auto [name, run] : {std::pair{"NgircdDelivery", &NgircdDelivery},
                             std::pair{"ConnectionPath", &ConnectionPath},
                             std::pair{"MessageHandOver", &MessageHandOver}}) {
        benchmark::RegisterBenchmark(name, run)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    double ngircd = reporter.perSecond["NgircdDelivery"];
    double ours = reporter.perSecond["ConnectionPath"];
    double handOver = reporter.perSecond["MessageHandOver"];
    std::printf("\nlines per second: connection %.0f, ngircd %.0f, message hand-over alone %.0f\n",
                ours, ngircd, handOver);
    if (ngircd > 0)
        std::printf("connection / ngircd: %.2f (goal >= 1)\n", ours / ngircd);
    if (handOver > 0)
        std::printf("connection / message hand-over alone: %.2f\n", ours / handOver);
    return 0;
}
