#include <gtest/gtest.h>

#include "protocol/KTokenBucket.h"

TEST(KTokenBucket, ABurstUpToTheCapacityThenOneTakePerIntervalNeverMoreThanTheCapacity) {
    constexpr bigtime_t kInterval = 2000000;
    KTokenBucket bucket(3, kInterval);
    const bigtime_t start = 5000000;
    struct Step {
        bigtime_t at; // after start
        bool taken;
    } steps[] = {
        {0, true},
        {0, true},
        {10, true},
        {20, false}, // the burst is spent
        {kInterval - 1, false},
        {kInterval, true}, // one interval after the first take
        {kInterval + 1, false},
        {3 * kInterval + 5, true}, // two more intervals: two more takes
        {3 * kInterval + 6, true},
        {3 * kInterval + 7, false},
        {100 * kInterval, true}, // a long pause fills the bucket, no more
        {100 * kInterval, true},
        {100 * kInterval, true},
        {100 * kInterval, false},
    };
    for (const Step& step : steps)
        EXPECT_EQ(bucket.Take(start + step.at), step.taken) << "at +" << step.at;
}
