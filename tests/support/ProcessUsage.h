// What this process uses: processor time, memory (and whether a sanitizer makes its figures
// meaningless), threads and sockets.
#pragma once

#include <chrono>
#include <cstdint>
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

// The reader threads of connections that are still there (the kernel's thread names).
int ReaderThreadCount();
// Whether every reader thread is gone, waiting a moment for it: a thread that has been joined
// can still be listed by the kernel until it has fully exited.
bool NoReaderThreadLeft();
// This process's descriptor of a TCP socket whose far end is 127.0.0.1:port: the client's end
// of a link to a listener of this process; -1 when there is none.
int ClientSocketTo(uint16_t port);
// This process's TCP sockets, connected or not.
int TcpSocketCount();
