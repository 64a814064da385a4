/*
 * Resolves a looper or handler to a weak reference to the looper's port and sends through it, so a
 * messenger never keeps the port alive by itself. The sends all end in Deliver, which chooses
 * between waiting for room and forcing the message in. A send that wants a reply also ties a
 * ReplyChannel to its copy and sleeps in Wait until an answer or the deadline comes.
 */
#include <app/Messenger.h>

#include <chrono>

#include <app/Application.h>
#include <app/LineSender.h>
#include <app/Looper.h>

#include "LooperPort.h"
#include "ReplyChannel.h"

std::optional<BMessage> ReplyChannel::Wait(bigtime_t deadline) {
    std::unique_lock lock(mutex);
    while (!answer) {
        if (deadline == B_INFINITE_TIMEOUT) {
            answered.wait(lock);
            continue;
        }
        // The time left is worked out anew on each pass, so waking without an answer does not
        // stretch the wait: with a deadline of 900 and the clock at 650, it asks for 250 more
        // microseconds.
        bigtime_t left = deadline - system_time();
        if (left <= 0)
            break;
        answered.wait_for(lock, std::chrono::microseconds(left));
    }
    // An answer that came right at the deadline still counts. The flag is set under the mutex, so
    // Answer refuses whatever comes later.
    if (!answer)
        abandoned = true;
    return answer;
}

BMessenger::BMessenger(const char* signature, team_id /*team*/, status_t* result) {
    status_t status = B_BAD_VALUE;
    if (signature != nullptr && be_app != nullptr && be_app->HasSignature(signature)) {
        port_ = find_looper_port(be_app);
        preferred_ = false;
        handler_ = be_app;
        status = port_.expired() ? B_BAD_VALUE : B_OK;
    }
    if (result != nullptr)
        *result = status;
}

BMessenger::BMessenger(const BLooper* looper) {
    if (auto port = find_looper_port(looper)) {
        port_ = port;
        handler_ = port->looper;
    }
}

BMessenger::BMessenger(const BHandler* handler, const BLooper* looper, status_t* result) {
    status_t status = B_BAD_VALUE;
    if (handler != nullptr) {
        if (BLooper* owner = handler->Looper()) {
            if (looper == nullptr || looper == owner) {
                port_ = find_looper_port(owner);
                handler_ = const_cast<BHandler*>(handler);
                status = port_.expired() ? B_BAD_VALUE : B_OK;
            } else {
                status = B_MISMATCHED_VALUES;
            }
        } else {
            status = B_BAD_HANDLER;
        }
    } else if (looper != nullptr) {
        port_ = find_looper_port(looper);
        preferred_ = true;
        status = port_.expired() ? B_BAD_VALUE : B_OK;
    }
    if (result != nullptr)
        *result = status;
}

bool BMessenger::IsValid() const {
    auto port = port_.lock();
    // A runner can hold the port after its looper has quit, so a port that still exists may be
    // Gone.
    return port && !port->Gone();
}

BHandler* BMessenger::Target(BLooper** looper) const {
    auto port = port_.lock();
    bool alive = port && !port->Gone();
    if (looper != nullptr)
        *looper = alive ? port->looper : nullptr;
    // A null handler alone does not mean the looper has quit: a preferred target gives null too,
    // but with *looper set.
    return alive && !preferred_ ? handler_ : nullptr;
}

status_t BMessenger::SendMessage(uint32 what, BHandler* replyTo) const {
    BMessage message(what);
    return SendMessage(&message, replyTo);
}

status_t BMessenger::SendMessage(BMessage* message, BHandler* /*replyTo*/,
                                 bigtime_t timeout) const {
    if (message == nullptr)
        return B_BAD_VALUE;
    return Deliver(std::make_unique<BMessage>(*message), timeout);
}

status_t BMessenger::SendMessage(std::unique_ptr<BMessage> message, bigtime_t timeout) const {
    if (message == nullptr)
        return B_BAD_VALUE;
    return Deliver(std::move(message), timeout);
}

status_t BMessenger::SendMessage(BMessage* message, BMessage* reply, bigtime_t deliveryTimeout,
                                 bigtime_t replyTimeout) const {
    if (message == nullptr || reply == nullptr)
        return B_BAD_VALUE;
    auto port = port_.lock();
    if (!port || port->Gone())
        return B_BAD_PORT_ID;
    // A looper waiting for its own reply would wait forever.
    if (port->looper->Thread() == find_thread(nullptr))
        return B_BAD_VALUE;
    // Shared by this call and the message, so a late answer after a time-out still finds a live
    // channel, which refuses it.
    auto channel = std::make_shared<ReplyChannel>();
    auto copy = std::make_unique<BMessage>(*message);
    copy->reply_ = channel;
    status_t status = Deliver(std::move(copy), deliveryTimeout);
    if (status != B_OK)
        return status;
    BLineBatch::WakeNow();
    // The reply's time starts after delivery: with one second for each, the call may take about
    // two.
    bigtime_t deadline =
        replyTimeout == B_INFINITE_TIMEOUT ? B_INFINITE_TIMEOUT : system_time() + replyTimeout;
    std::optional<BMessage> answer = channel->Wait(deadline);
    if (!answer)
        return B_TIMED_OUT;
    *reply = *answer;
    // B_OK also covers the B_NO_REPLY of a message deleted unanswered, so the caller must look at
    // the reply itself.
    return B_OK;
}

status_t BMessenger::Deliver(std::unique_ptr<BMessage> copy, bigtime_t timeout) const {
    auto port = port_.lock();
    if (!port)
        return B_BAD_PORT_ID;
    // The target may need a lock this thread holds before it can empty its queue; waiting for room
    // could then block both forever.
    bool mayWait = looper_locks_held_by_caller() == 0;
    QueuedMessage item{std::move(copy), handler_, preferred_};
    return port->Push(std::move(item),
                      mayWait ? LooperPort::PushMode::WaitForRoom : LooperPort::PushMode::Force,
                      timeout);
}

bool BMessenger::NoticeWhenDrained(const BMessenger& watcher, uint32 notice, int32 limit) const {
    auto port = port_.lock();
    // The look without a lock comes first: a poster asks after each post, and the queue is
    // within the limit nearly always.
    if (!port || limit < 0 || !port->Holds(size_t(limit)) || watcher.port_.expired())
        return false;
    // The queue may have drained since the look above, so the port's own result is returned. The
    // notice is allocated only on this path.
    return port->NoticeWhenDrained(
        watcher.port_,
        QueuedMessage{std::make_unique<BMessage>(notice), watcher.handler_, watcher.preferred_},
        size_t(limit));
}

bool BMessenger::LockTarget() const {
    return LockTargetWithTimeout(B_INFINITE_TIMEOUT) == B_OK;
}

status_t BMessenger::LockTargetWithTimeout(bigtime_t timeout) const {
    auto port = port_.lock();
    if (!port)
        return B_BAD_VALUE;
    return port->Acquire(timeout);
}

bool BMessenger::operator==(const BMessenger& other) const {
    // Ports that have been freed both give null here, so two dead messengers are equal if handler
    // and preferred flag agree.
    return port_.lock() == other.port_.lock() && handler_ == other.handler_ &&
           preferred_ == other.preferred_;
}
