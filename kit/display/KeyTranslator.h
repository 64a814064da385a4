// Turns the desktop's key, mouse, wheel and input-method events into the messages a window
// takes. Ctrl is B_COMMAND_KEY, Alt is B_CONTROL_KEY, the logo key is B_OPTION_KEY.
#pragma once

#include <optional>

#include <QtCore/qnamespace.h>

#include <app/Message.h>
#include <interface/DisplayProtocol.h>

class QInputMethodEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

class KeyTranslator {
public:
    // The modifier bits of an event, the lock keys included where the desktop tells them.
    static uint32 Modifiers(const QKeyEvent& event);
    // B_KEY_DOWN or B_KEY_UP with "when", "key", "modifiers", "raw_char", "byte" (one per
    // byte) and "bytes"; nothing for a key that produces no character (a modifier alone, a
    // dead key). modifiers is the state after the event.
    static std::optional<BMessage> KeyMessage(const QKeyEvent& event, bool down, uint32* modifiers);
    // B_MOUSE_DOWN, B_MOUSE_UP or B_MOUSE_MOVED with "when", "where" (window coordinates),
    // "screen_where", "buttons", "modifiers" and, for a press, "clicks".
    static BMessage MouseMessage(uint32 what, const QMouseEvent& event, int32 clicks);
    // B_MOUSE_WHEEL_CHANGED with "delta_x" and "delta_y" in notches, positive for right and
    // down, and "where".
    static BMessage WheelMessage(const QWheelEvent& event);
    // B_INPUT_METHOD_EVENT: "commit" (text to insert), "preedit" (unconfirmed text, empty when
    // none), "caret", "clause_start"/"clause_end" (one pair per clause) and
    // "selected_start"/"selected_end" (the clause being converted), all byte offsets into the
    // preedit; "replace_start"/"replace_length", bytes around the caret to replace first.
    static BMessage InputMethodMessage(const QInputMethodEvent& event,
                                       const DisplayInputState& state);
    static uint32 MouseButtons(Qt::MouseButtons buttons);
};
