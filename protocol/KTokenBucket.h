// A token bucket: a burst of up to `capacity` takes at once, then one more per refill interval.
// Not locked; used on one thread.
#pragma once

#include <support/SupportDefs.h>

class KTokenBucket {
public:
    // Starts full.
    KTokenBucket(int32 capacity, bigtime_t refillInterval);

    // Takes a token at time `now` (microseconds, never going back); false when none is left.
    bool Take(bigtime_t now);

private:
    void Refill(bigtime_t now);

    const int32 capacity_;
    const bigtime_t refillInterval_;
    int32 tokens_;
    bigtime_t refilled_ = 0; // when the tokens were last counted up
    bool started_ = false;
};
