/*
 * Walks the application's window list by index and hands over each window under its lock; without
 * a be_app it does nothing.
 */
#include "tests/support/AppWindows.h"

#include <app/Application.h>
#include <interface/Window.h>

#include "tests/support/LooperCalls.h"

void ForEachWindow(const std::function<void(BWindow*)>& f) {
    if (be_app == nullptr)
        return;
    for (int32 i = 0; i < be_app->CountWindows(); i++) {
        if (BWindow* window = be_app->WindowAt(i))
            Locked(window, [&] { f(window); });
    }
}
