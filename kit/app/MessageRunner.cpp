#include <app/MessageRunner.h>

#include <chrono>

BMessageRunner::BMessageRunner(BMessenger target, const BMessage& message, bigtime_t interval,
                               int32 count)
    : state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_, target, message, interval, count] {
        for (int32 sent = 0; count < 0 || sent < count; ++sent) {
            std::unique_lock lock(state->lock);
            if (state->cancelled.wait_for(lock, std::chrono::microseconds(interval),
                                          [&] { return state->stop; }))
                return;
            BMessage copy(message);
            target.SendMessage(&copy);
        }
    });
}

BMessageRunner::~BMessageRunner() {
    {
        std::lock_guard lock(state_->lock);
        state_->stop = true;
    }
    state_->cancelled.notify_all();
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();
    else
        thread_.join();
}
