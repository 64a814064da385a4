// What handling a server line costs beyond parsing it: conversion, template expansion, routing,
// the user records and the post to the window, for a realistic mix of traffic (70 of every 100
// lines are channel messages, the rest joins, parts, quits, nickname changes and replies).
//
// The session alone:
//   SessionToRecorder         a received line (JIS, as on the wire) handed to a session whose
//                             output records the display lines: the session's own work
// The connection is real but not connected, and locked by the benchmark's thread as its own
// loop would be; it is handed each line as the message its reader makes of it, and its windows
// are real chat windows from a factory. A line costs what the connection's thread spends on it,
// up to and including the hand-over to the window: its display lines and member changes go
// into the window's line ring (a 'prnt' message only for a line too long for a slot, or when
// the ring is full); whole member lists are messages. Lines to the wire (PONG, WHOWAS, CTCP
// answers) end at the closed link. Where the lines go after routing:
//   DispatchToCountingLooper  one looper that counts them stands in for the windows: display
//                             lines and member changes reach its ring, counted as it takes
//                             them; a window that sleeps is woken once a batch of server
//                             lines, a batch being as many as the connection's queue holds
//   DispatchToCountingLooperLineByLine  the same, each server line a batch of its own
//   DispatchToBusyWindows     the windows, held busy, so that a line only queues
//   DispatchToIdleWindows     the windows, which draw the lines and sleep between batches
//   DispatchWithoutPost       nowhere: each line is routed and dropped
// and three measures of the post alone: a 'prnt' of a ready line to a busy window, a heap copy
// of the line handed to another thread with nothing of the program in it, and the same through
// a ring of slots, without an allocation.
//
// The summary gives, for the same lines in the same run, (session - parse) / parse, goal at most
// 4, and the whole path to the counting looper against the bare heap string handed to another
// thread, goal at most 1.5; and that path without the session's share (path - session, where
// the session's share includes the parse) against the same hand-over.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "CountingLooper.h"
#include "LineHandOver.h"
#include "RatioReporter.h"
#include "config/KSettingsStore.h"
#include "connection/KIRCConnection.h"
#include "connection/KWindowFactory.h"
#include "connection/MemberMessage.h"
#include "connection/MessageCodes.h"
#include "encoding/JISConversion.h"
#include "protocol/KIRCMessage.h"
#include "protocol/KIRCSession.h"
#include "protocol/KSessionOutput.h"
#include "tests/support/SettingsFolder.h"
#include "ui/KOrvellWindow.h"

#include <app/Application.h>
#include <thread>

#include "display/DisplayServer.h"

namespace {

constexpr const char* kOwnNick = "tanaka";
const char* const kChannels[] = {"#orvellan", "#nihongo", "#release"};

// One round of traffic that leaves the records and the windows as it found them, so that any
// number of rounds can follow one another.
std::vector<std::string> Traffic() {
    const char* const talk[] = {
        "今日の会議は十五時からに変更になりました。資料は共有フォルダにあります",
        "I pushed the fix for the reconnect loop; could someone try it against the test server?",
        "それは良いですね、では明日の朝にもう一度確認しましょう",
        "the 005 parser now keeps every token, including the ones past the fifteenth",
        "ok",
        "見ました、ありがとう",
        "has anyone seen the crash on resize since yesterday's build?",
    };
    const char* const speakers[] = {":suzuki!~suzu@host-10-2-3-4.osaka.example.jp",
                                    ":yamada!yamada@dialup7.example.or.jp",
                                    ":kato!~kato@203.0.113.77", ":ito!ito@p99.example.ne.jp"};
    std::vector<std::string> lines;
    auto privmsgs = [&](int count, int offset) {
        for (int i = 0; i < count; ++i) {
            int k = offset + i;
            lines.push_back(std::string(speakers[k % 4]) + " PRIVMSG " + kChannels[k % 3] + " :" +
                            talk[k % 7]);
        }
    };
    const std::string srv = ":irc.example.net ";
    privmsgs(10, 0);
    lines.push_back(":mori!mori@example.jp JOIN :#orvellan");
    lines.push_back(":mori!mori@example.jp JOIN :#nihongo");
    lines.push_back(srv + "332 tanaka #orvellan :Release 1.0 planning, see the wiki");
    lines.push_back(srv + "353 tanaka = #orvellan :@tanaka +suzuki yamada kato ito mori");
    lines.push_back(srv + "366 tanaka #orvellan :End of NAMES list");
    privmsgs(15, 10);
    lines.push_back(":mori!mori@example.jp NICK :mori_away");
    lines.push_back(":mori_away!mori@example.jp PART #nihongo :later");
    lines.push_back(":ito!ito@p99.example.ne.jp NICK :ito_");
    privmsgs(15, 25);
    lines.push_back(":mori_away!mori@example.jp QUIT :Leaving");
    lines.push_back(":ito_!ito@p99.example.ne.jp NICK :ito");
    lines.push_back(":abe!abe@example.jp JOIN :#release");
    lines.push_back(srv + "311 tanaka kato ~kato 203.0.113.77 * :Kato Hanako");
    lines.push_back(srv + "319 tanaka kato :#orvellan #release");
    lines.push_back(srv + "318 tanaka kato :End of WHOIS list");
    privmsgs(15, 40);
    lines.push_back(":abe!abe@example.jp PART #release :bye");
    lines.push_back(":abe!abe@example.jp QUIT :Quit");
    lines.push_back(":suzuki!~suzu@host-10-2-3-4.osaka.example.jp TOPIC #orvellan :1.0 ships");
    lines.push_back(srv + "372 tanaka :- Be excellent to each other");
    lines.push_back(":suzuki!~suzu@host PRIVMSG tanaka :are you there?");
    lines.push_back("PING :irc.example.net");
    lines.push_back(":kato!~kato@203.0.113.77 PART #release :");
    lines.push_back(":kato!~kato@203.0.113.77 JOIN :#release");
    lines.push_back(srv + "005 tanaka NETWORK=ExampleNet CHANTYPES=# :are supported");
    lines.push_back(srv + "433 * tanaka_ :Nickname is already in use");
    lines.push_back(":suzuki!~suzu@host MODE #orvellan +v ito");
    lines.push_back(srv + "324 tanaka #orvellan +nt");
    lines.push_back(srv + "251 tanaka :There are 40 users and 3 services on 2 servers");
    lines.push_back(":kato!~kato@203.0.113.77 NOTICE #release :build 1.0d8 finished");
    lines.push_back(srv + "352 tanaka #orvellan ~kato 203.0.113.77 irc.example.net kato H :0 Kato");
    lines.push_back(srv + "315 tanaka #orvellan :End of WHO list");
    privmsgs(15, 55);
    return lines;
}

std::atomic<long> gShown{0};

// The server's lines as they come off the wire: in JIS, without their line ends.
std::vector<std::string> WireTraffic() {
    std::vector<std::string> wire;
    for (const std::string& line : Traffic())
        wire.push_back(ConvertToJIS(line));
    return wire;
}

// The session's output as the engine tests have it: it keeps every display line it is handed,
// with its window; the link is closed, so nothing is sent.
class RecordingOutput : public KSessionOutput {
public:
    struct Line {
        KDisplayTarget::Kind kind;
        std::string channel;
        std::string code;
        std::string text;
    };

    bool SendLine(std::string) override { return false; }
    void Show(KDisplayTarget target, std::string_view code, std::string text) override {
        shown.push_back(
            {target.kind, std::string(target.channel), std::string(code), std::move(text)});
    }
    bool OpenChannel(std::string_view) override { return true; }
    void CloseChannel(std::string_view) override {}
    void NicknameChanged(std::string_view) override {}
    void Registered() override {}
    void EndLink(KLinkEnd) override {}
    void ScheduleTick(bigtime_t) override {}

    std::vector<Line> shown;
};

// The chat windows of the channels, as the application's factory makes them.
class BenchWindowFactory : public KWindowFactory {
public:
    BWindow* MakeChannelWindow(const std::string& channel, const KChatWindowLink& link) override {
        auto* window = new KOrvellWindow(BRect(0, 0, 500, 300), channel.c_str());
        window->SetTarget(channel);
        window->SetConnection(link);
        return window;
    }
};

// A connection whose lines (display lines and member changes) reach a counting looper instead
// of the windows they were routed to; without a looper, each line is counted and dropped where
// it was routed, so that what is left is the connection's own work: the session and routing.
// Whole member lists still go to the windows, as messages.
class CountedConnection : public KIRCConnection {
public:
    CountedConnection(KWindowFactory* factory, BLooper* counter)
        : KIRCConnection(factory), toCounter_(counter != nullptr),
          counterLines_(counter, &kPrintLineFields), counterMembers_(counter, &kMemberLineFields) {}

protected:
    status_t DeliverLine(const BLineSender& window, std::string_view tag, std::string_view text,
                         int32 value) override {
        const bool print = window.Fields() == &kPrintLineFields;
        if (toCounter_)
            return (print ? counterLines_ : counterMembers_).Send(tag, text, value);
        if (print)
            gShown.fetch_add(1, std::memory_order_relaxed);
        return B_OK;
    }

private:
    const bool toCounter_;
    BLineSender counterLines_;
    BLineSender counterMembers_;
};

// The message the reader makes of each received line.
std::vector<BMessage> Responses(const std::vector<std::string>& wire) {
    std::vector<BMessage> responses;
    for (const std::string& line : wire) {
        BMessage& response = responses.emplace_back(kMsgResponse);
        response.AddString(kFieldText, line);
    }
    return responses;
}

// A connection with its private window and one window per channel, set up as after joining.
// It is never run: the benchmark's thread, which made it, holds its lock, as its own loop
// would, and hands it each line as the loop would.
class Session {
public:
    // Where the lines go: to the windows, to one counting looper, or nowhere beyond the post.
    enum class Lines { kToWindows, kToCounter, kDropped };

    explicit Session(Lines lines = Lines::kToWindows) {
        KOrvellWindow::SetPrintObserver(
            [](KOrvellWindow*, const std::string&, const std::string&) { ++gShown; });
        if (lines == Lines::kToCounter) {
            counter = new CountingLooper;
            counter->Run();
            connection = new CountedConnection(&factory, counter);
        } else if (lines == Lines::kDropped) {
            connection = new CountedConnection(&factory, nullptr);
        } else {
            connection = new KIRCConnection(&factory);
        }
        auto* privateWindow = new KOrvellWindow(BRect(0, 0, 500, 300), "Private");
        privateWindow->SetTarget(kOwnNick);
        privateWindow->SetConnection(connection->Link());
        connection->SetPrivateWindow(privateWindow, kOwnNick);
        privateWindow->Show();
        for (const char* channel : kChannels)
            Receive(Responses({std::string(":tanaka!t@h JOIN :") + channel})[0]);
        for (const KWindowSlots::Slot& slot : connection->SharedWindows()->Copy()) {
            if (slot.window != nullptr)
                windows.push_back(slot.window);
            if (slot.window != nullptr && !slot.isPrivate)
                channelWindows.push_back(slot.handle);
        }
    }
    ~Session() {
        // Still locked by this thread; quitting takes the windows along.
        connection->Quit();
        if (counter != nullptr && counter->Lock()) {
            gShown.fetch_add(counter->printed.load(), std::memory_order_relaxed);
            counter->Quit();
        }
        KOrvellWindow::SetPrintObserver(nullptr);
    }

    void Receive(BMessage& response) { connection->MessageReceived(&response); }

    BenchWindowFactory factory;
    KIRCConnection* connection;
    CountingLooper* counter = nullptr;
    std::vector<BWindow*> windows;
    std::vector<BMessenger> channelWindows;
};

// The output of the sessions that run without a connection.
RecordingOutput gRecorder;

void Parse(benchmark::State& state) {
    const std::vector<std::string> lines = Traffic();
    KIRCSession session(gRecorder);
    size_t i = 0;
    for (auto _ : state) {
        KIRCMessage message(&session, lines[i]);
        benchmark::DoNotOptimize(message.params.data());
        benchmark::ClobberMemory();
        i = i + 1 == lines.size() ? 0 : i + 1;
    }
}

// The conversion of a received line from JIS alone, which the session does before it parses.
void ConvertLineFromJIS(benchmark::State& state) {
    const std::vector<std::string> wire = WireTraffic();
    size_t i = 0;
    for (auto _ : state) {
        std::string line = ConvertFromJIS(wire[i]);
        benchmark::DoNotOptimize(line.data());
        i = i + 1 == wire.size() ? 0 : i + 1;
    }
}

// The session's own work, a received line in, its display lines handed to a recording output:
// conversion, parse, handlers, templates, user records and routing, but no connection and no
// post. Every few thousand lines, off the clock, the recorded lines are let go.
void SessionToRecorder(benchmark::State& state) {
    constexpr size_t kKept = 4096;
    const std::vector<std::string> wire = WireTraffic();
    gRecorder.shown.clear();
    gRecorder.shown.reserve(kKept * 2);
    KIRCSession session(gRecorder);
    for (const char* channel : kChannels)
        session.HandleLine(std::string(":tanaka!t@h JOIN :") + channel);
    size_t i = 0;
    for (auto _ : state) {
        session.HandleLine(wire[i]);
        benchmark::ClobberMemory();
        i = i + 1 == wire.size() ? 0 : i + 1;
        if (gRecorder.shown.size() >= kKept) {
            state.PauseTiming();
            gShown.fetch_add(long(gRecorder.shown.size()), std::memory_order_relaxed);
            gRecorder.shown.clear();
            state.ResumeTiming();
        }
    }
    gRecorder.shown.clear();
}

// Hands the connection the traffic round after round, as its reader would, the lines going
// where `where` says. The connection's loop wakes a window that sleeps once for each batch of
// messages it handles (BLineBatch); here a batch is `batchLines` server lines: as many as its
// queue holds when the reader is ahead, as in a flood, or one when lines trickle in.
void DispatchLines(benchmark::State& state, Session::Lines where,
                   int batchLines = KIRCConnection::kPortCapacity) {
    std::vector<BMessage> responses = Responses(WireTraffic());
    Session session(where);
    size_t i = 0;
    std::optional<BLineBatch> batch;
    int inBatch = 0;
    for (auto _ : state) {
        if (inBatch == 0)
            batch.emplace();
        session.Receive(responses[i]);
        benchmark::ClobberMemory();
        i = i + 1 == responses.size() ? 0 : i + 1;
        if (++inBatch == batchLines) {
            batch.reset();
            inBatch = 0;
        }
    }
    batch.reset();
}

// The windows draw what they are sent, and their threads sleep until the next batch wakes them.
void DispatchToIdleWindows(benchmark::State& state) {
    DispatchLines(state, Session::Lines::kToWindows);
}

// The goal's setting: the windows are replaced by one looper that counts the lines, running
// beside the connection's thread as windows do.
void DispatchToCountingLooper(benchmark::State& state) {
    DispatchLines(state, Session::Lines::kToCounter);
}

// The same with every server line a batch of its own: each line may wake a window.
void DispatchToCountingLooperLineByLine(benchmark::State& state) {
    DispatchLines(state, Session::Lines::kToCounter, 1);
}

// Everything up to the post, which is left out: each 'prnt' is made and then dropped.
void DispatchWithoutPost(benchmark::State& state) {
    DispatchLines(state, Session::Lines::kDropped);
}

// The least that handing a line to another thread costs (LineHandOver.h).
void HandOverToThread(benchmark::State& state) {
    const std::vector<std::string> lines = Traffic();
    LineHandOver handOver;
    size_t i = 0;
    for (auto _ : state) {
        handOver.Hand(lines[i]);
        i = i + 1 == lines.size() ? 0 : i + 1;
    }
}

// The same hand-over without an allocation: the line is copied into the next slot of a ring
// that the other thread reads in turn, as a transport of flattened messages would do it.
void HandOverThroughRing(benchmark::State& state) {
    constexpr size_t kSlots = 1024;
    constexpr size_t kSlotSize = 512;
    struct Slot {
        uint32_t size;
        char bytes[kSlotSize - sizeof(uint32_t)];
    };
    const std::vector<std::string> lines = Traffic();
    auto ring = std::make_unique<Slot[]>(kSlots);
    alignas(64) std::atomic<size_t> written{0};
    alignas(64) std::atomic<size_t> read{0};
    std::atomic<bool> done{false};
    std::thread taker([&] {
        size_t next = 0;
        while (!done.load(std::memory_order_relaxed)) {
            const size_t until = written.load(std::memory_order_acquire);
            if (next == until) {
                __builtin_ia32_pause();
                continue;
            }
            for (; next != until; ++next)
                benchmark::DoNotOptimize(ring[next % kSlots].bytes[0]);
            read.store(next, std::memory_order_release);
        }
    });
    size_t i = 0;
    size_t next = 0;
    // What the taker had read when last looked at: looked at again only when the ring seems full.
    size_t seenRead = 0;
    for (auto _ : state) {
        while (next - seenRead == kSlots) {
            seenRead = read.load(std::memory_order_acquire);
            if (next - seenRead == kSlots)
                __builtin_ia32_pause();
        }
        Slot& slot = ring[next % kSlots];
        const std::string& line = lines[i];
        slot.size = uint32_t(std::min(line.size(), sizeof slot.bytes));
        std::memcpy(slot.bytes, line.data(), slot.size);
        written.store(++next, std::memory_order_release);
        i = i + 1 == lines.size() ? 0 : i + 1;
    }
    done = true;
    taker.join();
}

// The windows are held locked while lines are handled, so a 'prnt' post only queues the
// message, as it does when a window is still busy with earlier lines; now and then, off the
// clock, they are let go to show and count what they were sent. `handle` is what the
// connection's thread does with one line.
template <typename Handle> void WithBusyWindows(benchmark::State& state, Handle handle) {
    constexpr int kBatch = 2000;
    const std::vector<std::string> lines = Traffic();
    std::vector<BMessage> responses = Responses(WireTraffic());
    Session session;
    const std::vector<BWindow*>& windows = session.windows;
    auto hold = [&] {
        for (BWindow* window : windows)
            window->Lock();
    };
    auto release = [&] {
        for (BWindow* window : windows)
            window->Unlock();
        for (BWindow* window : windows) {
            while (window->CountQueuedMessages() > 0)
                snooze(100);
        }
    };
    hold();
    size_t i = 0;
    int batch = 0;
    for (auto _ : state) {
        handle(session, i, lines[i], responses[i]);
        benchmark::ClobberMemory();
        i = i + 1 == lines.size() ? 0 : i + 1;
        if (++batch == kBatch) {
            state.PauseTiming();
            release();
            hold();
            batch = 0;
            state.ResumeTiming();
        }
    }
    release();
}

// The connection's own cost per line, up to and including the post, without the wake-up of an
// idle window thread.
void DispatchToBusyWindows(benchmark::State& state) {
    WithBusyWindows(state, [](Session& session, size_t, const std::string&, BMessage& response) {
        session.Receive(response);
    });
}

// The least any line shown costs: a 'prnt' of a ready text, as long as the line, posted to
// a channel window. No parse, no template, no lookup of users.
void PostToBusyWindows(benchmark::State& state) {
    WithBusyWindows(state, [](Session& session, size_t i, const std::string& line, BMessage&) {
        auto print = std::make_unique<BMessage>(kMsgPrint);
        print->AddString(kFieldCode, "PRIVMSG");
        print->AddString(kFieldText, std::string(line));
        session.channelWindows[i % session.channelWindows.size()].SendMessage(std::move(print));
    });
}

} // namespace

int main(int argc, char** argv) {
    // The settings of whoever runs the benchmark stay out of it: built-in templates only.
    SettingsFolder folder;
    KSettings settings = *KSettingsStore::Current();
    settings.nickName = kOwnNick;
    KSettingsStore::Install(std::move(settings));

    for (auto [name, run] :
         {std::pair{"Parse", &Parse}, std::pair{"ConvertLineFromJIS", &ConvertLineFromJIS},
          std::pair{"SessionToRecorder", &SessionToRecorder},
          std::pair{"DispatchToBusyWindows", &DispatchToBusyWindows},
          std::pair{"PostToBusyWindows", &PostToBusyWindows},
          std::pair{"DispatchToCountingLooper", &DispatchToCountingLooper},
          std::pair{"DispatchToCountingLooperLineByLine", &DispatchToCountingLooperLineByLine},
          std::pair{"DispatchWithoutPost", &DispatchWithoutPost},
          std::pair{"HandOverToThread", &HandOverToThread},
          std::pair{"HandOverThroughRing", &HandOverThroughRing},
          std::pair{"DispatchToIdleWindows", &DispatchToIdleWindows}})
        benchmark::RegisterBenchmark(name, run)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    // Chat windows draw with the desktop's fonts: the benchmarks run beside an application and
    // its display, headless, as the program runs them.
    struct BenchApplication : BApplication {
        explicit BenchApplication(RatioReporter* reporter)
            : BApplication("application/x-vnd.brannoch-orvellan-bench"), reporter(reporter) {}
        void ReadyToRun() override {
            runner = std::thread([this] {
                benchmark::RunSpecifiedBenchmarks(reporter);
                if (Lock())
                    Quit();
            });
        }
        RatioReporter* reporter;
        std::thread runner;
    };
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    {
        BenchApplication app(&reporter);
        DisplayServer::Instance().OpenDisplay();
        if (BApplication::DisplayHost() == nullptr)
            BApplication::SetDisplayHost(&DisplayServer::Instance());
        app.Run();
        app.runner.join();
    }
    benchmark::Shutdown();

    std::optional<double> parse = reporter.Time("Parse");
    if (!parse)
        return 0;
    std::printf("\nper line: parse %.0f ns\n", *parse);
    if (std::optional<double> convert = reporter.Time("ConvertLineFromJIS"))
        std::printf("ConvertLineFromJIS: %.0f ns a line, %.2f parses\n", *convert,
                    *convert / *parse);
    if (std::optional<double> session = reporter.Time("SessionToRecorder"))
        std::printf("SessionToRecorder: %.0f ns, (session - parse) / parse %.2f (goal <= 4)\n",
                    *session, (*session - *parse) / *parse);
    for (const char* name :
         {"DispatchToCountingLooper", "DispatchToCountingLooperLineByLine", "DispatchToBusyWindows",
          "DispatchToIdleWindows", "DispatchWithoutPost"}) {
        std::optional<double> dispatch = reporter.Time(name);
        if (!dispatch)
            continue;
        std::printf("%s: the connection's path %.0f ns, (path - parse) / parse %.2f\n", name,
                    *dispatch, (*dispatch - *parse) / *parse);
    }
    for (const char* name : {"PostToBusyWindows", "HandOverToThread", "HandOverThroughRing"}) {
        if (std::optional<double> post = reporter.Time(name))
            std::printf("%s: %.0f ns a line, %.2f parses\n", name, *post, *post / *parse);
    }
    if (std::optional<double> path = reporter.Ratio("DispatchToCountingLooper", "HandOverToThread"))
        std::printf("DispatchToCountingLooper / HandOverToThread: %.2f (goal <= 1.5)\n", *path);
    std::optional<double> path = reporter.Time("DispatchToCountingLooper");
    std::optional<double> session = reporter.Time("SessionToRecorder");
    std::optional<double> handOver = reporter.Time("HandOverToThread");
    if (path && session && handOver)
        std::printf("without the session: (DispatchToCountingLooper - SessionToRecorder) / "
                    "HandOverToThread: %.2f\n",
                    (*path - *session) / *handOver);
    std::printf("display lines counted by the windows: %ld\n", gShown.load());
    // How busy the machine was: the ratios above come from one run, but a loaded machine
    // spreads them.
    double load[3];
    if (getloadavg(load, 3) == 3)
        std::printf("load average: %.2f %.2f %.2f on %ld processors\n", load[0], load[1], load[2],
                    sysconf(_SC_NPROCESSORS_ONLN));
    return 0;
}
