#include "LooperPort.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <unordered_map>

namespace {

thread_local int32 tLocksHeld = 0;

// How long a loop that finds its queue empty, and a thread that finds the queue's lock taken,
// look again before they sleep, in PAUSEs (about 35 ns each here). Only benchmarks change them
// (set_looper_spins; bench/looper_bench measures every setting in one run).
//
// The loop's look: 200 (about 7 us). With messages 5 us apart it saves the poster its wake-up
// call, a third of its time a post (6.0 against 7.2-9.9 us) for a tenth more CPU; at 50 us apart
// it costs the looper about 8 us a message (19 against 11 us). The 2000 it was before cost 38 us
// a message there (48 us), half again the CPU of a stream, and gained nothing over 200.
std::atomic<int> gSpinsBeforeSleep{200};
// The lock's retries: 200. A stream of posts goes a tenth faster (595 against 682 ns a message)
// for a few per cent more CPU, with half the context switches.
std::atomic<int> gSpinsBeforeLocking{200};
// The loop's look reads the queue's length once every 64 PAUSEs (about 2 us), not at each: every
// read takes the line of the queue's mutex from the poster, which then fetches it back for its
// next post (in dispatch_bench the path went 5-24% faster in three runs out of three). A
// message waits at most that long more for a loop that is awake anyway.
constexpr int kPausesBetweenLooks = 64;
// A PAUSE here, as measured by bench/looper_bench.
constexpr bigtime_t kPauseNanoseconds = 35;
constexpr bigtime_t kLooksPerShortSleep = 4;

// The longest sleep after which the look before sleeping is still taken: a few looks' worth, as
// a sleep lasts the wait for the message and the wake-up after it.
bigtime_t LongestShortSleep() {
    return bigtime_t(gSpinsBeforeSleep.load(std::memory_order_relaxed)) * kPauseNanoseconds *
           kLooksPerShortSleep / 1000;
}

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

// The queue's lock is held only to move one pointer in or out, so a thread that finds it taken
// looks again for a moment before it sleeps: between a poster and a busy looper, sleeping on it
// would cost each of them a system call to sleep or to wake the other for every message.
std::unique_lock<std::mutex> LockQueue(std::mutex& mutex) {
    const int spins = gSpinsBeforeLocking.load(std::memory_order_relaxed);
    for (int spin = 0; spin < spins; spin++) {
        if (mutex.try_lock())
            return std::unique_lock(mutex, std::adopt_lock);
        Relax();
    }
    return std::unique_lock(mutex);
}

bigtime_t DeadlineFor(bigtime_t timeout) {
    if (timeout == B_INFINITE_TIMEOUT || timeout > INT64_MAX / 2)
        return B_INFINITE_TIMEOUT;
    return system_time() + std::max<bigtime_t>(timeout, 0);
}

// Waits on a condition until pred holds or the deadline (a system_time() value) passes.
template <typename Lock, typename Pred>
bool WaitUntil(std::condition_variable& cv, Lock& lock, bigtime_t deadline, Pred pred) {
    if (deadline == B_INFINITE_TIMEOUT) {
        cv.wait(lock, pred);
        return true;
    }
    while (!pred()) {
        bigtime_t left = deadline - system_time();
        if (left <= 0)
            return false;
        cv.wait_for(lock, std::chrono::microseconds(left));
    }
    return true;
}

} // namespace

status_t LooperPort::Push(QueuedMessage item, PushMode mode, bigtime_t timeout) {
    // A poster that may wait for room wakes the loopers it holds the wake-ups of first.
    if (mode == PushMode::WaitForRoom)
        BLineBatch::WakeNow();
    bool wake = false;
    {
        std::unique_lock lock = LockQueue(queueMutex);
        if (closed)
            return B_BAD_PORT_ID;
        if (mode == PushMode::WaitForRoom && !HasRoom()) {
            if (timeout <= 0)
                return B_WOULD_BLOCK;
            roomWaiters.fetch_add(1, std::memory_order_seq_cst);
            bool room =
                WaitUntil(notFull, lock, DeadlineFor(timeout), [&] { return closed || HasRoom(); });
            roomWaiters.fetch_sub(1, std::memory_order_relaxed);
            if (closed)
                return B_BAD_PORT_ID;
            if (!room)
                return B_TIMED_OUT;
        }
        if (const LineRing* lines = ring.load(std::memory_order_acquire))
            item.linesBefore = lines->written.load(std::memory_order_acquire);
        const bool takesLines = ring.load(std::memory_order_relaxed) != nullptr;
        queue.push_back(std::move(item));
        queued.store(queue.size(), std::memory_order_release);
        wake = loopAsleep.load(std::memory_order_relaxed) &&
               !(takesLines && hold_wake_for_batch(*this));
        if (wake)
            loopAsleep.store(false, std::memory_order_relaxed);
    }
    // Signalled after the mutex is let go, so that the loop does not wake only to wait for it;
    // the port outlives the call, held by the caller.
    if (wake)
        notEmpty.notify_one();
    return B_OK;
}

namespace {

std::chrono::steady_clock::time_point SteadyTime(bigtime_t time) {
    // system_time() reads CLOCK_MONOTONIC, as the steady clock does.
    return std::chrono::steady_clock::time_point(std::chrono::microseconds(time));
}

// Moves the timed messages that have come due into the queue, at its end and beyond its
// capacity, as a forced post would: the looper that takes them in never waits for room.
// Called with the queue's mutex held.
void PostDueTimers(LooperPort& port, bigtime_t now) {
    const LineRing* lines = port.ring.load(std::memory_order_acquire);
    const uint64_t linesBefore =
        lines == nullptr ? 0 : lines->written.load(std::memory_order_acquire);
    while (!port.timers.empty() && port.timers.begin()->first <= now) {
        std::shared_ptr<TimerRecord> record = std::move(port.timers.begin()->second);
        port.timers.erase(port.timers.begin());
        record->scheduled = false;
        port.queue.push_back(QueuedMessage{std::make_unique<BMessage>(record->message),
                                           record->target, record->preferred, linesBefore});
        if (record->left > 0)
            record->left--;
        if (record->left == 0)
            continue;
        // The next one an interval later; periods that passed while the looper was busy are
        // not made up for, so that a late looper gets one message, not a burst.
        record->due += record->interval;
        if (record->due <= now)
            record->due = now + record->interval;
        record->slot = port.timers.emplace(record->due, record);
        record->scheduled = true;
    }
    port.queued.store(port.queue.size(), std::memory_order_release);
}

} // namespace

namespace {

// Lines taken one after another, with nothing queued, before the queue is looked at under its
// mutex all the same: timed messages come due only there.
constexpr uint32_t kLinesBetweenTakes = 64;

} // namespace

LooperPort::Taken LooperPort::Pop(QueuedMessage* item) {
    for (;;) {
        if (ringInHand == nullptr)
            ringInHand = ring.load(std::memory_order_acquire);
        if (batchNext < batch.size()) {
            // The lines written before the next message was posted go first.
            if (ringInHand != nullptr &&
                ringInHand->read.load(std::memory_order_relaxed) < batch[batchNext].linesBefore)
                return Taken::kLine;
            break;
        }
        if (ringInHand != nullptr && ringInHand->Ready()) {
            // A message posted before the line seen may be queued: its count was stored before
            // the line's, and is read after it.
            if (queued.load(std::memory_order_acquire) == 0 &&
                ++ringInHand->linesSinceTake < kLinesBetweenTakes)
                return Taken::kLine;
            ringInHand->linesSinceTake = 0;
            if (!TakeBatch(false))
                return Taken::kEnd;
            if (batchNext == batch.size())
                return Taken::kLine;
            continue;
        }
        if (!TakeBatch(true))
            return Taken::kEnd;
    }
    *item = std::move(batch[batchNext++]);
    // The message taken leaves room at once, as if it had been taken from the queue. A poster
    // that waits for room counts itself in roomWaiters before it looks at batchLeft, and this
    // thread stores batchLeft before it looks at roomWaiters: of the two, one sees the other
    // (sequential consistency), so that no poster sleeps on room already made.
    batchLeft.store(batch.size() - batchNext, std::memory_order_seq_cst);
    if (roomWaiters.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard lock(queueMutex);
        notFull.notify_all();
    }
    // Sent while half the limit is still in hand, so that the poster it frees has lines on
    // their way again before this loop runs out.
    if (drainArmed.load(std::memory_order_acquire) &&
        batch.size() - batchNext + RingPending() <= drainLimit.load(std::memory_order_relaxed) / 2)
        SendDrainNotice(false);
    return Taken::kMessage;
}

void LooperPort::LineTaken() {
    ringInHand->Taken();
    if (drainArmed.load(std::memory_order_acquire) &&
        batch.size() - batchNext + RingPending() <= drainLimit.load(std::memory_order_relaxed) / 2)
        SendDrainNotice(false);
}

LineRing* LooperPort::Ring() {
    if (LineRing* lines = ring.load(std::memory_order_acquire))
        return lines;
    std::lock_guard lock(queueMutex);
    if (ringOwned == nullptr) {
        ringOwned = std::make_unique<LineRing>();
        ringOwned->closed.store(closed, std::memory_order_relaxed);
        ring.store(ringOwned.get(), std::memory_order_release);
    }
    return ringOwned.get();
}

void LooperPort::WakeForLine() {
    bool wake = false;
    {
        std::lock_guard lock(queueMutex);
        wake = loopAsleep.load(std::memory_order_relaxed);
        if (wake)
            loopAsleep.store(false, std::memory_order_relaxed);
    }
    if (wake)
        notEmpty.notify_one();
}

void LooperPort::SendDrainNotice(bool closing) {
    std::shared_ptr<LooperPort> watcher;
    QueuedMessage notice;
    {
        std::lock_guard lock(queueMutex);
        if (!drainArmed.load(std::memory_order_relaxed))
            return;
        if (!closing && queue.size() + batchLeft.load(std::memory_order_relaxed) + RingPending() >
                            drainLimit.load(std::memory_order_relaxed) / 2)
            return;
        drainArmed.store(false, std::memory_order_relaxed);
        watcher = drainWatcher.lock();
        drainWatcher.reset();
        notice = std::move(drainNotice);
    }
    // Pushed outside this port's mutex, and forced: the loop that sends it never waits for
    // room, whatever lock its thread holds.
    if (watcher)
        watcher->Push(std::move(notice), PushMode::Force, 0);
}

bool LooperPort::NoticeWhenDrained(std::weak_ptr<LooperPort> watcher, QueuedMessage notice,
                                   size_t limit) {
    QueuedMessage replaced; // destroyed after the mutex
    std::lock_guard lock(queueMutex);
    if (closed || queue.size() + batchLeft.load(std::memory_order_relaxed) + RingPending() <= limit)
        return false;
    replaced = std::move(drainNotice);
    drainNotice = std::move(notice);
    drainWatcher = std::move(watcher);
    drainLimit.store(limit, std::memory_order_relaxed);
    drainArmed.store(true, std::memory_order_release);
    return true;
}

bool LooperPort::TakeBatch(bool wait) {
    batch.clear();
    batchNext = 0;
    if (!wait) {
        std::unique_lock lock = LockQueue(queueMutex);
        if (closed)
            return false;
        if (!timers.empty())
            PostDueTimers(*this, system_time());
        batch.swap(queue);
        batchLeft.store(batch.size(), std::memory_order_seq_cst);
        queued.store(0, std::memory_order_release);
        return true;
    }
    // Under a stream of messages the next one is usually a few microseconds away: a short look
    // before sleeping saves the poster a wake-up and this thread a switch per message. It looks
    // without the mutex, which the poster would otherwise find taken or have to fetch back.
    // Longer looks cost more than they save (see gSpinsBeforeSleep). The look is taken only
    // while it pays: once a sleep lasted several looks, messages are coming further apart than
    // a look waits for, and the looks stop until a sleep ends sooner again.
    const int spins = spinPays ? gSpinsBeforeSleep.load(std::memory_order_relaxed) : 0;
    auto nothingCame = [this] {
        return queued.load(std::memory_order_acquire) == 0 &&
               (ringInHand == nullptr || !ringInHand->Ready());
    };
    for (int spin = 0; spin < spins && nothingCame();) {
        const int pauses = std::min(kPausesBetweenLooks, spins - spin);
        for (int pause = 0; pause < pauses; pause++)
            Relax();
        spin += pauses;
    }
    std::unique_lock lock = LockQueue(queueMutex);
    while (!closed) {
        if (!timers.empty())
            PostDueTimers(*this, system_time());
        if (!queue.empty())
            break;
        // Asleep until a message or a line comes or the first timed message is due: nothing
        // wakes the loop on a period of its own. A line's writer looks at the flag after its
        // line is in; the ring is looked at after the flag is set.
        ringInHand = ring.load(std::memory_order_acquire);
        loopAsleep.store(true, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (ringInHand != nullptr && ringInHand->written.load(std::memory_order_relaxed) !=
                                         ringInHand->read.load(std::memory_order_relaxed)) {
            loopAsleep.store(false, std::memory_order_relaxed);
            break;
        }
        const bigtime_t asleepAt = system_time();
        if (timers.empty())
            notEmpty.wait(lock);
        else
            notEmpty.wait_until(lock, SteadyTime(timers.begin()->first));
        loopAsleep.store(false, std::memory_order_relaxed);
        spinPays = system_time() - asleepAt < LongestShortSleep();
    }
    if (closed)
        return false;
    // One lock for everything queued: the posters meet this thread on the mutex once a batch
    // rather than once a message. The room they see does not change.
    batch.swap(queue);
    batchLeft.store(batch.size(), std::memory_order_seq_cst);
    queued.store(0, std::memory_order_release);
    return true;
}

void LooperPort::Close() {
    std::vector<QueuedMessage> dropped;
    std::vector<QueuedMessage> droppedBatch;
    std::multimap<bigtime_t, std::shared_ptr<TimerRecord>> droppedTimers;
    {
        std::lock_guard lock(queueMutex);
        closed = true;
        if (ringOwned != nullptr)
            ringOwned->closed.store(true, std::memory_order_release);
        dropped.swap(queue);
        droppedBatch.swap(batch);
        batchNext = 0;
        batchLeft.store(0, std::memory_order_relaxed);
        for (auto& entry : timers)
            entry.second->scheduled = false;
        droppedTimers.swap(timers);
        queued.store(0, std::memory_order_release);
        notEmpty.notify_all();
        notFull.notify_all();
    }
    // A poster held back by this queue goes on.
    SendDrainNotice(true);
    // The dropped messages and timed messages are destroyed here, outside the queue's lock.
}

bool LooperPort::Schedule(const std::shared_ptr<TimerRecord>& record, bigtime_t due) {
    std::lock_guard lock(queueMutex);
    if (closed)
        return false;
    if (record->scheduled)
        timers.erase(record->slot);
    record->due = due;
    record->slot = timers.emplace(due, record);
    record->scheduled = true;
    // The loop sleeps until the first due time it knew of; an earlier one wakes it.
    if (record->slot == timers.begin())
        notEmpty.notify_one();
    return true;
}

void LooperPort::Unschedule(const std::shared_ptr<TimerRecord>& record) {
    std::shared_ptr<TimerRecord> taken; // released after the mutex
    std::lock_guard lock(queueMutex);
    if (!record->scheduled)
        return;
    taken = std::move(record->slot->second);
    timers.erase(record->slot);
    record->scheduled = false;
}

size_t LooperPort::Count() {
    std::lock_guard lock(queueMutex);
    return queue.size() + batchLeft.load(std::memory_order_seq_cst) + RingPending();
}

bool LooperPort::HasRoom() const {
    return queue.size() + batchLeft.load(std::memory_order_seq_cst) < capacity;
}

status_t LooperPort::Acquire(bigtime_t timeout) {
    thread_id me = find_thread(nullptr);
    std::unique_lock lock(lockMutex);
    if (gone)
        return B_BAD_VALUE;
    if (holder == me) {
        holdCount++;
        tLocksHeld++;
        return B_OK;
    }
    const bool waits = holder >= 0;
    if (waits) {
        lockWaiters.fetch_add(1, std::memory_order_relaxed);
        // The holder may be waiting for a line this thread holds the wake-up of.
        lock.unlock();
        BLineBatch::WakeNow();
        lock.lock();
    }
    bool free = WaitUntil(lockFree, lock, DeadlineFor(timeout), [&] { return gone || holder < 0; });
    if (waits) {
        lockWaiters.fetch_sub(1, std::memory_order_relaxed);
        // The loop may be giving way to this thread (AcquireAfterOthers): had or not, it
        // looks again.
        grantsAfterWaiting += free && !gone;
        lockFree.notify_all();
    }
    if (gone)
        return B_BAD_VALUE;
    if (!free)
        return B_TIMED_OUT;
    holder = me;
    holdCount = 1;
    tLocksHeld++;
    return B_OK;
}

void LooperPort::AcquireAfterOthers() {
    std::unique_lock lock(lockMutex);
    const uint64_t grants = grantsAfterWaiting;
    lockFree.wait(lock, [&] {
        return gone || (holder < 0 && (lockWaiters.load(std::memory_order_relaxed) == 0 ||
                                       grantsAfterWaiting != grants));
    });
    if (gone)
        return;
    holder = find_thread(nullptr);
    holdCount = 1;
    tLocksHeld++;
}

void LooperPort::Release() {
    std::lock_guard lock(lockMutex);
    if (holder != find_thread(nullptr) || holdCount <= 0)
        return;
    tLocksHeld--;
    if (--holdCount == 0) {
        holder = -1;
        lockFree.notify_all();
    }
}

int32 LooperPort::ReleaseAll() {
    std::lock_guard lock(lockMutex);
    if (holder != find_thread(nullptr))
        return 0;
    int32 released = holdCount;
    tLocksHeld -= holdCount;
    holdCount = 0;
    holder = -1;
    lockFree.notify_all();
    return released;
}

bool LooperPort::HeldByCaller() {
    std::lock_guard lock(lockMutex);
    return holder == find_thread(nullptr) && holdCount > 0;
}

thread_id LooperPort::Holder() {
    std::lock_guard lock(lockMutex);
    return holder;
}

int32 LooperPort::LockCount() {
    std::lock_guard lock(lockMutex);
    return holdCount;
}

void LooperPort::MarkGone() {
    std::lock_guard lock(lockMutex);
    gone.store(true, std::memory_order_release);
    lockFree.notify_all();
}

bool LooperPort::Gone() {
    return gone.load(std::memory_order_acquire);
}

void LooperPort::WaitUntilEnded() {
    BLineBatch::WakeNow();
    std::unique_lock lock(lockMutex);
    endedSignal.wait(lock, [&] { return ended; });
}

void LooperPort::MarkEnded() {
    std::lock_guard lock(lockMutex);
    ended = true;
    endedSignal.notify_all();
}

void set_looper_spins(int beforeSleep, int beforeLocking) {
    gSpinsBeforeSleep.store(std::max(beforeSleep, 0), std::memory_order_relaxed);
    gSpinsBeforeLocking.store(std::max(beforeLocking, 0), std::memory_order_relaxed);
}

int32 looper_locks_held_by_caller() {
    return tLocksHeld;
}

namespace {

struct PortRegistry {
    std::mutex mutex;
    std::unordered_map<const void*, std::shared_ptr<LooperPort>> byAddress;
    std::map<thread_id, BLooper*> byThread;
};

PortRegistry& Registry() {
    // Never destroyed: loopers may still end while the process exits.
    static PortRegistry* registry = new PortRegistry;
    return *registry;
}

} // namespace

std::shared_ptr<LooperPort> find_looper_port(const void* looper) {
    std::lock_guard lock(Registry().mutex);
    auto it = Registry().byAddress.find(looper);
    return it == Registry().byAddress.end() ? nullptr : it->second;
}

void register_looper_port(const void* looper, std::shared_ptr<LooperPort> port) {
    std::lock_guard lock(Registry().mutex);
    Registry().byAddress[looper] = std::move(port);
}

void unregister_looper_port(const void* looper) {
    std::lock_guard lock(Registry().mutex);
    Registry().byAddress.erase(looper);
    for (auto it = Registry().byThread.begin(); it != Registry().byThread.end();) {
        if (it->second == looper)
            it = Registry().byThread.erase(it);
        else
            ++it;
    }
}

void register_looper_thread(thread_id thread, BLooper* looper) {
    std::lock_guard lock(Registry().mutex);
    Registry().byThread[thread] = looper;
}

BLooper* find_looper_for_thread(thread_id thread) {
    std::lock_guard lock(Registry().mutex);
    auto it = Registry().byThread.find(thread);
    return it == Registry().byThread.end() ? nullptr : it->second;
}
