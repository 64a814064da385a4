// Timed messages: a copy of a message sent to a target after an interval, then every interval,
// a given number of times.
//
// The timers belong to the target's loop: a looper waiting for its next message sleeps until a
// message comes or its first timed message is due, and nothing else wakes on a period. A timed
// message goes into the queue when it is due, behind what is already there and beyond the
// queue's capacity, as a forced post does: it never waits for room (see BLooper's queue rule).
// Each runner's messages arrive in order. Periods that pass while the looper is busy elsewhere
// are not made up for: a late looper gets the next message, not a burst of them.
//
// A runner whose target has quit sends nothing and holds no timer. A runner may be made, changed
// and destroyed on any thread, the target's own included (also while it handles the runner's
// message), and never waits for the target's lock.
#pragma once

#include <memory>

#include <app/Message.h>
#include <app/Messenger.h>

struct LooperPort;
struct TimerRecord;

class BMessageRunner {
public:
    // Sends a copy of `message` to `target` after `interval`, then every `interval`, `count`
    // times in all (-1: until the runner is destroyed). Replies, if any, go nowhere. An
    // interval below zero, or of zero for more than one message, and a count of zero or below
    // -1, are refused (B_BAD_VALUE); a target that is not there gives B_BAD_PORT_ID.
    BMessageRunner(BMessenger target, const BMessage& message, bigtime_t interval, int32 count = 1);
    BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval, int32 count = 1);
    // Nothing more is sent once it returns; a message sent before stays in the queue.
    ~BMessageRunner();

    BMessageRunner(const BMessageRunner&) = delete;
    BMessageRunner& operator=(const BMessageRunner&) = delete;

    status_t InitCheck() const { return status_; }
    // The next message comes `interval` from now, and the others that far apart.
    status_t SetInterval(bigtime_t interval);
    // `count` more messages (-1: without end), the next when it was due; 0 stops the runner. A
    // runner that had sent all its messages starts again, its next message an interval from now.
    status_t SetCount(int32 count);
    // The interval and how many messages are still to come (-1: without end).
    status_t GetInfo(bigtime_t* interval, int32* count) const;

    // Fire and forget: one runner that goes by itself after its last message (count must be at
    // least one), or when its target quits.
    static status_t StartSending(BMessenger target, const BMessage* message, bigtime_t interval,
                                 int32 count);

private:
    static status_t Check(const BMessenger& target, const BMessage* message, bigtime_t interval,
                          int32 count);
    static std::shared_ptr<TimerRecord> Start(const BMessenger& target, const BMessage& message,
                                              bigtime_t interval, int32 count,
                                              std::shared_ptr<LooperPort>* port, status_t* status);

    // The port is held, not only addressed, so that its lock guards the record after the
    // target has quit as well; a quit looper's port is closed and costs its memory only.
    std::shared_ptr<LooperPort> port_;
    std::shared_ptr<TimerRecord> record_;
    status_t status_ = B_NO_INIT;
};
