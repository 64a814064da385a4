#include "InterfaceTestSupport.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

#include <app/Messenger.h>

#include "display/DisplayServer.h"
#include "display/FrameWidget.h"

void PrintTo(const BRect& r, std::ostream* out) {
    *out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

void PrintTo(const BPoint& p, std::ostream* out) {
    *out << "(" << p.x << ", " << p.y << ")";
}

bool WaitUntil(const std::function<bool()>& condition, bigtime_t limit) {
    bigtime_t deadline = system_time() + limit;
    while (!condition()) {
        if (system_time() > deadline)
            return false;
        snooze(2000);
    }
    return true;
}

void Locked(BWindow* window, const std::function<void()>& f) {
    if (!window->Lock())
        return;
    f();
    window->Unlock();
}

QImage CurrentFrame(BWindow* window) {
    Locked(window, [&] { window->UpdateIfNeeded(); });
    return DisplayServer::Instance().PublishedFrame(window->DisplayId());
}

void SendToWidget(BWindow* window, const std::function<QEvent*()>& makeEvent) {
    SendToWidget(window->DisplayId(), makeEvent);
}

void SendToWidget(int32 displayId, const std::function<QEvent*()>& makeEvent) {
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    DisplayServer::Instance().WithWidget(displayId, [done, makeEvent](FrameWidget* w) {
        if (w != nullptr) {
            std::unique_ptr<QEvent> event(makeEvent());
            QCoreApplication::sendEvent(w, event.get());
        }
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->cv.notify_all();
    });
    std::unique_lock lock(done->mutex);
    done->cv.wait_for(lock, std::chrono::microseconds(kWaitLimit), [&] { return done->done; });
}

void OnGuiThread(const std::function<void()>& f) {
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    DisplayServer::Instance().RunOnGuiThread([done, f] {
        f();
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->cv.notify_all();
    });
    std::unique_lock lock(done->mutex);
    done->cv.wait_for(lock, std::chrono::microseconds(kWaitLimit), [&] { return done->done; });
}

void TypeKey(BWindow* window, int qtKey, Qt::KeyboardModifiers modifiers, const QString& text) {
    // The press may close the window (Return in an alert): the release goes by the id.
    int32 id = window->DisplayId();
    SendToWidget(id, [=] { return new QKeyEvent(QEvent::KeyPress, qtKey, modifiers, text); });
    SendToWidget(id, [=] { return new QKeyEvent(QEvent::KeyRelease, qtKey, modifiers, text); });
}

void TypeText(BWindow* window, const QString& text) {
    for (QChar c : text) {
        int key = c.isLetter() && c.unicode() < 0x80 ? c.toUpper().unicode() : c.unicode();
        Qt::KeyboardModifiers mods = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
        TypeKey(window, key, mods, QString(c));
    }
}

bool Settle(BWindow* window) {
    // A message round trip: once the window has handled it, everything before it is handled.
    // What the display server still holds for the window goes in first.
    BMessenger messenger(window);
    BMessage ping(FourCC("_png"));
    BMessage reply;
    int32 id = window->DisplayId();
    bool drained = WaitUntil([&] {
        bool pending = true;
        OnGuiThread([&] { pending = DisplayServer::Instance().OutboxPending(id); });
        return !pending;
    });
    // Two round trips: what the window posted itself while handling the first comes before
    // the second.
    return drained && messenger.SendMessage(&ping, &reply, kWaitLimit, kWaitLimit) == B_OK &&
           messenger.SendMessage(&ping, &reply, kWaitLimit, kWaitLimit) == B_OK;
}

void Close(BWindow* window) {
    if (window->Lock())
        window->Quit();
}
