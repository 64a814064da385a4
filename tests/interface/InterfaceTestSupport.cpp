#include "InterfaceTestSupport.h"

#include <memory>

#include <QEvent>
#include <QKeyEvent>

#include <app/Messenger.h>

#include "display/DisplayServer.h"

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
    SendToDisplay(window->DisplayId(), makeEvent);
}

void TypeKey(BWindow* window, int qtKey, Qt::KeyboardModifiers modifiers, const QString& text) {
    // The press may close the window (Return in an alert): the release goes by the id.
    int32 id = window->DisplayId();
    SendToDisplay(id, [=] { return new QKeyEvent(QEvent::KeyPress, qtKey, modifiers, text); });
    SendToDisplay(id, [=] { return new QKeyEvent(QEvent::KeyRelease, qtKey, modifiers, text); });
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
