#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <app/Application.h>
#include <app/Looper.h>
#include <app/MessageFilter.h>
#include <app/Messenger.h>
#include <kernel/OS.h>

#include "ThreadLimit.h"

namespace {

constexpr uint32 kRecord = FourCC("rec_");
constexpr auto kDeadline = std::chrono::seconds(20);

// Waits for a condition with a deadline, so that a broken looper fails the test instead of
// hanging it.
class Latch {
public:
    void Set() {
        std::lock_guard lock(mutex_);
        set_ = true;
        cv_.notify_all();
    }
    bool Wait() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kDeadline, [&] { return set_; });
    }
    bool IsSet() {
        std::lock_guard lock(mutex_);
        return set_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

// Records the "n" of every kRecord message, and which thread handled it.
class RecordingLooper : public BLooper {
public:
    explicit RecordingLooper(int32 capacity = 100, bigtime_t delay = 0, Latch* destroyed = nullptr)
        : BLooper("recorder", B_NORMAL_PRIORITY, capacity), delay_(delay), destroyed_(destroyed) {}
    ~RecordingLooper() override {
        if (destroyed_ != nullptr)
            destroyed_->Set();
    }

    void MessageReceived(BMessage* message) override {
        if (message->what != kRecord) {
            BLooper::MessageReceived(message);
            return;
        }
        if (delay_ > 0)
            snooze(delay_);
        std::lock_guard lock(mutex);
        received.push_back(message->GetInt32("n", -1));
        handlerThreads.push_back(find_thread(nullptr));
        if (target > 0 && received.size() == size_t(target))
            done.Set();
    }

    std::mutex mutex;
    std::vector<int32> received;
    std::vector<thread_id> handlerThreads;
    size_t target = 0;
    Latch done;

private:
    bigtime_t delay_;
    Latch* destroyed_;
};

BMessage Numbered(int32 n) {
    BMessage message(kRecord);
    message.AddInt32("n", n);
    return message;
}

void QuitFromOutside(BLooper* looper) {
    ASSERT_TRUE(looper->Lock());
    looper->Quit();
}

} // namespace

TEST(Looper, HandlesMessagesOneAtATimeInPostingOrderOnItsOwnThread) {
    auto* looper = new RecordingLooper;
    looper->target = 50;
    thread_id thread = looper->Run();
    for (int32 i = 0; i < 50; i++) {
        BMessage m = Numbered(i);
        ASSERT_EQ(looper->PostMessage(&m), B_OK);
    }
    ASSERT_TRUE(looper->done.Wait());
    {
        std::lock_guard lock(looper->mutex);
        for (int32 i = 0; i < 50; i++)
            EXPECT_EQ(looper->received[i], i);
        for (thread_id t : looper->handlerThreads)
            EXPECT_EQ(t, thread);
    }
    QuitFromOutside(looper);
}

TEST(Looper, LockIsReentrantAndExcludesOtherThreads) {
    auto* looper = new RecordingLooper;
    looper->Run();
    ASSERT_TRUE(looper->Lock());
    ASSERT_TRUE(looper->Lock());
    EXPECT_TRUE(looper->IsLocked());
    EXPECT_EQ(looper->CountLocks(), 2);
    std::atomic<status_t> other{B_OK};
    std::thread([&] { other = looper->LockWithTimeout(50000); }).join();
    EXPECT_EQ(other, B_TIMED_OUT);
    looper->Unlock();
    EXPECT_TRUE(looper->IsLocked());
    looper->Unlock();
    EXPECT_FALSE(looper->IsLocked());
    std::thread([&] {
        other = looper->LockWithTimeout(1000000);
        if (other == B_OK)
            looper->Unlock();
    }).join();
    EXPECT_EQ(other, B_OK);
    QuitFromOutside(looper);
}

TEST(Looper, FiltersCanSkipAMessageOrChangeItsTarget) {
    struct Side : BHandler {
        Side() : BHandler("side") {}
        void MessageReceived(BMessage* m) override { got.push_back(m->GetInt32("n", -1)); }
        std::vector<int32> got;
    };
    struct SkipOdd : BMessageFilter {
        SkipOdd() : BMessageFilter(kRecord) {}
        filter_result Filter(BMessage* m, BHandler**) override {
            return m->GetInt32("n", 0) % 2 ? B_SKIP_MESSAGE : B_DISPATCH_MESSAGE;
        }
    };
    struct Redirect : BMessageFilter {
        explicit Redirect(BHandler* to) : BMessageFilter(B_ANY_DELIVERY, B_ANY_SOURCE), to(to) {}
        filter_result Filter(BMessage* m, BHandler** target) override {
            if (m->GetInt32("n", 0) == 4)
                *target = to;
            return B_DISPATCH_MESSAGE;
        }
        BHandler* to;
    };

    auto* looper = new RecordingLooper;
    Side side;
    looper->AddHandler(&side);
    looper->AddCommonFilter(new SkipOdd);
    looper->AddCommonFilter(new Redirect(&side));
    looper->target = 3; // 0, 2 and 6 reach the looper; 4 goes to the side handler
    looper->Run();
    for (int32 i = 0; i < 7; i++) {
        BMessage m = Numbered(i);
        looper->PostMessage(&m);
    }
    ASSERT_TRUE(looper->done.Wait());
    ASSERT_TRUE(looper->Lock());
    EXPECT_EQ(looper->received, (std::vector<int32>{0, 2, 6}));
    EXPECT_EQ(side.got, (std::vector<int32>{4}));
    looper->RemoveHandler(&side);
    looper->Quit();
}

TEST(Looper, QuitFromAnotherThreadEndsTheLoopAndDestroysItOnItsOwnThread) {
    Latch destroyed;
    auto* looper = new RecordingLooper(100, 0, &destroyed);
    looper->Run();
    std::thread([&] {
        ASSERT_TRUE(looper->Lock());
        looper->Quit();
    }).join();
    EXPECT_TRUE(destroyed.Wait());
}

TEST(Looper, QuitFromAnotherThreadFirstHandlesWhatWasPostedBefore) {
    auto* looper = new RecordingLooper(100, 1000);
    std::vector<int32> received;
    looper->Run();
    for (int32 i = 0; i < 20; i++) {
        BMessage m = Numbered(i);
        looper->PostMessage(&m);
    }
    struct Copy : BMessageFilter {
        Copy(std::vector<int32>* to) : BMessageFilter(kRecord), to(to) {}
        filter_result Filter(BMessage* m, BHandler**) override {
            to->push_back(m->GetInt32("n", -1));
            return B_DISPATCH_MESSAGE;
        }
        std::vector<int32>* to;
    };
    ASSERT_TRUE(looper->Lock());
    looper->AddCommonFilter(new Copy(&received));
    int32 seen = int32(looper->received.size());
    looper->Quit();
    EXPECT_EQ(seen + received.size(), 20u);
}

// Past the process's limit of threads, Run says so instead of leaving a looper that seems to
// run: it takes no messages, and Quit destroys it at once instead of waiting for a loop.
TEST(LooperDeathTest, ALooperWhoseThreadCannotStartFailsToRunAndQuitsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A Quit that waits for a loop never returns: the alarm ends the child instead.
            alarm(20);
            EXPECT_IN_CHILD(ForbidNewThreads());
            Latch destroyed;
            auto* looper = new RecordingLooper(100, 0, &destroyed);
            EXPECT_IN_CHILD(looper->Run() < 0);
            EXPECT_IN_CHILD(!looper->IsRunning());
            BMessage m = Numbered(1);
            EXPECT_IN_CHILD(looper->PostMessage(&m) == B_BAD_PORT_ID);
            looper->Quit();
            EXPECT_IN_CHILD(destroyed.IsSet());
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Looper, QuitRequestedMessageAsksAndQuits) {
    Latch destroyed;
    auto* looper = new RecordingLooper(100, 0, &destroyed);
    BMessenger messenger(looper);
    looper->Run();
    ASSERT_TRUE(messenger.IsValid());
    messenger.SendMessage(B_QUIT_REQUESTED);
    ASSERT_TRUE(destroyed.Wait());
    // The port outlives the looper: the messenger is simply no longer valid.
    for (int i = 0; i < 100 && messenger.IsValid(); i++)
        snooze(1000);
    EXPECT_FALSE(messenger.IsValid());
}

TEST(Looper, PostingToALooperThatHasQuitIsDroppedSafely) {
    Latch destroyed;
    auto* looper = new RecordingLooper(100, 0, &destroyed);
    const BLooper* address = looper;
    looper->Run();
    QuitFromOutside(looper);
    ASSERT_TRUE(destroyed.Wait());
    BMessenger stale(address);
    EXPECT_FALSE(stale.IsValid());
    EXPECT_FALSE(stale.LockTarget());
    BMessage m = Numbered(1);
    EXPECT_NE(stale.SendMessage(&m), B_OK);
}

TEST(Looper, AFullQueueMakesALockFreePosterWaitAndLosesNothing) {
    constexpr int32 kCount = 200000;
    auto* looper = new RecordingLooper(100);
    looper->target = kCount;
    looper->Run();
    // The consumer is slowed down at the start so that the queue fills.
    ASSERT_TRUE(looper->Lock());
    std::atomic<bool> producerDone{false};
    bigtime_t waited = 0;
    std::thread producer([&] {
        BMessenger messenger(looper);
        for (int32 i = 0; i < kCount; i++) {
            BMessage m = Numbered(i);
            bigtime_t start = system_time();
            ASSERT_EQ(messenger.SendMessage(&m), B_OK);
            waited = std::max(waited, system_time() - start);
        }
        producerDone = true;
    });
    while (looper->CountQueuedMessages() < 100)
        snooze(1000);
    snooze(50000);
    EXPECT_LE(looper->CountQueuedMessages(), 100);
    EXPECT_FALSE(producerDone);
    looper->Unlock();
    producer.join();
    ASSERT_TRUE(looper->done.Wait());
    EXPECT_GE(waited, 40000);
    {
        std::lock_guard lock(looper->mutex);
        ASSERT_EQ(looper->received.size(), size_t(kCount));
        for (int32 i = 0; i < kCount; i++)
            ASSERT_EQ(looper->received[i], i) << "at " << i;
    }
    QuitFromOutside(looper);
}

// Each of the first messages waits in its handler for the test's word, so that the test can act
// while the loop is between two messages of what it took from its queue.
class GatedLooper : public RecordingLooper {
public:
    static constexpr int32 kGates = 3;
    explicit GatedLooper(int32 capacity) : RecordingLooper(capacity) {}
    void MessageReceived(BMessage* message) override {
        RecordingLooper::MessageReceived(message);
        const int32 n = message->GetInt32("n", -1);
        if (n < 0 || n >= kGates)
            return;
        entered[n].Set();
        gates[n].Wait();
    }
    Latch entered[kGates];
    Latch gates[kGates];
};

// A running gated looper of this capacity, sent messages 0 to count - 1 while it was held, so
// that they go in whatever the capacity; it is handling the first when this returns, and its
// latch `done` waits for `target` messages.
GatedLooper* GatedLooperWith(int32 capacity, int32 count, size_t target) {
    auto* looper = new GatedLooper(capacity);
    looper->target = target;
    looper->Run();
    EXPECT_TRUE(looper->Lock());
    for (int32 i = 0; i < count; i++) {
        BMessage m = Numbered(i);
        EXPECT_EQ(looper->PostMessage(&m), B_OK);
    }
    looper->Unlock();
    EXPECT_TRUE(looper->entered[0].Wait());
    return looper;
}

TEST(Looper, RoomComesBackAsEachMessageIsTakenNotWhenAllAreHandled) {
    // Capacity one, two messages forced in: while the first is handled the second fills the
    // queue. A poster without a lock waits, and must go on as soon as the loop takes the
    // second message, while that one is still being handled.
    GatedLooper* looper = GatedLooperWith(1, 2, 3);
    Latch posted;
    std::thread poster([&] {
        BMessage m = Numbered(2);
        EXPECT_EQ(BMessenger(looper).SendMessage(&m), B_OK);
        posted.Set();
    });
    snooze(100000); // the poster is waiting for room by now
    looper->gates[0].Set();
    ASSERT_TRUE(looper->entered[1].Wait());
    EXPECT_TRUE(posted.Wait()) << "the poster still waits for room made when 1 was taken";
    looper->gates[1].Set();
    looper->gates[2].Set();
    poster.join();
    ASSERT_TRUE(looper->done.Wait());
    {
        std::lock_guard lock(looper->mutex);
        EXPECT_EQ(looper->received, (std::vector<int32>{0, 1, 2}));
    }
    QuitFromOutside(looper);
}

TEST(Looper, AThreadWaitingForTheLockGetsItBetweenTwoMessages) {
    GatedLooper* looper = GatedLooperWith(100, 3, 3);
    looper->gates[1].Set();
    looper->gates[2].Set();
    Latch asking;
    std::atomic<size_t> handledWhenLocked{0};
    std::thread locker([&] {
        asking.Set();
        ASSERT_TRUE(looper->Lock());
        std::lock_guard lock(looper->mutex);
        handledWhenLocked = looper->received.size();
        looper->Unlock();
    });
    ASSERT_TRUE(asking.Wait());
    snooze(100000); // the locker is waiting for the lock by now
    looper->gates[0].Set();
    locker.join();
    ASSERT_TRUE(looper->done.Wait());
    EXPECT_EQ(handledWhenLocked, 1u) << "the locker got in after message 0, before message 1";
    QuitFromOutside(looper);
}

TEST(Looper, ALooperPostingToItselfWithAFullQueueDoesNotDeadlock) {
    constexpr uint32 kFlood = FourCC("fld_");
    struct SelfPoster : RecordingLooper {
        SelfPoster() : RecordingLooper(10) {}
        void MessageReceived(BMessage* m) override {
            if (m->what == kFlood) {
                for (int32 i = 0; i < 100; i++) {
                    BMessage n = Numbered(i);
                    PostMessage(&n);
                }
                return;
            }
            RecordingLooper::MessageReceived(m);
        }
    };
    auto* looper = new SelfPoster;
    looper->target = 100;
    looper->Run();
    looper->PostMessage(kFlood);
    ASSERT_TRUE(looper->done.Wait());
    QuitFromOutside(looper);
}

TEST(Looper, AThreadHoldingALockNeverWaitsForRoom) {
    auto* full = new RecordingLooper(2);
    auto* holder = new RecordingLooper(10);
    full->target = 20;
    full->Run();
    holder->Run();
    ASSERT_TRUE(full->Lock()); // nothing drains while we hold it
    Latch posted;
    std::thread([&] {
        ASSERT_TRUE(holder->Lock());
        for (int32 i = 0; i < 20; i++) {
            BMessage m = Numbered(i);
            full->PostMessage(&m);
        }
        holder->Unlock();
        posted.Set();
    }).detach();
    EXPECT_TRUE(posted.Wait());
    EXPECT_GT(full->CountQueuedMessages(), 2); // beyond the capacity
    full->Unlock();
    ASSERT_TRUE(full->done.Wait());
    QuitFromOutside(full);
    QuitFromOutside(holder);
}

// A poster that never waits asks to be told when a queue it overfilled has drained: the notice
// comes once half the limit is left, or when the looper quits with the queue full.
TEST(Messenger, ADrainNoticeComesAtHalfTheLimitOrWhenTheTargetQuits) {
    constexpr int32 kCapacity = 4;
    constexpr int32 kPosted = 10;
    for (const bool quits : {false, true}) {
        SCOPED_TRACE(quits ? "the target quits" : "the target drains");
        auto* full = new RecordingLooper(kCapacity, 20000);
        auto* watcher = new RecordingLooper;
        full->target = kPosted;
        watcher->target = 1;
        full->Run();
        watcher->Run();
        const BMessenger fullHandle(full);
        const BMessenger watcherHandle(watcher);
        ASSERT_TRUE(full->Lock()); // nothing drains, and posts go in beyond the capacity
        // The loop may have taken the first message before it waits for the lock.
        for (int32 i = 0; i < kPosted; i++) {
            BMessage m = Numbered(i);
            fullHandle.SendMessage(&m);
            if (i + 1 == kCapacity / 2) {
                EXPECT_FALSE(fullHandle.NoticeWhenDrained(watcherHandle, kRecord, kCapacity));
            }
        }
        // Over the limit the notice is armed; asked again, it is armed once more, not twice.
        EXPECT_TRUE(fullHandle.NoticeWhenDrained(watcherHandle, kRecord, kCapacity));
        EXPECT_TRUE(fullHandle.NoticeWhenDrained(watcherHandle, kRecord, kCapacity));
        if (quits) {
            full->Quit();
            EXPECT_TRUE(watcher->done.Wait());
        } else {
            full->Unlock();
            ASSERT_TRUE(watcher->done.Wait());
            std::lock_guard lock(full->mutex);
            // Taken at two left: seven handled, the eighth under way.
            EXPECT_GE(full->received.size(), size_t(kPosted - kCapacity / 2 - 1));
        }
        {
            std::lock_guard lock(watcher->mutex);
            EXPECT_EQ(watcher->received, (std::vector<int32>{-1})) << "one notice, no fields";
        }
        if (!quits) {
            ASSERT_TRUE(full->done.Wait());
            QuitFromOutside(full);
        }
        QuitFromOutside(watcher);
    }
}

// Each call that needs the lock, made by a thread that does not hold it, aborts and names
// itself; made with the lock, it goes through.
TEST(Looper, CallsThatNeedTheLockAbortWithoutIt) {
#ifndef ORVELLAN_ASSERT_LOCKS
    GTEST_SKIP() << "lock assertions are off in this build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* call;
        void (*make)(BLooper* looper, BHandler* handler);
    };
    const Case cases[] = {
        {"AddHandler", [](BLooper* looper, BHandler*) { looper->AddHandler(new BHandler); }},
        {"RemoveHandler",
         [](BLooper* looper, BHandler* handler) { looper->RemoveHandler(handler); }},
        {"HandlerAt", [](BLooper* looper, BHandler*) { looper->HandlerAt(0); }},
        {"AddCommonFilter",
         [](BLooper* looper, BHandler*) { looper->AddCommonFilter(new BMessageFilter(kRecord)); }},
        {"AddFilter", [](BLooper*, BHandler* handler) { handler->AddFilter(nullptr); }},
        {"Run", [](BLooper* looper, BHandler*) { looper->Run(); }},
    };
    // A new looper is locked by the thread that made it.
    auto* looper = new RecordingLooper;
    BHandler handler("side");
    looper->AddHandler(&handler);
    EXPECT_EQ(looper->HandlerAt(0), &handler);
    for (const Case& c : cases) {
        EXPECT_DEATH(std::thread([&] { c.make(looper, &handler); }).join(),
                     std::string(c.call) + " needs the lock of looper \"recorder\"")
            << c.call;
    }
    looper->RemoveHandler(&handler);
    looper->Quit();
#endif
}

TEST(Messenger, SendsWithAReplyAndTimesOut) {
    constexpr uint32 kAsk = FourCC("ask_");
    struct Answerer : BLooper {
        void MessageReceived(BMessage* m) override {
            if (m->what == kAsk && m->GetBool("answer")) {
                BMessage reply(B_REPLY);
                reply.AddRect("result", BRect(0, 0, 10, 10));
                m->SendReply(&reply);
            }
        }
    };
    auto* looper = new Answerer;
    looper->Run();
    BMessenger messenger(looper);
    BMessage ask(kAsk);
    ask.AddBool("answer", true);
    BMessage reply;
    ASSERT_EQ(messenger.SendMessage(&ask, &reply, 1000000, 1000000), B_OK);
    EXPECT_EQ(reply.what, uint32(B_REPLY));
    BRect r;
    EXPECT_EQ(reply.FindRect("result", &r), B_OK);

    BMessage silent(kAsk);
    BMessage none;
    ASSERT_EQ(messenger.SendMessage(&silent, &none, 1000000, 1000000), B_OK);
    EXPECT_EQ(none.what, uint32(B_NO_REPLY));
    QuitFromOutside(looper);
}

// A message handed over whole arrives as it was sent; one that waits for a reply and is moved
// on gets its answer from where it was moved, not a "no reply" from the message left behind.
TEST(Messenger, SendsAMessageItselfAndAMovedRequestStillGetsItsReply) {
    constexpr uint32 kAsk = FourCC("ask_");
    struct Keeper : BLooper {
        void MessageReceived(BMessage* m) override {
            if (m->what != kAsk) {
                received.push_back(m->GetString("text", ""));
                return;
            }
            BMessage kept(std::move(*m));
            BMessage reply(B_REPLY);
            reply.AddString("text", kept.GetString("text", ""));
            kept.SendReply(&reply);
        }
        std::vector<std::string> received;
    };
    auto* looper = new Keeper;
    looper->Run();
    BMessenger messenger(looper);
    auto whole = std::make_unique<BMessage>(FourCC("prnt"));
    whole->AddString("text", std::string(300, 'x'));
    ASSERT_EQ(messenger.SendMessage(std::move(whole)), B_OK);
    EXPECT_EQ(messenger.SendMessage(std::unique_ptr<BMessage>()), B_BAD_VALUE);

    BMessage ask(kAsk);
    ask.AddString("text", "echo");
    BMessage reply;
    ASSERT_EQ(messenger.SendMessage(&ask, &reply, 1000000, 1000000), B_OK);
    EXPECT_EQ(reply.what, uint32(B_REPLY));
    EXPECT_STREQ(reply.GetString("text", ""), "echo");
    ASSERT_TRUE(looper->Lock());
    EXPECT_EQ(looper->received, std::vector<std::string>{std::string(300, 'x')});
    looper->Unlock();
    QuitFromOutside(looper);
}

TEST(Messenger, AnotherApplicationsSignatureIsNotValid) {
    BMessenger deskbar("application/x-vnd.Be-TSKB");
    EXPECT_FALSE(deskbar.IsValid());
}

TEST(Application, RunsReadyToRunAndReturnsWhenItQuits) {
    struct App : BApplication {
        App() : BApplication("application/x-vnd.test") {}
        void ReadyToRun() override {
            ready = true;
            PostMessage(B_QUIT_REQUESTED);
        }
        bool ready = false;
    };
    App app;
    BMessenger bySignature("application/x-vnd.test");
    EXPECT_TRUE(bySignature.IsValid());
    app.Run();
    EXPECT_TRUE(app.ready);
}

// The signals that ask a program to end ask the application to quit, as its Quit command
// does, instead of ending the process on the spot; once the application has gone, each is
// handled as it was before.
TEST(Application, SignalsThatEndAProgramAskItToQuit) {
    static std::atomic<int> before{0};
    for (int number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(number));
        struct App : BApplication {
            explicit App(int number) : BApplication("application/x-vnd.test"), number(number) {}
            void ReadyToRun() override {
                raise(number);
                // Without an answer to the signal, the test ends instead of waiting for ever.
                watchdog = std::thread([this] {
                    if (asked.Wait())
                        return;
                    unanswered = true;
                    BMessenger(this).SendMessage(B_QUIT_REQUESTED);
                });
            }
            bool QuitRequested() override {
                asked.Set();
                return true;
            }
            int number;
            Latch asked;
            std::atomic<bool> unanswered{false};
            std::thread watchdog;
        };
        struct sigaction counting = {};
        counting.sa_handler = [](int) { before++; };
        struct sigaction saved;
        ASSERT_EQ(sigaction(number, &counting, &saved), 0);
        {
            App app(number);
            app.Run();
            app.watchdog.join();
            EXPECT_FALSE(app.unanswered) << "the signal asked the application to quit";
            EXPECT_EQ(before, 0) << "the signal went to the application alone";
        }
        raise(number);
        EXPECT_EQ(before, 1) << "the earlier handler is back";
        sigaction(number, &saved, nullptr);
        before = 0;
    }
}

TEST(Threads, SpawnResumeWaitAndFind) {
    static std::atomic<int> ran{0};
    static int five = 5;
    thread_id t = spawn_thread(
        [](void* arg) -> int32 {
            ran = *static_cast<int*>(arg);
            return 7;
        },
        "test thread", B_NORMAL_PRIORITY, &five);
    ASSERT_GE(t, 0);
    EXPECT_EQ(find_thread("test thread"), t);
    EXPECT_EQ(ran, 0);
    ASSERT_EQ(resume_thread(t), B_OK);
    status_t result = 0;
    ASSERT_EQ(wait_for_thread(t, &result), B_OK);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(ran, 5);
    EXPECT_EQ(wait_for_thread(t, &result), B_BAD_THREAD_ID);
    bigtime_t start = system_time();
    snooze(20000);
    EXPECT_GE(system_time() - start, 20000);
}
