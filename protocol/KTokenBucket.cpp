/*
 * Take first credits the whole intervals that have passed, then spends a token if one is there.
 */
#include "protocol/KTokenBucket.h"

#include <algorithm>

KTokenBucket::KTokenBucket(int32 capacity, bigtime_t refillInterval)
    : capacity_(capacity), refillInterval_(std::max<bigtime_t>(refillInterval, 1)),
      tokens_(capacity) {}

bool KTokenBucket::Take(bigtime_t now) {
    Refill(now);
    if (tokens_ == 0)
        return false;
    --tokens_;
    return true;
}

void KTokenBucket::Refill(bigtime_t now) {
    if (!started_ || tokens_ == capacity_) {
        // A full bucket gains nothing by waiting: the interval counts from its first take.
        started_ = true;
        refilled_ = now;
        return;
    }
    const bigtime_t intervals = (now - refilled_) / refillInterval_;
    if (intervals <= 0)
        return;
    tokens_ = int32(std::min<bigtime_t>(capacity_, tokens_ + intervals));
    // Advances by whole intervals only, keeping the remainder: with interval 10, a call at 25
    // credits 2 and moves 0 to 20.
    refilled_ += intervals * refillInterval_;
}
