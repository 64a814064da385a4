/*
 * Hands work on Qt's fonts to a single thread and makes the caller wait for it. Run queues the
 * address of the caller's task under one mutex, and Loop takes tasks in order and marks each done.
 * The thread starts with the first call that needs it; if it cannot be started, callers do the
 * work themselves, one at a time.
 */
#include "FontThread.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

thread_local bool tOnFontThread = false;

struct Task {
    const std::function<void()>* work;
    bool done = false;
};

class Worker {
public:
    void Run(const std::function<void()>& work) {
        if (tOnFontThread) {
            work();
            return;
        }
        std::unique_lock lock(mutex_);
        if (!Started()) {
            lock.unlock();
            RunHere(work);
            return;
        }
        // The task lives in this stack frame and the queue holds only its address, so this call
        // must not return before done is set.
        Task task{&work};
        queue_.push_back(&task);
        wake_.notify_one();
        done_.wait(lock, [&] { return task.done; });
    }

    void Stop() {
        std::thread ending;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            wake_.notify_one();
            ending.swap(thread_);
        }
        // Joined without the mutex, which Loop must take again before it can return.
        if (ending.joinable())
            ending.join();
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }

private:
    // Called with the mutex held.
    bool Started() {
        if (thread_.joinable() || failed_)
            return !failed_;
        try {
            thread_ = std::thread([this] { Loop(); });
        } catch (const std::system_error& error) {
            std::fprintf(stderr, "no thread for the fonts (%s): each thread measures its own\n",
                         error.what());
            failed_ = true;
        }
        return !failed_;
    }

    // Without a thread of its own the work is done on the caller's, one caller at a time.
    void RunHere(const std::function<void()>& work) {
        std::lock_guard lock(hereMutex_);
        // Marks the caller as the font thread, so a nested Run goes straight through instead of
        // locking hereMutex_ twice.
        tOnFontThread = true;
        work();
        tOnFontThread = false;
    }

    void Loop() {
        tOnFontThread = true;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            // Stopping ends the loop only when the queue is empty, so tasks already waiting still
            // run.
            if (queue_.empty())
                return;
            Task* task = queue_.front();
            queue_.pop_front();
            lock.unlock();
            (*task->work)();
            lock.lock();
            task->done = true;
            // All callers share done_, so all are woken and each checks its own task.
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Task*> queue_;
    std::thread thread_;
    bool stopping_ = false;
    bool failed_ = false;
    std::mutex hereMutex_;
};

Worker& TheWorker() {
    // Never destroyed: Stop ends the thread while Qt is still there.
    static auto* worker = new Worker;
    return *worker;
}

} // namespace

namespace FontThread {

void Run(const std::function<void()>& task) {
    TheWorker().Run(task);
}

bool OnFontThread() {
    return tOnFontThread;
}

void Stop() {
    TheWorker().Stop();
}

} // namespace FontThread
