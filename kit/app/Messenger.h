// An address for messages: a looper, or a handler inside one. A messenger stays safe to use
// after its looper has quit; it then is no longer valid and delivers nothing.
#pragma once

#include <memory>

#include <app/Message.h>

class BHandler;
class BLooper;
struct LooperPort;

class BMessenger {
public:
    BMessenger() = default;
    // The application with this signature, in this process. Other applications are not
    // reachable: such a messenger is not valid.
    explicit BMessenger(const char* signature, team_id team = -1, status_t* result = nullptr);
    // The looper itself. It is found by its address and never followed, so a pointer to a
    // looper that has quit gives a messenger that is not valid.
    explicit BMessenger(const BLooper* looper);
    // A handler, which must be alive and attached to a looper; with only a looper (null
    // handler), messages go to the looper's preferred handler.
    explicit BMessenger(const BHandler* handler, const BLooper* looper, status_t* result = nullptr);

    bool IsValid() const;
    bool IsTargetLocal() const { return true; }
    // The target handler and its looper, or null when the looper has quit.
    BHandler* Target(BLooper** looper) const;

    // A message for a full queue waits for room only when the calling thread holds no looper
    // lock (see BLooper).
    status_t SendMessage(uint32 what, BHandler* replyTo = nullptr) const;
    status_t SendMessage(BMessage* message, BHandler* replyTo = nullptr,
                         bigtime_t timeout = B_INFINITE_TIMEOUT) const;
    // Sends the message itself rather than a copy of it.
    status_t SendMessage(std::unique_ptr<BMessage> message,
                         bigtime_t timeout = B_INFINITE_TIMEOUT) const;
    // Sends and waits for the reply, each wait bounded by its own time-out.
    status_t SendMessage(BMessage* message, BMessage* reply,
                         bigtime_t deliveryTimeout = B_INFINITE_TIMEOUT,
                         bigtime_t replyTimeout = B_INFINITE_TIMEOUT) const;

    // Flow control for a thread that posts without waiting (it holds a lock): true when the
    // target's queue holds more than `limit` messages, and then a message `notice` (no fields)
    // goes to `watcher` once the queue has drained to half the limit or the target has quit.
    // False, with nothing to come, when the queue is within the limit, the target has gone,
    // or the watcher is not valid.
    bool NoticeWhenDrained(const BMessenger& watcher, uint32 notice, int32 limit) const;

    bool LockTarget() const;
    status_t LockTargetWithTimeout(bigtime_t timeout) const;

    bool operator==(const BMessenger& other) const;

private:
    friend class BMessageRunner;
    friend class BLineSender;

    status_t Deliver(std::unique_ptr<BMessage> copy, bigtime_t timeout) const;

    std::weak_ptr<LooperPort> port_;
    BHandler* handler_ = nullptr;
    bool preferred_ = false;
};
