#include <app/LineSender.h>

#include <algorithm>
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
    std::vector<std::shared_ptr<LooperPort>> ports;
};
thread_local HeldWakes tHeld;

void WakeLater(const std::shared_ptr<LooperPort>& port) {
    if (std::find(tHeld.ports.begin(), tHeld.ports.end(), port) == tHeld.ports.end())
        tHeld.ports.push_back(port);
}

} // namespace

BLineBatch::BLineBatch() {
    ++tHeld.open;
}

BLineBatch::~BLineBatch() {
    if (--tHeld.open == 0)
        WakeNow();
}

void BLineBatch::WakeNow() {
    if (tHeld.ports.empty())
        return;
    std::vector<std::shared_ptr<LooperPort>> ports;
    ports.swap(tHeld.ports);
    for (const std::shared_ptr<LooperPort>& port : ports)
        port->WakeForLine();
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
    const uint64_t next = ring.written.load(std::memory_order_relaxed);
    if (next - ring.seenRead == LineRing::kSlots) {
        ring.seenRead = ring.read.load(std::memory_order_acquire);
        if (next - ring.seenRead == LineRing::kSlots)
            return SendAsMessage(BLine{fields_, tag, text, value});
    }
    LineRing::Slot& slot = ring.slots[next % LineRing::kSlots];
    slot.fields = fields_;
    slot.value = value;
    slot.tagSize = uint16_t(tag.size());
    slot.textSize = uint16_t(text.size());
    std::memcpy(slot.bytes, tag.data(), tag.size());
    std::memcpy(slot.bytes + tag.size(), text.data(), text.size());
    // Sequentially consistent with the loop's flag (LooperPort::loopAsleep): a loop that set it
    // before this store sees the line or is seen asleep here.
    ring.written.store(next + 1, std::memory_order_seq_cst);
    if (port_->loopAsleep.load(std::memory_order_seq_cst)) {
        if (tHeld.open > 0)
            WakeLater(port_);
        else
            port_->WakeForLine();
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
