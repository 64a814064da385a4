// A looper that stands in for the windows in the benchmarks: it counts the display lines it
// takes, from its line ring as a window takes the connection's lines, or as 'prnt' messages
// (posted ones, and lines too long for a slot or sent while the ring was full), and does
// nothing else with them.
#pragma once

#include <atomic>

#include <app/LineSender.h>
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
    void LineReceived(const BLine& line) override {
        if (line.fields->what == kMsgPrint)
            printed.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<long> printed{0};
};
