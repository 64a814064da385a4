// A message loop: one thread, one queue, one lock.
//
// A new looper is locked by the thread that constructs it; Run starts its thread and releases
// that lock. Messages are handled one at a time, in posting order, with the lock held. Quit ends
// the loop and destroys the object on the looper's own thread; called from another thread, it
// lets the looper handle what was posted before it, then waits for the loop to end.
//
// Queue rule: when the queue is full, a poster that holds no looper lock waits for room
// (back-pressure); a poster that holds any looper lock, and a looper posting to itself, never
// waits, and its message goes in beyond the capacity.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include <app/Handler.h>
#include <app/LineSender.h>
#include <kernel/OS.h>

class BMessageFilter;
struct LooperPort;

class BLooper : public BHandler {
public:
    explicit BLooper(const char* name = nullptr, int32 priority = B_NORMAL_PRIORITY,
                     int32 portCapacity = B_LOOPER_PORT_DEFAULT_CAPACITY);
    ~BLooper() override;

    // Posting copies the message; the caller keeps its own. A message for a looper that has
    // quit is dropped and B_BAD_PORT_ID returned.
    status_t PostMessage(uint32 what);
    status_t PostMessage(BMessage* message);
    // With a null handler the message goes to the preferred handler at dispatch time.
    status_t PostMessage(uint32 what, BHandler* handler, BHandler* replyTo = nullptr);
    status_t PostMessage(BMessage* message, BHandler* handler, BHandler* replyTo = nullptr);

    // Handles B_QUIT_REQUESTED aimed at the looper (QuitRequested, then Quit); every other
    // message goes to the handler's MessageReceived.
    virtual void DispatchMessage(BMessage* message, BHandler* handler);
    void MessageReceived(BMessage* message) override;
    virtual bool QuitRequested();
    virtual void Quit();
    // When no thread can be started, returns the failure: the looper then takes no messages
    // and stays locked by the caller, whose Quit destroys it there and then.
    virtual thread_id Run();

    // The message being handled, or null outside a handler.
    BMessage* CurrentMessage() const { return currentMessage_; }

    // The lock is re-entrant. Locking a looper that has quit fails.
    bool Lock();
    void Unlock();
    status_t LockWithTimeout(bigtime_t timeout);
    bool IsLocked() const;
    thread_id LockingThread() const;
    int32 CountLocks() const;

    // Where a call was made, filled in at the call site, for the message of AssertLocked.
    struct CallSite {
        constexpr CallSite(const char* function = __builtin_FUNCTION(),
                           const char* file = __builtin_FILE(), int line = __builtin_LINE())
            : function(function), file(file), line(line) {}
        const char* function;
        const char* file;
        int line;
    };
    // Opens every call that needs the lock: where ORVELLAN_ASSERT_LOCKS is defined (Debug and
    // sanitized builds), a thread that does not hold the lock aborts there with a message that
    // names the call. Elsewhere it does nothing.
    void AssertLocked(CallSite call = {}) const;

    thread_id Thread() const { return thread_; }
    bool IsRunning() const { return thread_ >= 0; }
    int32 PortCapacity() const;
    int32 CountQueuedMessages() const;

    void AddHandler(BHandler* handler);
    bool RemoveHandler(BHandler* handler);
    int32 CountHandlers() const { return int32(handlers_.size()); }
    BHandler* HandlerAt(int32 index) const;
    bool HasHandler(const BHandler* handler) const;
    BHandler* PreferredHandler() const { return preferred_; }
    void SetPreferredHandler(BHandler* handler) { preferred_ = handler; }

    // Filters applied to every message of this looper, before the target's own. The looper
    // owns what it is given; RemoveCommonFilter hands ownership back.
    void AddCommonFilter(BMessageFilter* filter);
    bool RemoveCommonFilter(BMessageFilter* filter);
    const std::vector<std::unique_ptr<BMessageFilter>>& CommonFilterList() const {
        return commonFilters_;
    }

    static BLooper* LooperForThread(thread_id thread);

protected:
    // Where a message posted with a null handler goes; a window answers its focus view.
    virtual BHandler* ResolvePreferredHandler();
    // Runs on the looper's thread after its loop has ended, with the lock held. The default
    // deletes the looper; the application object, owned by main, stays.
    virtual void LoopEnded();
    // Runs on the looper's thread before its first message.
    virtual void LoopStarted() {}
    // A line sent with a BLineSender, with the lock held, in its turn among the messages. The
    // default makes it the message it stands for and handles that as a posted message (filters,
    // then MessageReceived); a looper that takes lines itself overrides this and skips the
    // message. CurrentMessage is null meanwhile.
    virtual void LineReceived(const BLine& line);

private:
    friend class BMessenger;
    friend class BApplication;

    static int32 LoopEntry(void* looper);
    void Loop();
    bool HandleOne(std::unique_ptr<BMessage> message, BHandler* target, bool preferred);
    status_t Post(BMessage* message, BHandler* handler, bool preferred, bigtime_t timeout);

    std::shared_ptr<LooperPort> port_;
    std::atomic<thread_id> thread_{-1};
    int32 priority_;
    bool quitting_ = false;
    BMessage* currentMessage_ = nullptr;
    BHandler* preferred_ = nullptr;
    std::vector<BHandler*> handlers_;
    std::vector<std::unique_ptr<BMessageFilter>> commonFilters_;
};
