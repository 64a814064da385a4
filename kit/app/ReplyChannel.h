// Where the answer to a message sent with a reply goes. Private to the application kit.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include <app/Message.h>

struct ReplyChannel {
    // Gives the answer once; later answers, and answers after the sender gave up, are
    // refused. A real reply wins over the B_NO_REPLY of a message that is being destroyed.
    bool Answer(const BMessage& reply, bool real) {
        std::lock_guard lock(mutex);
        if (answer || abandoned)
            return false;
        answer = reply;
        answeredForReal = real;
        answered.notify_all();
        return true;
    }

    // Waits until the answer comes or the deadline passes (a system_time() value).
    std::optional<BMessage> Wait(bigtime_t deadline);

    bool IsWaiting() {
        std::lock_guard lock(mutex);
        return !answer && !abandoned;
    }

    std::mutex mutex;
    std::condition_variable answered;
    std::optional<BMessage> answer;
    bool answeredForReal = false;
    bool abandoned = false;
};
