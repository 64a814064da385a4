// Stand-in until the kit's timers land: same interface.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <app/Message.h>
#include <app/Messenger.h>

class BMessageRunner {
public:
    BMessageRunner(BMessenger target, const BMessage& message, bigtime_t interval, int32 count = 1);
    ~BMessageRunner();
    status_t InitCheck() const { return B_OK; }

private:
    struct State {
        std::mutex lock;
        std::condition_variable cancelled;
        bool stop = false;
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};
