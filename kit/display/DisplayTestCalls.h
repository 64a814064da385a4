// Calls from a test's thread into the display's GUI thread, each of which waits (up to five
// seconds) until the GUI thread has done it.
#pragma once

#include <functional>

#include <support/SupportDefs.h>

class QEvent;

// Runs `task` on the GUI thread.
void OnGuiThread(const std::function<void()>& task);
// Sends an event to the widget of a window's display, which handles it.
void SendToDisplay(int32 displayId, const std::function<QEvent*()>& makeEvent);
