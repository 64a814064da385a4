#include "tests/support/LooperCalls.h"

#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/Window.h>

#include "display/DisplayServer.h"
#include "display/DisplayTestCalls.h"

namespace {

// No looper of the program or of the tests handles it.
constexpr uint32 kMsgRoundTrip = FourCC("_png");

} // namespace

bool Locked(BLooper* looper, const std::function<void()>& f) {
    // Through a messenger: the looper may have gone meanwhile.
    if (!BMessenger(looper).LockTarget())
        return false;
    f();
    looper->Unlock();
    return true;
}

bool RoundTrip(BLooper* looper, std::chrono::milliseconds limit) {
    BMessage ping(kMsgRoundTrip);
    BMessage reply;
    const bigtime_t timeout = std::chrono::microseconds(limit).count();
    return BMessenger(looper).SendMessage(&ping, &reply, timeout, timeout) == B_OK;
}

bool Settle(BWindow* window) {
    // What the display server still holds for the window goes in first.
    const int32 id = window->DisplayId();
    bool drained = WaitUntil([&] {
        bool pending = true;
        OnGuiThread([&] { pending = DisplayServer::Instance().OutboxPending(id); });
        return !pending;
    });
    // Two round trips: what the window posted itself while handling the first comes before
    // the second.
    return drained && RoundTrip(window) && RoundTrip(window);
}

void Close(BWindow* window) {
    if (window->Lock())
        window->Quit();
}
