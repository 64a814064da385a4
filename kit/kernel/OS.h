// Threads and time.
#pragma once

#include <support/SupportDefs.h>

using thread_func = int32 (*)(void*);

enum {
    B_LOW_PRIORITY = 5,
    B_NORMAL_PRIORITY = 10,
    B_DISPLAY_PRIORITY = 15,
    B_URGENT_DISPLAY_PRIORITY = 20,
    B_REAL_TIME_DISPLAY_PRIORITY = 100,
};

constexpr int B_OS_NAME_LENGTH = 32;

// A spawned thread waits until resume_thread starts it. Priorities are accepted and ignored:
// every thread runs at the desktop's normal priority.
thread_id spawn_thread(thread_func func, const char* name, int32 priority, void* data);
status_t resume_thread(thread_id thread);
// Waits until the thread has returned and gives its result. A thread that has already ended
// and been waited for, or that never existed, gives B_BAD_THREAD_ID.
status_t wait_for_thread(thread_id thread, status_t* exitValue);
// The id of the calling thread when name is null; otherwise the thread spawned under that
// name, or B_NAME_NOT_FOUND.
thread_id find_thread(const char* name);
// Sleeps for the given number of microseconds.
status_t snooze(bigtime_t microseconds);
// Microseconds on a monotonic clock.
bigtime_t system_time();
