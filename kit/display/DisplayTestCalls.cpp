/*
 * Queues work on the display server and blocks the caller on a Completion until it has run or the
 * limit passes. The display must be open, or the server drops the command; the caller must not be
 * the GUI thread, which would wait for itself.
 */
#include "DisplayTestCalls.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QEvent>

#include "DisplayServer.h"
#include "FrameWidget.h"

namespace {

// Set on the GUI thread when the call is done; shared, so that a call that outlives the wait
// still has it.
class Completion {
public:
    void Finish() {
        std::lock_guard lock(mutex_);
        done_ = true;
        finished_.notify_all();
    }

    void Wait() {
        std::unique_lock lock(mutex_);
        finished_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
};

} // namespace

void OnGuiThread(const std::function<void()>& task) {
    auto completion = std::make_shared<Completion>();
    DisplayServer::Instance().RunOnGuiThread([completion, task] {
        task();
        completion->Finish();
    });
    completion->Wait();
}

void SendToDisplay(int32 displayId, const std::function<QEvent*()>& makeEvent) {
    auto completion = std::make_shared<Completion>();
    DisplayServer::Instance().WithWidget(displayId, [completion, makeEvent](FrameWidget* widget) {
        if (widget != nullptr) {
            // sendEvent leaves ownership with the caller, so the event is freed here.
            std::unique_ptr<QEvent> event(makeEvent());
            QCoreApplication::sendEvent(widget, event.get());
        }
        // Also reached without a widget, so an unknown id does not cost the full wait.
        completion->Finish();
    });
    completion->Wait();
}
