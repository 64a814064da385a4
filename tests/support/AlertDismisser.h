// Presses Escape on every alert that comes up while it lives: a failed connect waits on one.
#pragma once

#include <atomic>
#include <thread>

class AlertDismisser {
public:
    AlertDismisser();
    ~AlertDismisser();
    AlertDismisser(const AlertDismisser&) = delete;
    AlertDismisser& operator=(const AlertDismisser&) = delete;

    int Dismissed() const { return dismissed_; }

private:
    void Dismiss();

    std::atomic<bool> stop_{false};
    std::atomic<int> dismissed_{0};
    std::thread thread_;
};
