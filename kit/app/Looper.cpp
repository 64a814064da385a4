#include <app/Looper.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <app/MessageFilter.h>

#include "LooperPort.h"

BLooper::BLooper(const char* name, int32 priority, int32 portCapacity)
    : BHandler(name),
      port_(std::make_shared<LooperPort>(this, size_t(std::max<int32>(portCapacity, 1)))),
      priority_(priority) {
    looper_ = this;
    register_looper_port(this, port_);
    // A new looper belongs to the thread that made it until Run hands it to its own thread.
    port_->Acquire(B_INFINITE_TIMEOUT);
}

BLooper::~BLooper() {
    port_->MarkGone();
    port_->Close();
    unregister_looper_port(this);
    for (BHandler* handler : handlers_)
        handler->looper_ = nullptr;
    for (auto& filter : commonFilters_)
        filter->looper_ = nullptr;
}

status_t BLooper::PostMessage(uint32 what) {
    BMessage message(what);
    return Post(&message, this, false, B_INFINITE_TIMEOUT);
}

status_t BLooper::PostMessage(BMessage* message) {
    return Post(message, this, false, B_INFINITE_TIMEOUT);
}

status_t BLooper::PostMessage(uint32 what, BHandler* handler, BHandler* replyTo) {
    BMessage message(what);
    return PostMessage(&message, handler, replyTo);
}

status_t BLooper::PostMessage(BMessage* message, BHandler* handler, BHandler* /*replyTo*/) {
    if (handler != nullptr && handler != this && handler->Looper() != this)
        return B_MISMATCHED_VALUES;
    return Post(message, handler, handler == nullptr, B_INFINITE_TIMEOUT);
}

status_t BLooper::Post(BMessage* message, BHandler* handler, bool preferred, bigtime_t timeout) {
    if (message == nullptr)
        return B_BAD_VALUE;
    bool mayWait = looper_locks_held_by_caller() == 0 && find_thread(nullptr) != thread_;
    QueuedMessage item{std::make_unique<BMessage>(*message), handler, preferred};
    return port_->Push(std::move(item),
                       mayWait ? LooperPort::PushMode::WaitForRoom : LooperPort::PushMode::Force,
                       timeout);
}

void BLooper::DispatchMessage(BMessage* message, BHandler* handler) {
    if (message->what == B_QUIT_REQUESTED && handler == this) {
        if (QuitRequested())
            Quit();
        return;
    }
    handler->MessageReceived(message);
}

void BLooper::MessageReceived(BMessage* message) { BHandler::MessageReceived(message); }

bool BLooper::QuitRequested() { return true; }

thread_id BLooper::Run() {
    AssertLocked();
    if (thread_ >= 0)
        return B_BAD_VALUE;
    thread_id thread = spawn_thread(LoopEntry, Name(), priority_, this);
    if (thread < 0)
        return thread;
    thread_ = thread;
    register_looper_thread(thread, this);
    status_t started = resume_thread(thread);
    if (started != B_OK) {
        // No loop will ever run: the looper takes no messages, as one that has quit, and stays
        // with the caller, whose Quit destroys it at once.
        thread_ = -1;
        port_->Close();
        return started;
    }
    if (port_->HeldByCaller())
        port_->Release();
    return thread;
}

void BLooper::Quit() {
    std::shared_ptr<LooperPort> port = port_;
    if (thread_ < 0) {
        // Never run: there is no loop to end, so the object goes here and now.
        if (!port->HeldByCaller() && port->Acquire(B_INFINITE_TIMEOUT) != B_OK)
            return;
        port->Close();
        LoopEnded();
        port->ReleaseAll();
        return;
    }
    if (find_thread(nullptr) == thread_) {
        // Inside one of our own handlers: the loop ends when the handler returns.
        quitting_ = true;
        return;
    }
    if (!port->HeldByCaller() && port->Acquire(B_INFINITE_TIMEOUT) != B_OK)
        return;
    // The loop ends at this mark, after the messages posted before it: nothing already sent
    // to the looper is lost.
    port->Push(QueuedMessage{}, LooperPort::PushMode::Force, B_INFINITE_TIMEOUT);
    port->ReleaseAll();
    port->WaitUntilEnded();
}

int32 BLooper::LoopEntry(void* looper) {
    static_cast<BLooper*>(looper)->Loop();
    return 0;
}

void BLooper::Loop() {
    // The port outlives the object, which may be destroyed before this function returns.
    std::shared_ptr<LooperPort> port = port_;
    port->Acquire(B_INFINITE_TIMEOUT);
    LoopStarted();
    bool ended = quitting_;
    port->Release();
    // The lock is let go between messages only when another thread wants it or the batch in
    // hand is done: the loop never sleeps with it, and a thread that waits for it gets it
    // before the next message.
    bool locked = false;
    bool gaveWay = false;
    // Open while the lock is held: the loopers this one sends lines to are woken once a batch.
    std::optional<BLineBatch> lineBatch;
    while (!ended) {
        QueuedMessage item;
        const LooperPort::Taken taken = port->Pop(&item);
        if (taken == LooperPort::Taken::kEnd) {
            if (!locked)
                port->Acquire(B_INFINITE_TIMEOUT);
            break;
        }
        if (!locked) {
            if (gaveWay)
                port->AcquireAfterOthers();
            else
                port->Acquire(B_INFINITE_TIMEOUT);
            locked = true;
            lineBatch.emplace();
        }
        if (quitting_)
            break;
        if (taken == LooperPort::Taken::kLine) {
            LineReceived(port->NextLine().Line());
            port->LineTaken();
        } else if (!item.message) {
            break;
        } else {
            HandleOne(std::move(item.message), item.target, item.preferred);
        }
        ended = quitting_;
        gaveWay = port->LockWanted();
        if (!ended && (gaveWay || !port->HasBatch())) {
            lineBatch.reset();
            port->Release();
            locked = false;
        }
    }
    lineBatch.reset();
    // Here the lock is held once.
    port->Close();
    LoopEnded();
    port->Release();
    port->MarkEnded();
}

void BLooper::LoopEnded() { delete this; }

void BLooper::LineReceived(const BLine& line) {
    HandleOne(std::make_unique<BMessage>(line.fields->MessageOf(line)), this, false);
}

BHandler* BLooper::ResolvePreferredHandler() {
    return preferred_ != nullptr ? preferred_ : this;
}

namespace {

// Runs the filters of one list; false when one of them skips the message.
bool RunFilters(const std::vector<std::unique_ptr<BMessageFilter>>& list, BMessage* message,
                BHandler** target) {
    std::vector<BMessageFilter*> filters;
    filters.reserve(list.size());
    for (auto& filter : list)
        filters.push_back(filter.get());
    for (BMessageFilter* filter : filters) {
        if (!filter->Matches(message))
            continue;
        if (filter->Filter(message, target) == B_SKIP_MESSAGE || *target == nullptr)
            return false;
    }
    return true;
}

}  // namespace

bool BLooper::HandleOne(std::unique_ptr<BMessage> message, BHandler* target, bool preferred) {
    if (preferred)
        target = ResolvePreferredHandler();
    if (target == nullptr)
        target = this;
    // A handler that left the looper after the message was posted gets nothing.
    if (target != this && !HasHandler(target))
        return false;
    currentMessage_ = message.get();
    bool dispatch = RunFilters(commonFilters_, message.get(), &target);
    if (dispatch && target != this && !HasHandler(target))
        dispatch = false;
    if (dispatch)
        dispatch = RunFilters(target->FilterList(), message.get(), &target);
    if (dispatch && (target == this || HasHandler(target)))
        DispatchMessage(message.get(), target);
    currentMessage_ = nullptr;
    return dispatch;
}

bool BLooper::Lock() { return port_->Acquire(B_INFINITE_TIMEOUT) == B_OK; }

void BLooper::Unlock() { port_->Release(); }

status_t BLooper::LockWithTimeout(bigtime_t timeout) { return port_->Acquire(timeout); }

bool BLooper::IsLocked() const { return port_->HeldByCaller(); }

thread_id BLooper::LockingThread() const { return port_->Holder(); }

int32 BLooper::CountLocks() const { return port_->LockCount(); }

#ifdef ORVELLAN_ASSERT_LOCKS
// The sanitizers' runtime, when the build has one, prints the stack of the wrong call.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

void BLooper::AssertLocked(CallSite call) const {
    if (port_->HeldByCaller())
        return;
    std::fprintf(stderr,
                 "%s:%d: %s needs the lock of looper \"%s\", which thread %d does not hold "
                 "(held by thread %d)\n",
                 call.file, call.line, call.function, Name(), int(find_thread(nullptr)),
                 int(port_->Holder()));
    if (__sanitizer_print_stack_trace != nullptr)
        __sanitizer_print_stack_trace();
    std::abort();
}
#else
void BLooper::AssertLocked(CallSite) const {}
#endif

int32 BLooper::PortCapacity() const { return int32(port_->capacity); }

int32 BLooper::CountQueuedMessages() const { return int32(port_->Count()); }

void BLooper::AddHandler(BHandler* handler) {
    AssertLocked();
    if (handler == nullptr || handler == this || HasHandler(handler))
        return;
    if (handler->looper_ != nullptr && handler->looper_ != this)
        handler->looper_->RemoveHandler(handler);
    handler->looper_ = this;
    for (auto& filter : handler->filters_)
        filter->looper_ = this;
    handlers_.push_back(handler);
}

bool BLooper::RemoveHandler(BHandler* handler) {
    AssertLocked();
    auto it = std::find(handlers_.begin(), handlers_.end(), handler);
    if (it == handlers_.end())
        return false;
    handlers_.erase(it);
    handler->looper_ = nullptr;
    if (preferred_ == handler)
        preferred_ = nullptr;
    return true;
}

BHandler* BLooper::HandlerAt(int32 index) const {
    AssertLocked();
    if (index < 0 || size_t(index) >= handlers_.size())
        return nullptr;
    return handlers_[index];
}

bool BLooper::HasHandler(const BHandler* handler) const {
    return std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end();
}

void BLooper::AddCommonFilter(BMessageFilter* filter) {
    AssertLocked();
    if (filter == nullptr)
        return;
    filter->looper_ = this;
    commonFilters_.emplace_back(filter);
}

bool BLooper::RemoveCommonFilter(BMessageFilter* filter) {
    AssertLocked();
    auto it = std::find_if(commonFilters_.begin(), commonFilters_.end(),
                           [&](const auto& owned) { return owned.get() == filter; });
    if (it == commonFilters_.end())
        return false;
    it->release();
    commonFilters_.erase(it);
    filter->looper_ = nullptr;
    return true;
}

BLooper* BLooper::LooperForThread(thread_id thread) { return find_looper_for_thread(thread); }
