// The queue and lock of a looper, shared with messengers so that they outlive the looper.
// Private to the application kit.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <app/Message.h>
#include <kernel/OS.h>

#include "LineRing.h"

class BHandler;
class BLooper;

struct QueuedMessage {
    std::unique_ptr<BMessage> message;
    BHandler* target = nullptr;
    bool preferred = false;
    // The lines (LineRing) written when the message was posted: they are taken before it.
    uint64_t linesBefore = 0;
};

// A timed message (BMessageRunner): a copy of `message` goes into the queue at `due`, then every
// `interval`, `left` times in all (-1: until cancelled). Every field but the message is guarded
// by the port's queue mutex.
struct TimerRecord {
    BMessage message;
    BHandler* target = nullptr;
    bool preferred = false;
    bigtime_t interval = 0;
    int32 left = 0;
    bigtime_t due = 0;
    bool scheduled = false;
    std::multimap<bigtime_t, std::shared_ptr<TimerRecord>>::iterator slot;
};

struct LooperPort : std::enable_shared_from_this<LooperPort> {
    static constexpr size_t kCacheLine = 64;

    explicit LooperPort(BLooper* looper, size_t capacity) : looper(looper), capacity(capacity) {}

    // Queue. A closed port takes no more messages and wakes every waiting poster.
    enum class PushMode { WaitForRoom, Force };
    status_t Push(QueuedMessage item, PushMode mode, bigtime_t timeout);
    // The looper's thread only. The next message or line: from the batch in hand and the ring,
    // each message after the lines written before it was posted, else the whole queue is taken
    // as the new batch in one lock, waiting for a message, a line or the next timed message to
    // come due. kEnd once the port is closed. A message item without a message marks the end of
    // the loop. A line is read in place (NextLine) and let go with LineTaken once handled.
    enum class Taken { kMessage, kLine, kEnd };
    Taken Pop(QueuedMessage* item);
    const LineRing::Slot& NextLine() const { return ringInHand->Next(); }
    void LineTaken();
    // `wait`: sleeps when there is nothing to take; without, takes what is queued, if anything.
    bool TakeBatch(bool wait);
    // The looper's thread only: whether the batch in hand holds more messages, or the ring more
    // lines, so that the next Pop does not wait.
    bool HasBatch() {
        return batchNext < batch.size() || (ringInHand != nullptr && ringInHand->Ready());
    }

    // The ring of lines, made at the first BLineSender; it lives as long as the port.
    LineRing* Ring();
    // Drops what is queued and in hand; from the looper's thread, or before it runs.
    void Close();
    // Messages queued or in hand, not yet taken by the loop.
    size_t Count();
    bool HasRoom() const;

    // Flow control for posters that never wait. When the queue holds more than `limit`
    // messages, `notice` is armed to go to `watcher` (beyond the watcher's capacity) once the
    // queue has drained to half the limit, or the port closes, and true is returned. False
    // when the queue is within the limit or closed; nothing is armed then. One notice at a
    // time: arming again replaces the one armed.
    bool NoticeWhenDrained(std::weak_ptr<LooperPort> watcher, QueuedMessage notice, size_t limit);
    // The same test without the mutex, for a look before arming: may be a message late.
    bool Holds(size_t more) const {
        return queued.load(std::memory_order_acquire) + batchLeft.load(std::memory_order_relaxed) +
                   RingPending() >
               more;
    }
    size_t RingPending() const {
        const LineRing* lines = ring.load(std::memory_order_acquire);
        return lines == nullptr ? 0 : size_t(lines->Pending());
    }
    // From a line's writer that finds the loop asleep (a line costs no signal otherwise).
    void WakeForLine();
    // Sends the armed notice if the queue has drained to half its limit, or at once when
    // `closing`.
    void SendDrainNotice(bool closing);

    // Timed messages. Schedule puts a record in (first due after its interval) and wakes the
    // loop if the record comes first; false when the port is closed. Unschedule takes it out:
    // nothing more of it goes into the queue once it returns. Both never wait for the looper.
    bool Schedule(const std::shared_ptr<TimerRecord>& record, bigtime_t due);
    void Unschedule(const std::shared_ptr<TimerRecord>& record);

    // The looper's lock. Acquire fails once the looper is gone.
    status_t Acquire(bigtime_t timeout);
    // The loop's own Acquire, after it let the lock go because another thread wanted it: it
    // waits until one of the threads that wanted it has had it, or none wants it any more.
    void AcquireAfterOthers();
    // Whether a thread is waiting for the lock; read without the lock by the loop.
    bool LockWanted() const { return lockWaiters.load(std::memory_order_relaxed) > 0; }
    void Release();
    // Releases every count the calling thread holds and returns how many there were.
    int32 ReleaseAll();
    bool HeldByCaller();
    thread_id Holder();
    int32 LockCount();

    // Set under the lock, right before the looper is destroyed.
    void MarkGone();
    bool Gone();
    // Waits until the looper's thread has finished with the object.
    void WaitUntilEnded();
    void MarkEnded();

    BLooper* const looper;
    const size_t capacity;

    // The queue, the lock and the messengers' reference counts (which sit in front of the
    // port) are each written by different threads, message after message: each has a cache
    // line of its own, so that none of them drags the others from core to core.
    // What a poster touches on every post comes first, on one line with the mutex.
    alignas(kCacheLine) std::mutex queueMutex;
    // The queue's length, read without the mutex by a loop about to sleep.
    std::atomic<size_t> queued{0};
    // Set by the loop, under the mutex, right before it sleeps on notEmpty; the poster that
    // finds it set clears it and wakes the loop, the others pay no signal. A line's writer reads
    // it without the mutex after its line is in (both sides sequentially consistent, so that
    // one of them sees the other) and takes the mutex only to wake a loop that sleeps.
    std::atomic<bool> loopAsleep{false};
    bool closed = false;
    std::vector<QueuedMessage> queue;
    std::condition_variable notEmpty;
    std::condition_variable notFull;
    // Timed messages by due time (system_time()), earliest first.
    std::multimap<bigtime_t, std::shared_ptr<TimerRecord>> timers;
    // Posters waiting for room, counted under the mutex and read without it by the loop, which
    // then wakes them as it takes each message.
    std::atomic<int> roomWaiters{0};
    // The armed drain notice (NoticeWhenDrained), under the mutex; drainArmed is read without
    // it by the loop as it takes each message.
    std::atomic<bool> drainArmed{false};
    std::weak_ptr<LooperPort> drainWatcher;
    QueuedMessage drainNotice;
    std::atomic<size_t> drainLimit{0};

    // The batch in hand, the looper's thread's own. What is left of it, not yet taken, is
    // written by that thread alone and counts against the capacity as the queue does: a
    // poster's room is what the two leave (HasRoom, under the mutex).
    alignas(kCacheLine) std::vector<QueuedMessage> batch;
    size_t batchNext = 0;
    // Whether the look before sleeping is worth taking: the last sleep was shorter than it.
    bool spinPays = true;
    std::atomic<size_t> batchLeft{0};
    // The ring as the loop last saw it (null until a sender makes it).
    LineRing* ringInHand = nullptr;

    // Made under queueMutex; read without it.
    std::atomic<LineRing*> ring{nullptr};
    std::unique_ptr<LineRing> ringOwned;

    alignas(kCacheLine) std::mutex lockMutex;
    std::condition_variable lockFree;
    thread_id holder = -1;
    int32 holdCount = 0;
    // Threads waiting in Acquire, and how many of them have had the lock so far.
    std::atomic<int> lockWaiters{0};
    uint64_t grantsAfterWaiting = 0;
    // Written under lockMutex, read without it by messengers checking that a looper is there.
    std::atomic<bool> gone{false};
    bool ended = false;
    std::condition_variable endedSignal;
};

// For a poster whose message finds a looper that takes lines asleep: while the calling thread
// has a BLineBatch open, the wake-up waits for it to close (LineSender.cpp) and true is
// returned. Only loopers that take lines: those are the ones a batch sends many messages to,
// and none of them is what the poster may wait for outside the kit (an alert's answer).
bool hold_wake_for_batch(LooperPort& port);

// Looper lookup by address, so that a pointer to a looper that may have quit is only compared,
// never followed.
std::shared_ptr<LooperPort> find_looper_port(const void* looper);
void register_looper_port(const void* looper, std::shared_ptr<LooperPort> port);
void unregister_looper_port(const void* looper);
void register_looper_thread(thread_id thread, BLooper* looper);
BLooper* find_looper_for_thread(thread_id thread);
// How many looper locks the calling thread holds, all loopers together.
int32 looper_locks_held_by_caller();
// For benchmarks: how many times (of a PAUSE each) a loop that finds its queue empty looks
// again before it sleeps, and a thread that finds the queue's lock taken tries it again.
void set_looper_spins(int beforeSleep, int beforeLocking);
