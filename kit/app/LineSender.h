// Lines for a looper without a message each: a short tag, a text and a number copied into the
// next slot of a ring of fixed slots that the looper's loop reads in turn. No allocation, no
// field map, and no wake-up for a loop that is awake anyway. Lines keep their order with every
// message posted to the looper: a message goes after the lines sent before it was posted and
// before the lines sent after, whichever thread posted it.
//
// A line that does not fit a slot, or finds the ring full, goes as a message (see BLineFields)
// beyond the queue's capacity, in its turn: nothing waits and nothing is lost.
//
// The looper takes each line in LineReceived; by default it is made the message it stands for
// and handled as a posted message would be. Several senders may share a looper's ring, but they
// must never send at the same moment: one thread, or threads that take turns under one lock.
#pragma once

#include <memory>
#include <string_view>

#include <app/AppDefs.h>

class BLooper;
class BMessage;
class BMessenger;
struct LineRing;
struct LooperPort;

struct BLineFields;

// A line as the looper takes it; the views point into the ring and last until LineReceived
// returns.
struct BLine {
    const BLineFields* fields = nullptr;
    std::string_view tag;
    std::string_view text;
    int32 value = 0;
};

// The message a line stands for: `what`, the tag and the text as string fields, and the value
// as a field of `valueType` (B_INT8_TYPE, B_INT16_TYPE or B_INT32_TYPE) unless it is `noValue`.
// Static storage: slots point at it.
struct BLineFields {
    uint32 what;
    const char* tag;
    const char* text;
    const char* value;
    int32 noValue;
    type_code valueType = B_INT32_TYPE;

    BMessage MessageOf(const BLine& line) const;
};

class BLineSender {
public:
    // The largest tag and text that fit a slot together; longer ones go as messages.
    static constexpr size_t kSlotBytes = 240;
    // 64 KiB a looper: lines in flight to a window that keeps up, a batch of the connection's
    // (its queue's hundred server lines, a display line and a member change each) included.
    static constexpr size_t kSlots = 256;

    BLineSender() = default;
    // The looper's ring, made at its first sender. Not valid when the looper has quit.
    BLineSender(const BLooper* looper, const BLineFields* fields);

    bool IsValid() const;
    // B_BAD_PORT_ID once the looper's loop has ended (the line is dropped), B_NO_INIT for a
    // sender made empty.
    status_t Send(std::string_view tag, std::string_view text, int32 value) const;

    // BMessenger::NoticeWhenDrained for the lines and messages together. It looks at the
    // looper's side only every few lines, or after a line that went as a message: the queue may
    // be that many lines deeper before it answers true.
    bool NoticeWhenDrained(const BMessenger& watcher, uint32 notice, int32 limit) const;
    static constexpr uint32 kLinesBetweenLooks = 32;

    const BLineFields* Fields() const { return fields_; }
    // Whether the two reach the same looper.
    bool SameTarget(const BLineSender& other) const { return port_ == other.port_; }

private:
    status_t SendAsMessage(const BLine& line) const;

    std::shared_ptr<LooperPort> port_;
    LineRing* ring_ = nullptr; // owned by the port
    const BLineFields* fields_ = nullptr;
};

// One wake-up per batch: while a batch is open on a thread, a looper that sleeps while lines
// come for it is woken once, when the batch closes, rather than at its first line. A looper's
// loop opens one for the messages it handles between two releases of its lock; another thread
// may open one for a run of sends. Before the thread can wait for anything the kit knows of (a
// looper's lock, room in a queue, a reply, a loop's end) the loopers are woken; before any
// other wait (an alert's answer, say) its caller calls WakeNow.
class BLineBatch {
public:
    BLineBatch();
    ~BLineBatch();
    BLineBatch(const BLineBatch&) = delete;
    BLineBatch& operator=(const BLineBatch&) = delete;

    // Wakes the loopers whose wake-ups the calling thread holds back.
    static void WakeNow();
};
