// The least that handing a line to another thread costs, in any design: a heap copy of the line
// pushed through a locked queue to a thread that takes whatever is there and frees it. Nothing
// of the program's own is in it; the benchmarks measure their posts against it.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class LineHandOver {
public:
    LineHandOver() : taker_([this] { Take(); }) {}
    ~LineHandOver() {
        done_ = true;
        taker_.join();
    }
    LineHandOver(const LineHandOver&) = delete;
    LineHandOver& operator=(const LineHandOver&) = delete;

    void Hand(const std::string& line) {
        auto copy = std::make_unique<std::string>(line);
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(copy));
        pending_.store(queue_.size(), std::memory_order_release);
    }

private:
    void Take() {
        std::deque<std::unique_ptr<std::string>> taken;
        while (!done_.load(std::memory_order_relaxed)) {
            // The lock is taken only when there is something to take.
            if (pending_.load(std::memory_order_acquire) == 0) {
                __builtin_ia32_pause();
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                taken.swap(queue_);
                pending_.store(0, std::memory_order_relaxed);
            }
            for (auto& line : taken)
                benchmark::DoNotOptimize(line->data());
            taken.clear();
        }
    }

    std::mutex mutex_;
    std::deque<std::unique_ptr<std::string>> queue_;
    std::atomic<size_t> pending_{0};
    std::atomic<bool> done_{false};
    // Last: it starts once the rest is there.
    std::thread taker_;
};
