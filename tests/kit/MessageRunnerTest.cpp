// Timed messages: BMessageRunner. Times are checked as orders and generous bounds (a loaded
// machine may be late, never early); every wait has a deadline.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <app/Looper.h>
#include <app/MessageRunner.h>
#include <app/Messenger.h>
#include <kernel/OS.h>

namespace {

constexpr uint32 kTick = FourCC("tick");
constexpr uint32 kOther = FourCC("othr");
constexpr bigtime_t kDeadline = 20000000;

// Records when each kTick came (and its "n"), on which thread; runs an optional hook in the
// handler. Everything is read under `mutex`.
class TickLooper : public BLooper {
public:
    explicit TickLooper(int32 capacity = 100) : BLooper("ticks", B_NORMAL_PRIORITY, capacity) {}

    void MessageReceived(BMessage* message) override {
        if (message->what != kTick && message->what != kOther) {
            BLooper::MessageReceived(message);
            return;
        }
        std::function<void(BMessage*)> hook;
        {
            std::lock_guard lock(mutex);
            whats.push_back(message->what);
            if (message->what == kTick) {
                times.push_back(system_time());
                numbers.push_back(message->GetInt32("n", -1));
                tid = pid_t(syscall(SYS_gettid));
            }
            hook = this->hook;
        }
        changed.notify_all();
        if (hook)
            hook(message);
    }

    size_t Ticks() {
        std::lock_guard lock(mutex);
        return times.size();
    }

    // Waits until at least `count` ticks have come.
    bool WaitForTicks(size_t count, bigtime_t limit = kDeadline) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::microseconds(limit),
                                [&] { return times.size() >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bigtime_t> times;
    std::vector<int32> numbers;
    std::vector<uint32> whats;
    std::function<void(BMessage*)> hook;
    pid_t tid = 0;
};

BMessage Tick(int32 n = 0) {
    BMessage message(kTick);
    message.AddInt32("n", n);
    return message;
}

// A round trip: once it returns, every message that was in the queue before has been handled.
bool Sync(BLooper* looper) {
    BMessage ping(FourCC("sync"));
    BMessage reply;
    return BMessenger(looper).SendMessage(&ping, &reply, kDeadline, kDeadline) == B_OK;
}

void QuitFromOutside(BLooper* looper) {
    ASSERT_TRUE(looper->Lock());
    looper->Quit();
}

// How often a thread of this process has given up the processor of its own accord.
long VoluntarySwitches(pid_t tid) {
    std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(24));
    }
    return -1;
}

} // namespace

TEST(MessageRunner, SendsCountCopiesAnIntervalApartInOrder) {
    auto* looper = new TickLooper;
    looper->Run();
    constexpr bigtime_t interval = 30000;
    bigtime_t start = system_time();
    BMessage message = Tick(7);
    BMessageRunner runner(BMessenger(looper), message, interval, 4);
    ASSERT_EQ(runner.InitCheck(), B_OK);
    ASSERT_TRUE(looper->WaitForTicks(4));
    // Nothing more comes after the fourth.
    snooze(4 * interval);
    ASSERT_TRUE(Sync(looper));
    {
        std::lock_guard lock(looper->mutex);
        ASSERT_EQ(looper->times.size(), 4u);
        for (size_t i = 0; i < 4; i++) {
            EXPECT_EQ(looper->numbers[i], 7);
            // Never before its time (a late one only moves the later ones on).
            EXPECT_GE(looper->times[i] - start, bigtime_t(i + 1) * interval) << i;
            if (i > 0) {
                EXPECT_GT(looper->times[i], looper->times[i - 1]);
            }
        }
    }
    bigtime_t left = 0;
    int32 count = -2;
    EXPECT_EQ(runner.GetInfo(&left, &count), B_OK);
    EXPECT_EQ(left, interval);
    EXPECT_EQ(count, 0);
    QuitFromOutside(looper);
}

TEST(MessageRunner, RunsUntilDestroyedAndSendsNothingAfter) {
    auto* looper = new TickLooper;
    looper->Run();
    auto runner = std::make_unique<BMessageRunner>(BMessenger(looper), Tick(), 5000, -1);
    ASSERT_EQ(runner->InitCheck(), B_OK);
    ASSERT_TRUE(looper->WaitForTicks(5));
    int32 count = 0;
    EXPECT_EQ(runner->GetInfo(nullptr, &count), B_OK);
    EXPECT_EQ(count, -1);
    runner.reset();
    // What was sent before is in the queue already; after that, nothing.
    ASSERT_TRUE(Sync(looper));
    size_t ticks = looper->Ticks();
    snooze(50000);
    ASSERT_TRUE(Sync(looper));
    EXPECT_EQ(looper->Ticks(), ticks);
    QuitFromOutside(looper);
}

TEST(MessageRunner, GoesToTheHandlerTheMessengerNames) {
    struct Side : BHandler {
        Side() : BHandler("side") {}
        void MessageReceived(BMessage* m) override {
            if (m->what == kTick)
                got++;
        }
        std::atomic<int> got{0};
    };
    auto* looper = new TickLooper;
    Side side;
    looper->AddHandler(&side);
    looper->Run();
    BMessageRunner runner(BMessenger(&side, looper), Tick(), 1000, 3);
    ASSERT_EQ(runner.InitCheck(), B_OK);
    bigtime_t until = system_time() + kDeadline;
    while (side.got.load() < 3 && system_time() < until)
        snooze(1000);
    EXPECT_EQ(side.got.load(), 3);
    EXPECT_EQ(looper->Ticks(), 0u);
    ASSERT_TRUE(looper->Lock());
    looper->RemoveHandler(&side);
    looper->Quit();
}

TEST(MessageRunner, SetIntervalSetCountAndGetInfo) {
    auto* looper = new TickLooper;
    looper->Run();
    // Far off: nothing comes until the interval is changed.
    BMessageRunner runner(BMessenger(looper), Tick(), 60000000, 2);
    bigtime_t interval = 0;
    int32 count = 0;
    ASSERT_EQ(runner.GetInfo(&interval, &count), B_OK);
    EXPECT_EQ(interval, 60000000);
    EXPECT_EQ(count, 2);
    bigtime_t changed = system_time();
    ASSERT_EQ(runner.SetInterval(10000), B_OK);
    ASSERT_TRUE(looper->WaitForTicks(2));
    {
        std::lock_guard lock(looper->mutex);
        EXPECT_GE(looper->times[0] - changed, 10000);
        EXPECT_LT(looper->times[0] - changed, kDeadline);
    }
    ASSERT_EQ(runner.GetInfo(nullptr, &count), B_OK);
    EXPECT_EQ(count, 0);
    // A runner that is done starts again with a new count.
    ASSERT_EQ(runner.SetCount(3), B_OK);
    ASSERT_TRUE(looper->WaitForTicks(5));
    // Zero stops it.
    ASSERT_EQ(runner.SetCount(-1), B_OK);
    ASSERT_TRUE(looper->WaitForTicks(7));
    ASSERT_EQ(runner.SetCount(0), B_OK);
    ASSERT_TRUE(Sync(looper));
    size_t ticks = looper->Ticks();
    snooze(50000);
    ASSERT_TRUE(Sync(looper));
    EXPECT_EQ(looper->Ticks(), ticks);
    EXPECT_EQ(runner.SetInterval(-1), B_BAD_VALUE);
    EXPECT_EQ(runner.SetCount(-2), B_BAD_VALUE);
    QuitFromOutside(looper);
}

TEST(MessageRunner, RefusesWhatCannotBeSent) {
    auto* looper = new TickLooper;
    looper->Run();
    BMessage message = Tick();
    EXPECT_EQ(BMessageRunner(BMessenger(looper), message, -1, 1).InitCheck(), B_BAD_VALUE);
    EXPECT_EQ(BMessageRunner(BMessenger(looper), message, 0, 2).InitCheck(), B_BAD_VALUE);
    EXPECT_EQ(BMessageRunner(BMessenger(looper), message, 1000, 0).InitCheck(), B_BAD_VALUE);
    EXPECT_EQ(BMessageRunner(BMessenger(looper), message, 1000, -2).InitCheck(), B_BAD_VALUE);
    EXPECT_EQ(BMessageRunner(BMessenger(looper), nullptr, 1000, 1).InitCheck(), B_BAD_VALUE);
    EXPECT_EQ(BMessageRunner(BMessenger(), message, 1000, 1).InitCheck(), B_BAD_PORT_ID);
    EXPECT_EQ(BMessageRunner::StartSending(BMessenger(looper), &message, 1000, -1), B_BAD_VALUE);
    // A runner that could not start answers every call with why.
    BMessageRunner broken(BMessenger(), message, 1000, 1);
    EXPECT_EQ(broken.SetCount(2), B_BAD_PORT_ID);
    EXPECT_EQ(broken.SetInterval(10), B_BAD_PORT_ID);
    EXPECT_EQ(broken.GetInfo(nullptr, nullptr), B_BAD_PORT_ID);
    // A message due at once (interval 0, one copy) comes.
    BMessageRunner now(BMessenger(looper), message, 0, 1);
    EXPECT_EQ(now.InitCheck(), B_OK);
    EXPECT_TRUE(looper->WaitForTicks(1));
    QuitFromOutside(looper);
}

TEST(MessageRunner, StartSendingSendsItsCountThenGoesByItself) {
    auto* looper = new TickLooper;
    looper->Run();
    BMessage message = Tick(3);
    ASSERT_EQ(BMessageRunner::StartSending(BMessenger(looper), &message, 5000, 3), B_OK);
    ASSERT_TRUE(looper->WaitForTicks(3));
    snooze(30000);
    ASSERT_TRUE(Sync(looper));
    EXPECT_EQ(looper->Ticks(), 3u);
    // One that is still running when its target quits goes with the target (the leak checker
    // of the sanitized build sees to it).
    ASSERT_EQ(BMessageRunner::StartSending(BMessenger(looper), &message, 60000000, 5), B_OK);
    QuitFromOutside(looper);
}

TEST(MessageRunner, ARunnerWhoseTargetQuitSendsNothingAndHoldsNoTimer) {
    auto* looper = new TickLooper;
    looper->Run();
    BMessenger target(looper);
    auto runner = std::make_unique<BMessageRunner>(target, Tick(), 2000, -1);
    ASSERT_TRUE(looper->WaitForTicks(1));
    QuitFromOutside(looper);
    EXPECT_FALSE(target.IsValid());
    // Still answers, and can be changed and destroyed without a target.
    EXPECT_EQ(runner->SetInterval(1000), B_OK);
    EXPECT_EQ(runner->SetCount(5), B_OK);
    int32 count = 0;
    EXPECT_EQ(runner->GetInfo(nullptr, &count), B_OK);
    runner.reset();
    // A runner made for a target that has quit does not start.
    EXPECT_EQ(BMessageRunner(target, Tick(), 1000, 1).InitCheck(), B_BAD_PORT_ID);
}

TEST(MessageRunner, ATimedMessageNeverWaitsForRoom) {
    // A queue of one, full, and a looper busy until told: the timed messages go in beyond the
    // capacity, behind what was there, while the runner is made by a thread that holds the
    // looper's lock (which must never wait for room).
    auto* looper = new TickLooper(1);
    std::mutex gate;
    gate.lock();
    looper->hook = [&](BMessage* m) {
        if (m->what == kOther && m->GetInt32("n", 0) == 0) {
            gate.lock();
            gate.unlock();
        }
    };
    looper->Run();
    BMessage first(kOther);
    first.AddInt32("n", 0);
    ASSERT_EQ(looper->PostMessage(&first), B_OK);
    // Wait until the looper is inside the first handler, then fill the queue.
    auto started = [&] {
        std::lock_guard lock(looper->mutex);
        return !looper->whats.empty();
    };
    bigtime_t until = system_time() + kDeadline;
    while (!started() && system_time() < until)
        snooze(100);
    BMessage second(kOther);
    second.AddInt32("n", 1);
    ASSERT_EQ(BMessenger(looper).SendMessage(&second), B_OK);
    EXPECT_EQ(looper->CountQueuedMessages(), 1);
    std::unique_ptr<BMessageRunner> runner;
    std::thread([&] {
        // Another looper's lock held: the post would be forced anyway; the runner never waits.
        auto* other = new TickLooper;
        ASSERT_TRUE(other->Lock());
        runner = std::make_unique<BMessageRunner>(BMessenger(looper), Tick(), 1000, 3);
        other->Quit();
    }).join();
    ASSERT_EQ(runner->InitCheck(), B_OK);
    snooze(20000);
    gate.unlock();
    ASSERT_TRUE(looper->WaitForTicks(3));
    {
        std::lock_guard lock(looper->mutex);
        ASSERT_GE(looper->whats.size(), 5u);
        EXPECT_EQ(looper->whats[0], kOther);
        EXPECT_EQ(looper->whats[1], kOther);
        for (size_t i = 2; i < 5; i++)
            EXPECT_EQ(looper->whats[i], kTick);
    }
    QuitFromOutside(looper);
}

TEST(MessageRunner, ALooperWaitingForItsNextTimerDoesNotWake) {
    auto* looper = new TickLooper;
    looper->Run();
    BMessageRunner first(BMessenger(looper), Tick(), 1000, 1);
    ASSERT_TRUE(looper->WaitForTicks(1));
    pid_t tid = 0;
    {
        std::lock_guard lock(looper->mutex);
        tid = looper->tid;
    }
    // A timer far off and a quiet queue: the loop sleeps through, however long.
    BMessageRunner far(BMessenger(looper), Tick(), 60000000, 1);
    snooze(50000);
    long before = VoluntarySwitches(tid);
    ASSERT_GE(before, 0);
    snooze(500000);
    long after = VoluntarySwitches(tid);
    EXPECT_LE(after - before, 1) << "the idle looper woke " << after - before << " times";
    EXPECT_EQ(looper->Ticks(), 1u);
    // A nearer timer made now wakes it in time.
    bigtime_t made = system_time();
    BMessageRunner near(BMessenger(looper), Tick(), 20000, 1);
    ASSERT_TRUE(looper->WaitForTicks(2));
    {
        std::lock_guard lock(looper->mutex);
        EXPECT_GE(looper->times[1] - made, 20000);
    }
    QuitFromOutside(looper);
}

TEST(MessageRunner, DestroyedByTheTargetWhileHandlingItsMessage) {
    auto* looper = new TickLooper;
    std::unique_ptr<BMessageRunner> runner;
    std::atomic<bool> destroyed{false};
    looper->hook = [&](BMessage* m) {
        if (m->what == kTick && !destroyed.exchange(true))
            runner.reset();
    };
    ASSERT_TRUE(looper->Lock());
    runner = std::make_unique<BMessageRunner>(BMessenger(looper), Tick(), 500, -1);
    looper->Unlock();
    looper->Run();
    ASSERT_TRUE(looper->WaitForTicks(1));
    bigtime_t until = system_time() + kDeadline;
    while (!destroyed.load() && system_time() < until)
        snooze(1000);
    ASSERT_TRUE(destroyed.load());
    ASSERT_TRUE(Sync(looper));
    size_t ticks = looper->Ticks();
    snooze(20000);
    ASSERT_TRUE(Sync(looper));
    EXPECT_EQ(looper->Ticks(), ticks);
    QuitFromOutside(looper);
}

TEST(MessageRunner, MadeChangedAndDestroyedFromManyThreadsWhileFiring) {
    auto* looper = new TickLooper;
    looper->Run();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([looper, t] {
            std::mt19937 random(t);
            for (int i = 0; i < 100; i++) {
                BMessageRunner runner(BMessenger(looper), Tick(t), 100 + random() % 300, -1);
                snooze(random() % 500);
                if (i % 3 == 0)
                    runner.SetInterval(50);
                if (i % 5 == 0)
                    runner.SetCount(2);
                int32 count = 0;
                runner.GetInfo(nullptr, &count);
                snooze(random() % 300);
            }
        });
    }
    // And the target quits while some still run.
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_TRUE(Sync(looper));
    EXPECT_GT(looper->Ticks(), 0u);
    std::thread quitter([&] {
        BMessageRunner late(BMessenger(looper), Tick(), 100, -1);
        snooze(2000);
        QuitFromOutside(looper);
        EXPECT_EQ(late.SetCount(3), B_OK);
    });
    quitter.join();
}
