// What the desktop does to a window, headless: events sent to the window's real widget on the
// GUI thread, as the desktop sends them, and the frame the window shows.
#pragma once

#include <functional>

#include <QImage>
#include <QString>

#include <support/SupportDefs.h>

class BWindow;
class QEvent;

// Sends an event to the window's widget and waits until it has been handled there.
void SendToWidget(BWindow* window, const std::function<QEvent*()>& makeEvent);

// Presses and releases a key on the widget of a window, by the display server's number or by
// the window; text is what the key types.
void TypeKey(int32 displayId, int qtKey, Qt::KeyboardModifiers modifiers, const QString& text = {});
void TypeKey(BWindow* window, int qtKey, Qt::KeyboardModifiers modifiers, const QString& text);
// Types each character of text as a key of its own.
void TypeText(BWindow* window, const QString& text);

// Draws what is pending and returns the frame the display server has from the window.
QImage CurrentFrame(BWindow* window);
