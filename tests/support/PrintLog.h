// Every display line that any chat window handles, in order, seen through the windows' print
// observer while the log lives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class KOrvellWindow;

struct PrintedLine {
    KOrvellWindow* window;
    std::string target; // the window's target when it handled the line
    std::string code;
    std::string text;
};

class PrintLog {
public:
    PrintLog();
    ~PrintLog();
    PrintLog(const PrintLog&) = delete;
    PrintLog& operator=(const PrintLog&) = delete;

    std::vector<PrintedLine> Lines() const;
    // Waits until some line makes `wanted` true; false after the timeout.
    bool WaitFor(const std::function<bool(const PrintedLine&)>& wanted,
                 std::chrono::milliseconds timeout) const;
    // Waits until at least `count` lines have been handled.
    bool WaitForCount(size_t count, std::chrono::milliseconds timeout) const;

private:
    void Add(PrintedLine line);

    mutable std::mutex lock_;
    mutable std::condition_variable added_;
    std::vector<PrintedLine> lines_;
};
