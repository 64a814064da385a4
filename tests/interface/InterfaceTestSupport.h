// Helpers for the interface tests: waiting with a deadline, working on a window under its
// lock, reading its published frame, and sending it the desktop's own events.
#pragma once

#include <functional>
#include <ostream>

#include <QImage>
#include <QString>

#include <interface/Window.h>
#include <kernel/OS.h>

#include "display/DisplayTestCalls.h"

class FrameWidget;
class QEvent;

constexpr bigtime_t kWaitLimit = 5000000;

// So that a failed comparison shows both sides.
void PrintTo(const BRect& rect, std::ostream* out);
void PrintTo(const BPoint& point, std::ostream* out);

// Polls until the condition holds or the limit passes; true when it held.
bool WaitUntil(const std::function<bool()>& condition, bigtime_t limit = kWaitLimit);

// Runs f with the window locked.
void Locked(BWindow* window, const std::function<void()>& f);

// Draws what is pending and returns the frame the display server has from the window.
QImage CurrentFrame(BWindow* window);

// Sends an event to the window's real widget on the GUI thread, as the desktop would, and
// waits until it has been handled there.
void SendToWidget(BWindow* window, const std::function<QEvent*()>& makeEvent);

// Presses and releases a key on the window's widget, as the desktop would.
void TypeKey(BWindow* window, int qtKey, Qt::KeyboardModifiers modifiers, const QString& text);
// Types each character of text as a key of its own.
void TypeText(BWindow* window, const QString& text);

// Waits until the window's queue is empty and its last message handled.
bool Settle(BWindow* window);

// Closes a window the test made: quits it from this thread.
void Close(BWindow* window);
