/*
 * Drives a window from a test by building Qt events and passing them to its widget through
 * SendToDisplay, and reads back the frame the window publishes. TypeText breaks a text into
 * characters, each of which goes through TypeKey as a press and then a release.
 */
#include "tests/support/Desktop.h"

#include <QKeyEvent>

#include <interface/Window.h>

#include "display/DisplayServer.h"
#include "display/DisplayTestCalls.h"
#include "tests/support/LooperCalls.h"

void SendToWidget(BWindow* window, const std::function<QEvent*()>& makeEvent) {
    SendToDisplay(window->DisplayId(), makeEvent);
}

void TypeKey(int32 displayId, int qtKey, Qt::KeyboardModifiers modifiers, const QString& text) {
    SendToDisplay(displayId,
                  [=] { return new QKeyEvent(QEvent::KeyPress, qtKey, modifiers, text); });
    SendToDisplay(displayId,
                  [=] { return new QKeyEvent(QEvent::KeyRelease, qtKey, modifiers, text); });
}

void TypeKey(BWindow* window, int qtKey, Qt::KeyboardModifiers modifiers, const QString& text) {
    // The press may close the window (Return in an alert): the release goes by the number.
    TypeKey(window->DisplayId(), qtKey, modifiers, text);
}

void TypeText(BWindow* window, const QString& text) {
    for (QChar c : text) {
        // Only ASCII letters are folded to upper case, to match Qt's key numbers: 'a' gives key
        // 0x41 without a modifier, 'A' the same key with Shift, and '1' keeps its own code.
        int key = c.isLetter() && c.unicode() < 0x80 ? c.toUpper().unicode() : c.unicode();
        Qt::KeyboardModifiers mods = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
        TypeKey(window, key, mods, QString(c));
    }
}

QImage CurrentFrame(BWindow* window) {
    Locked(window, [&] { window->UpdateIfNeeded(); });
    return DisplayServer::Instance().PublishedFrame(window->DisplayId());
}
