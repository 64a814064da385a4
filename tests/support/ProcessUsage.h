// What this process uses: processor time, memory, and whether a sanitizer makes the memory
// figures meaningless.
#pragma once

#include <chrono>
#include <string>

// Sanitizers keep freed memory in quarantine and shadow it: the process's size says nothing
// about the program's under them.
#if defined(__has_feature)
#define ORVELLAN_HAS_FEATURE(x) __has_feature(x)
#else
#define ORVELLAN_HAS_FEATURE(x) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) ||                               \
    ORVELLAN_HAS_FEATURE(address_sanitizer) || ORVELLAN_HAS_FEATURE(thread_sanitizer)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif

// CPU time this process has used, all threads together.
std::chrono::microseconds ProcessCpuTime();

// A field of /proc/self/status in kilobytes ("VmRSS", "VmHWM"), 0 when it cannot be read.
long StatusKilobytes(const std::string& field);
long ResidentKilobytes();
// The most the process has ever held.
long PeakResidentKilobytes();
