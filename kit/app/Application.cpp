#include <app/Application.h>

#include <algorithm>
#include <chrono>

#include "LooperPort.h"
#include "QuitSignals.h"

BApplication* be_app = nullptr;

namespace {

BDisplayHost* gDisplayHost = nullptr;

// A window whose lock is held elsewhere is tried again after this long, so that one busy
// window does not hold up the others.
constexpr bigtime_t kWindowLockSlice = 100000;
constexpr auto kWindowsGoneSlice = std::chrono::milliseconds(100);

}  // namespace

BApplication::BApplication(const char* signature)
    : BLooper(signature), signature_(signature != nullptr ? signature : "") {
    be_app = this;
    if (gDisplayHost != nullptr)
        gDisplayHost->OpenDisplay();
}

BApplication::~BApplication() {
    if (be_app == this)
        be_app = nullptr;
}

void BApplication::SetDisplayHost(BDisplayHost* host) { gDisplayHost = host; }

BDisplayHost* BApplication::DisplayHost() { return gDisplayHost; }

void BApplication::SetCursor(const void* cursor, bool /*sync*/) {
    if (gDisplayHost != nullptr)
        gDisplayHost->SetCursor(cursor);
}

thread_id BApplication::Run() {
    // Kept until the object goes, so that a signal after the loop has ended is dropped instead
    // of ending the process on its way out.
    quitSignals_ = std::make_unique<QuitSignals>(BMessenger(this));
    PostMessage(B_READY_TO_RUN);
    std::shared_ptr<LooperPort> port = port_;
    thread_id thread = BLooper::Run();
    if (thread < 0)
        return thread;
    if (gDisplayHost != nullptr)
        gDisplayHost->RunDisplay();
    port->WaitUntilEnded();
    return thread;
}

void BApplication::Quit() {
    if (Thread() < 0) {
        // Never run: nothing to end, and main owns the object.
        return;
    }
    BLooper::Quit();
}

bool BApplication::QuitRequested() {
    for (int32 i = CountWindows() - 1; i >= 0; i--) {
        std::vector<WindowEntry> snapshot;
        {
            std::lock_guard lock(windowsMutex_);
            if (size_t(i) >= windows_.size())
                continue;
            snapshot.push_back(windows_[i]);
        }
        BMessenger messenger(snapshot[0].looper);
        if (!messenger.LockTarget())
            continue;
        if (!snapshot[0].looper->QuitRequested()) {
            snapshot[0].looper->Unlock();
            return false;
        }
        snapshot[0].looper->Quit();
    }
    return true;
}

void BApplication::DispatchMessage(BMessage* message, BHandler* handler) {
    if (handler == this) {
        switch (message->what) {
        case B_READY_TO_RUN:
            ReadyToRun();
            return;
        case B_ABOUT_REQUESTED:
            AboutRequested();
            return;
        default:
            break;
        }
    }
    BLooper::DispatchMessage(message, handler);
}

int32 BApplication::CountWindows() const {
    std::lock_guard lock(windowsMutex_);
    return int32(windows_.size());
}

BWindow* BApplication::WindowAt(int32 index) const {
    std::lock_guard lock(windowsMutex_);
    if (index < 0 || size_t(index) >= windows_.size())
        return nullptr;
    return windows_[index].window;
}

void BApplication::RegisterWindow(BWindow* window, BLooper* asLooper) {
    std::lock_guard lock(windowsMutex_);
    windows_.push_back({window, asLooper, BMessenger(asLooper)});
}

void BApplication::UnregisterWindow(BWindow* window) {
    std::lock_guard lock(windowsMutex_);
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [&](const WindowEntry& e) { return e.window == window; }),
                   windows_.end());
    if (windows_.empty())
        windowsGone_.notify_all();
}

void BApplication::LoopEnded() {
    // The object stays: main deletes it after Run returns. The display stops only once no
    // window is left to show.
    QuitWindows();
    if (gDisplayHost != nullptr)
        gDisplayHost->StopDisplay();
}

void BApplication::QuitWindows() {
    for (;;) {
        std::vector<WindowEntry> open;
        {
            std::lock_guard lock(windowsMutex_);
            open = windows_;
        }
        if (open.empty())
            return;
        for (const WindowEntry& entry : open) {
            // A window that has already gone fails to lock; it leaves the list on its own.
            if (entry.handle.LockTargetWithTimeout(kWindowLockSlice) == B_OK)
                entry.looper->Quit();
        }
        std::unique_lock lock(windowsMutex_);
        windowsGone_.wait_for(lock, kWindowsGoneSlice, [&] { return windows_.empty(); });
    }
}
