// A looper that stands in for the windows in the benchmarks: it counts the display lines it is
// sent and does nothing else with them.
#pragma once

#include <atomic>

#include <app/Looper.h>
#include <app/Message.h>

#include "connection/MessageCodes.h"

class CountingLooper : public BLooper {
public:
    CountingLooper() : BLooper("counting window") {}
    void MessageReceived(BMessage* message) override {
        if (message->what == kMsgPrint)
            printed.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<long> printed{0};
};
