// What the loopers' spinning buys: a stream of messages posted to a looper from another thread,
// and the same at a light pace, with the loop's look before sleeping (Pop) and the queue lock's
// retries each on or off, beside a bare hand-over of a heap string to another thread (the floor
// of dispatch_bench's HandOverToThread) in the same run.
//
// Reported per message: the wall time (the benchmark's own figure), the CPU of the whole
// process (cpu_ns), the looper thread's own CPU (looper_ns, from the scheduler) and the context
// switches of the process (switches). Arguments: spins before sleeping, spins before locking;
// "2000/200" is what the kit had, "0/0" a plain hand-over through the condition variable.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <app/Looper.h>
#include <app/Message.h>
#include <app/Messenger.h>
#include <kernel/OS.h>

#include "LineHandOver.h"
#include "app/LooperPort.h"

namespace {

constexpr uint32 kLine = FourCC("line");
const std::string kText =
    ":sakura!sakura@example.jp PRIVMSG #bench :こんにちは、今日はいい天気ですね。 #42";

// Counts what it is sent; knows its thread's kernel id for the CPU figures.
class Counter : public BLooper {
public:
    Counter() : BLooper("counter") {}
    void MessageReceived(BMessage* message) override {
        if (message->what != kLine) {
            BLooper::MessageReceived(message);
            return;
        }
        if (tid.load(std::memory_order_relaxed) == 0)
            tid.store(pid_t(syscall(SYS_gettid)));
        count.fetch_add(1, std::memory_order_release);
    }
    std::atomic<long> count{0};
    std::atomic<pid_t> tid{0};
};

int64_t ProcessCpuNs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (int64_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 +
            usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) *
           1000;
}

int64_t ProcessSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

int64_t ThreadCpuNs(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    int64_t ns = 0;
    stat >> ns;
    return ns;
}

// Posts to a counting looper, one message after another (gap 0) or one every `gap` ns.
void Post(benchmark::State& state, int64_t gap) {
    set_looper_spins(int(state.range(0)), int(state.range(1)));
    auto* counter = new Counter;
    counter->Run();
    BMessenger target(counter);
    // The first message tells the looper's thread.
    target.SendMessage(std::make_unique<BMessage>(kLine));
    while (counter->tid.load() == 0)
        snooze(100);
    long sent = 1;
    const pid_t tid = counter->tid.load();
    const int64_t cpu0 = ProcessCpuNs();
    const int64_t looper0 = ThreadCpuNs(tid);
    const int64_t switches0 = ProcessSwitches();
    for (auto _ : state) {
        auto message = std::make_unique<BMessage>(kLine);
        message->AddString("text", kText);
        target.SendMessage(std::move(message));
        sent++;
        if (gap > 0) {
            // The poster waits without a system call, so that only the looper's side shows.
            const bigtime_t until = system_time() * 1000 + gap;
            while (system_time() * 1000 < until)
                __builtin_ia32_pause();
        }
    }
    while (counter->count.load(std::memory_order_acquire) < sent)
        __builtin_ia32_pause();
    const double n = double(state.iterations());
    state.counters["cpu_ns"] = double(ProcessCpuNs() - cpu0) / n;
    state.counters["looper_ns"] = double(ThreadCpuNs(tid) - looper0) / n;
    state.counters["switches"] = double(ProcessSwitches() - switches0) / n;
    if (counter->Lock())
        counter->Quit();
    set_looper_spins(2000, 200);
}

void PostStream(benchmark::State& state) {
    Post(state, 0);
}

// A close stream: a message every 5 us, closer than a looper takes to fall asleep and wake.
void PostEvery5us(benchmark::State& state) {
    Post(state, 5000);
}

// Light traffic: a message every 50 us, as lines come to a window in a lively channel.
void PostEvery50us(benchmark::State& state) {
    Post(state, 50000);
}

// Ordinary rates: 2 000 lines a second, and 200.
void PostEvery500us(benchmark::State& state) {
    Post(state, 500000);
}

void PostEvery5ms(benchmark::State& state) {
    Post(state, 5000000);
}

// The floor: a heap copy of the line through a locked queue to a thread that spins for it
// (LineHandOver.h, as dispatch_bench measures it too).
void HandOverToThread(benchmark::State& state) {
    const int64_t cpu0 = ProcessCpuNs();
    {
        LineHandOver handOver;
        for (auto _ : state)
            handOver.Hand(kText);
    }
    state.counters["cpu_ns"] = double(ProcessCpuNs() - cpu0) / double(state.iterations());
}

void Spins(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sleep", "lock"});
    constexpr int kSettings[][2] = {{2000, 200}, {200, 200}, {200, 0}, {0, 200}, {0, 0}};
    for (const auto& setting : kSettings)
        b->Args({setting[0], setting[1]});
    b->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
}

BENCHMARK(HandOverToThread)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(PostStream)->Apply(Spins);
BENCHMARK(PostEvery5us)->Apply(Spins)->Iterations(100000);
BENCHMARK(PostEvery50us)->Apply(Spins)->Iterations(20000);
BENCHMARK(PostEvery500us)->Apply(Spins)->Iterations(4000);
BENCHMARK(PostEvery5ms)->Apply(Spins)->Iterations(400);

} // namespace

BENCHMARK_MAIN();
