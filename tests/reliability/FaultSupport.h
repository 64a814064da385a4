// Small helpers of the fault tests: the process's memory, and waiting for a channel window
// of a connection to come or go.
#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <app/Messenger.h>
#include <interface/TextView.h>

#include "connection/KIRCConnection.h"
#include "ui/KOrvellView.h"
#include "ui/KOrvellWindow.h"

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

// A field of /proc/self/status in kilobytes ("VmRSS", "VmHWM"), 0 when it cannot be read.
inline long StatusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string name;
    long value = 0;
    while (status >> name) {
        if (name == field + ":" && status >> value)
            return value;
        status.ignore(1 << 16, '\n');
    }
    return 0;
}
inline long ResidentKilobytes() {
    return StatusKilobytes("VmRSS");
}
// The most the process has ever held.
inline long PeakResidentKilobytes() {
    return StatusKilobytes("VmHWM");
}

// The window whose slot has the target `name`, once there is one; null after the timeout.
inline KOrvellWindow* WaitForWindow(const KIRCConnection& connection, const std::string& name,
                                    std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        BWindow* window = nullptr;
        connection.SharedWindows()->Find(name, &window);
        // The connection's windows are chat windows.
        if (window != nullptr)
            return static_cast<KOrvellWindow*>(window);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    return nullptr;
}

// True once no slot has the target `name`.
inline bool WaitForNoWindow(const KIRCConnection& connection, const std::string& name,
                            std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        bool found = false;
        for (const std::string& target : connection.SharedWindows()->Targets())
            found = found || target == name;
        if (!found)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// What the output pane of a window holds, read with the window locked.
inline std::string OutputText(KOrvellWindow* window) {
    BMessenger messenger(window);
    if (!messenger.LockTarget())
        return {};
    std::string text;
    if (auto* output = dynamic_cast<BTextView*>(window->FindView(KOrvellView::kOutputName)))
        text = output->Text();
    window->Unlock();
    return text;
}
