#include <app/LineSender.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <app/Looper.h>
#include <app/Message.h>
#include <app/Messenger.h>

#include "LooperPort.h"

namespace {

// The calling thread's open batches, and the loopers it is to wake when the last one closes.
struct HeldWakes {
    int open = 0;
    // Loopers sent lines (their rings marked inBatch by this thread), and posted messages.
    std::vector<std::shared_ptr<LooperPort>> ports;
    std::vector<std::shared_ptr<LooperPort>> posted;
};
thread_local HeldWakes tHeld;

// Wakes the loop if it sleeps. The look at its flag comes after the line's count is stored,
// with a full barrier between them, as the loop stores its flag before it looks at the count
// (LooperPort::TakeBatch): of the two, one sees the other.
void WakeIfAsleep(LooperPort& port) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (port.loopAsleep.load(std::memory_order_relaxed))
        port.WakeForLine();
}

#ifdef ORVELLAN_ASSERT_LOCKS
// The ring has one writer at a time: the senders of a looper take turns (one thread, or one
// lock). Two at once would write the same slot.
class OneWriter {
public:
    explicit OneWriter(std::atomic<bool>& writing) : writing_(writing) {
        if (writing_.exchange(true, std::memory_order_acquire)) {
            std::fprintf(stderr, "two threads send lines to one looper at the same time\n");
            std::abort();
        }
    }
    ~OneWriter() { writing_.store(false, std::memory_order_release); }

private:
    std::atomic<bool>& writing_;
};
#endif

constexpr uint64_t kWakeEarlyAt = LineRing::kSlots * 3 / 4;

} // namespace

BLineBatch::BLineBatch() {
    ++tHeld.open;
}

BLineBatch::~BLineBatch() {
    if (--tHeld.open == 0)
        WakeNow();
}

void BLineBatch::WakeNow() {
    if (tHeld.ports.empty() && tHeld.posted.empty())
        return;
    std::vector<std::shared_ptr<LooperPort>> ports;
    std::vector<std::shared_ptr<LooperPort>> posted;
    ports.swap(tHeld.ports);
    posted.swap(tHeld.posted);
    for (const std::shared_ptr<LooperPort>& port : ports) {
        port->ring.load(std::memory_order_relaxed)->inBatch = false;
        WakeIfAsleep(*port);
    }
    for (const std::shared_ptr<LooperPort>& port : posted)
        port->WakeForLine();
}

bool hold_wake_for_batch(LooperPort& port) {
    if (tHeld.open == 0)
        return false;
    for (const std::shared_ptr<LooperPort>& held : tHeld.posted) {
        if (held.get() == &port)
            return true;
    }
    tHeld.posted.push_back(port.shared_from_this());
    return true;
}

BMessage BLineFields::MessageOf(const BLine& line) const {
    BMessage message(what);
    message.AddString(tag, line.tag);
    message.AddString(text, line.text);
    if (line.value == noValue)
        return message;
    if (valueType == B_INT8_TYPE)
        message.AddInt8(value, int8(line.value));
    else if (valueType == B_INT16_TYPE)
        message.AddInt16(value, int16(line.value));
    else
        message.AddInt32(value, line.value);
    return message;
}

BLineSender::BLineSender(const BLooper* looper, const BLineFields* fields)
    : port_(find_looper_port(looper)), fields_(fields) {
    if (port_ != nullptr)
        ring_ = port_->Ring();
}

bool BLineSender::IsValid() const {
    return ring_ != nullptr && !ring_->closed.load(std::memory_order_acquire);
}

status_t BLineSender::Send(std::string_view tag, std::string_view text, int32 value) const {
    if (ring_ == nullptr)
        return B_NO_INIT;
    LineRing& ring = *ring_;
    if (ring.closed.load(std::memory_order_acquire))
        return B_BAD_PORT_ID;
    if (tag.size() + text.size() > kSlotBytes)
        return SendAsMessage(BLine{fields_, tag, text, value});
#ifdef ORVELLAN_ASSERT_LOCKS
    OneWriter oneWriter(ring.writing);
#endif
    const uint64_t next = ring.written.load(std::memory_order_relaxed);
    if (next - ring.seenRead == LineRing::kSlots) {
        ring.seenRead = ring.read.load(std::memory_order_acquire);
        if (next - ring.seenRead == LineRing::kSlots)
            return SendAsMessage(BLine{fields_, tag, text, value});
    }
    // A loop that sleeps through a batch is woken early once three quarters of its ring wait,
    // so that a long batch does not fill the ring and send the rest as messages. (A batch of
    // the connection's usually fits: it is woken once.)
    bool wakeNow = tHeld.open == 0;
    if (!wakeNow && next - ring.seenRead >= kWakeEarlyAt) {
        ring.seenRead = ring.read.load(std::memory_order_acquire);
        wakeNow = next - ring.seenRead >= kWakeEarlyAt;
    }
    LineRing::Slot& slot = ring.slots[next % LineRing::kSlots];
    slot.fields = fields_;
    slot.value = value;
    slot.tagSize = uint16_t(tag.size());
    slot.textSize = uint16_t(text.size());
    std::memcpy(slot.bytes, tag.data(), tag.size());
    std::memcpy(slot.bytes + tag.size(), text.data(), text.size());
    ring.written.store(next + 1, std::memory_order_release);
    // In a batch, the barrier and the look at the loop come once, when it closes.
    if (wakeNow)
        WakeIfAsleep(*port_);
    if (tHeld.open > 0 && !ring.inBatch) {
        ring.inBatch = true;
        tHeld.ports.push_back(port_);
    }
    return B_OK;
}

status_t BLineSender::SendAsMessage(const BLine& line) const {
    // The next look at the queue's depth comes at once: a line that did not fit may be one of a
    // flood that the looper does not keep up with.
    ring_->linesSinceLook = kLinesBetweenLooks;
    QueuedMessage item{std::make_unique<BMessage>(fields_->MessageOf(line)), port_->looper, false};
    return port_->Push(std::move(item), LooperPort::PushMode::Force, 0);
}

bool BLineSender::NoticeWhenDrained(const BMessenger& watcher, uint32 notice, int32 limit) const {
    if (ring_ == nullptr || limit < 0 || ++ring_->linesSinceLook < kLinesBetweenLooks)
        return false;
    ring_->linesSinceLook = 0;
    if (!port_->Holds(size_t(limit)) || watcher.port_.expired())
        return false;
    return port_->NoticeWhenDrained(
        watcher.port_,
        QueuedMessage{std::make_unique<BMessage>(notice), watcher.handler_, watcher.preferred_},
        size_t(limit));
}
