/*
 * Collects the lines reported by the windows' print observer in one list under a lock, and wakes
 * the waiting tests at each addition. The observer captures this, so the destructor takes it away.
 */
#include "tests/support/PrintLog.h"

#include "ui/KOrvellWindow.h"

PrintLog::PrintLog() {
    KOrvellWindow::SetPrintObserver(
        [this](KOrvellWindow* window, const std::string& code, const std::string& text) {
            Add({window, window->Target(), code, text});
        });
}

PrintLog::~PrintLog() {
    KOrvellWindow::SetPrintObserver(nullptr);
}

void PrintLog::Add(PrintedLine line) {
    std::lock_guard lock(lock_);
    lines_.push_back(std::move(line));
    added_.notify_all();
}

std::vector<PrintedLine> PrintLog::Lines() const {
    std::lock_guard lock(lock_);
    return lines_;
}

bool PrintLog::WaitFor(const std::function<bool(const PrintedLine&)>& wanted,
                       std::chrono::milliseconds timeout) const {
    std::unique_lock lock(lock_);
    // Lines already there count, since the condition is checked before the first sleep. `wanted`
    // runs with lock_ held, so it must not call back into this log.
    return added_.wait_for(lock, timeout, [&] {
        for (const PrintedLine& line : lines_) {
            if (wanted(line))
                return true;
        }
        return false;
    });
}

bool PrintLog::WaitForCount(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(lock_);
    return added_.wait_for(lock, timeout, [&] { return lines_.size() >= count; });
}
