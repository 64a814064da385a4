/*
 * Turns Qt input events into BMessages without keeping any state between calls. Keys take the
 * longest path: modifiers are settled first, then the bytes come from a table, from the function
 * key range or from the event's text, and a key that yields no bytes gives no message. Mouse and
 * wheel events are mostly copied field by field. Input-method events need their positions
 * converted from Qt's UTF-16 units to UTF-8 byte offsets.
 */
#include "KeyTranslator.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTextCharFormat>
#include <QWheelEvent>

#include <app/AppDefs.h>
#include <interface/DisplayProtocol.h>
#include <kernel/OS.h>

namespace {

// The code serves both as the single byte in "bytes" and as "raw_char", whatever modifiers are
// held.
struct SpecialKey {
    int qtKey;
    uint8 code;
};

// Keys that produce no printable character, with the byte the program sees for them.
constexpr SpecialKey kSpecialKeys[] = {
    {Qt::Key_Backspace, B_BACKSPACE}, {Qt::Key_Return, B_ENTER},
    {Qt::Key_Enter, B_ENTER},         {Qt::Key_Tab, B_TAB},
    {Qt::Key_Backtab, B_TAB},         {Qt::Key_Escape, B_ESCAPE},
    {Qt::Key_Left, B_LEFT_ARROW},     {Qt::Key_Right, B_RIGHT_ARROW},
    {Qt::Key_Up, B_UP_ARROW},         {Qt::Key_Down, B_DOWN_ARROW},
    {Qt::Key_Insert, B_INSERT},       {Qt::Key_Delete, B_DELETE},
    {Qt::Key_Home, B_HOME},           {Qt::Key_End, B_END},
    {Qt::Key_PageUp, B_PAGE_UP},      {Qt::Key_PageDown, B_PAGE_DOWN},
};

struct ModifierBit {
    Qt::KeyboardModifier qt;
    uint32 bit;
};

// The key mapping of the desktop onto the program's modifiers.
constexpr ModifierBit kModifierBits[] = {
    {Qt::ShiftModifier, B_SHIFT_KEY},
    {Qt::ControlModifier, B_COMMAND_KEY},
    {Qt::AltModifier, B_CONTROL_KEY},
    {Qt::MetaModifier, B_OPTION_KEY},
};

// A bit of 0 leaves the modifier state untouched, yet the key still counts as a modifier and sends
// no message.
struct ModifierKey {
    int qtKey;
    uint32 bit; // 0 for keys that only lock
};

constexpr ModifierKey kModifierKeys[] = {
    {Qt::Key_Shift, B_SHIFT_KEY},
    {Qt::Key_Control, B_COMMAND_KEY},
    {Qt::Key_Alt, B_CONTROL_KEY},
    {Qt::Key_AltGr, 0},
    {Qt::Key_Meta, B_OPTION_KEY},
    {Qt::Key_Super_L, B_OPTION_KEY},
    {Qt::Key_Super_R, B_OPTION_KEY},
    {Qt::Key_Hyper_L, 0},
    {Qt::Key_Hyper_R, 0},
    {Qt::Key_CapsLock, 0},
    {Qt::Key_NumLock, 0},
    {Qt::Key_ScrollLock, 0},
};

// X11's state bits for the lock keys.
constexpr quint32 kX11LockMask = 0x02;
constexpr quint32 kX11NumLockMask = 0x10;

uint32 ModifierBits(Qt::KeyboardModifiers modifiers) {
    uint32 bits = 0;
    for (const ModifierBit& m : kModifierBits)
        if (modifiers & m.qt)
            bits |= m.bit;
    return bits;
}

// Byte offset in the UTF-8 form of text of a position counted in UTF-16 units.
int32 Utf8Offset(const QString& text, int position) {
    // Positions outside the text are drawn to its ends, so callers can pass sums unchecked. For
    // "aé", position 2 gives 3 bytes, and so does position 9.
    position = std::clamp(position, 0, int(text.size()));
    return int32(text.left(position).toUtf8().size());
}

} // namespace

// Buttons other than these three have no bit and are left out.
uint32 KeyTranslator::MouseButtons(Qt::MouseButtons buttons) {
    uint32 bits = 0;
    if (buttons & Qt::LeftButton)
        bits |= B_PRIMARY_MOUSE_BUTTON;
    if (buttons & Qt::RightButton)
        bits |= B_SECONDARY_MOUSE_BUTTON;
    if (buttons & Qt::MiddleButton)
        bits |= B_TERTIARY_MOUSE_BUTTON;
    return bits;
}

// Qt's own modifiers do not include Caps Lock or Num Lock. They are read from the native state,
// whose bits have the X11 meaning only on the xcb platform, so elsewhere the two are not reported.
uint32 KeyTranslator::Modifiers(const QKeyEvent& event) {
    uint32 bits = ModifierBits(event.modifiers());
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (event.nativeModifiers() & kX11LockMask)
            bits |= B_CAPS_LOCK;
        if (event.nativeModifiers() & kX11NumLockMask)
            bits |= B_NUM_LOCK;
    }
    return bits;
}

// The steps go from the most specific to the most general: modifier keys end early, table keys and
// function keys fix their byte, and only what is left uses the event's text. modifiers may be null
// and is otherwise filled on every path.
std::optional<BMessage> KeyTranslator::KeyMessage(const QKeyEvent& event, bool down,
                                                  uint32* modifiers) {
    uint32 mods = Modifiers(event);
    int key = event.key();
    for (const ModifierKey& m : kModifierKeys) {
        if (m.qtKey != key)
            continue;
        // The event carries the state before the key; the program wants it after.
        mods = down ? (mods | m.bit) : (mods & ~m.bit);
        if (modifiers != nullptr)
            *modifiers = mods;
        return std::nullopt;
    }
    // Set before the bytes are looked for, so the caller learns the state even when the key turns
    // out to produce nothing.
    if (modifiers != nullptr)
        *modifiers = mods;

    std::string bytes;
    int32 raw = 0;
    for (const SpecialKey& s : kSpecialKeys) {
        if (s.qtKey == key) {
            bytes.assign(1, char(s.code));
            raw = s.code;
            break;
        }
    }
    // All function keys send the same byte. A receiver tells F1 from F2 by the scan code in "key".
    if (bytes.empty() && key >= Qt::Key_F1 && key <= Qt::Key_F35) {
        bytes.assign(1, char(B_FUNCTION_KEY));
        raw = B_FUNCTION_KEY;
    }
    if (bytes.empty()) {
        bool shifted = mods & B_SHIFT_KEY;
        bool ascii = key >= 0x20 && key <= 0x7E;
        bool letter = key >= Qt::Key_A && key <= Qt::Key_Z;
        // Qt names letter keys by their capitals, so the A key (0x41) becomes 'a' (0x61) in raw.
        // Other ASCII keys keep their code. A key outside ASCII leaves raw at 0, to be filled from
        // the text further down.
        if (ascii)
            raw = letter ? key - Qt::Key_A + 'a' : key;
        if (mods & (B_COMMAND_KEY | B_CONTROL_KEY)) {
            // The desktop's text for these is a control character or nothing; the program
            // wants the character itself for Command, and the control character for Control.
            if (ascii) {
                // Ctrl+C gives 'c' and Ctrl+Shift+C gives 'C', with Caps Lock having no say.
                // Alt+C, which is Control here, gives 0x43 & 0x1F = 0x03. With Ctrl and Alt
                // together the plain character stays, and so does Alt+1, as '1' is below 0x40.
                char c = char(letter && !shifted ? raw : key);
                if ((mods & B_CONTROL_KEY) && !(mods & B_COMMAND_KEY) && key >= 0x40 && key <= 0x5F)
                    c = char(key & 0x1F);
                bytes.assign(1, c);
            } else {
                // A key outside ASCII has no code to build a character from, so the event's text
                // is used unless it begins with a control character.
                QString text = event.text();
                if (!text.isEmpty() && text.at(0).unicode() >= 0x20)
                    bytes = text.toUtf8().toStdString();
            }
        } else {
            bytes = event.text().toUtf8().toStdString();
        }
        if (bytes.empty())
            return std::nullopt;
        // For É the text is lowered to é and raw becomes 233. Going through UCS-4 keeps a
        // character that takes two UTF-16 units as one code point.
        if (raw == 0) {
            QString text = event.text().toLower();
            raw = text.isEmpty() ? 0 : int32(text.toUcs4().value(0));
        }
    }

    BMessage message(down ? B_KEY_DOWN : B_KEY_UP);
    message.AddInt64("when", system_time());
    message.AddInt32("key", int32(event.nativeScanCode()));
    message.AddInt32("modifiers", int32(mods));
    message.AddInt32("raw_char", raw);
    // One "byte" entry goes in for each UTF-8 byte, so é adds two of them, while "bytes" holds the
    // same sequence as one string.
    for (char c : bytes)
        message.AddInt8("byte", int8(c));
    message.AddString("bytes", bytes);
    if (event.isAutoRepeat())
        message.AddInt32("be:key_repeat", 1);
    return message;
}

// Positions are rounded down and not toward zero, so a pointer at -0.5, just outside the left
// edge, becomes -1 and not 0. clicks is used for B_MOUSE_DOWN alone. The modifiers here do not
// include the lock keys.
BMessage KeyTranslator::MouseMessage(uint32 what, const QMouseEvent& event, int32 clicks) {
    BMessage message(what);
    QPointF where = event.position();
    QPointF screen = event.globalPosition();
    message.AddInt64("when", system_time());
    message.AddPoint("where", BPoint(float(std::floor(where.x())), float(std::floor(where.y()))));
    message.AddPoint("screen_where",
                     BPoint(float(std::floor(screen.x())), float(std::floor(screen.y()))));
    message.AddInt32("buttons", int32(MouseButtons(event.buttons())));
    message.AddInt32("modifiers", int32(ModifierBits(event.modifiers())));
    if (what == B_MOUSE_DOWN)
        message.AddInt32("clicks", clicks);
    return message;
}

BMessage KeyTranslator::WheelMessage(const QWheelEvent& event) {
    BMessage message(B_MOUSE_WHEEL_CHANGED);
    QPoint angle = event.angleDelta();
    message.AddInt64("when", system_time());
    // Qt reports 120 units for one notch, positive when turned up or left. Dividing and negating
    // makes a notch up -1.0, and a fine-grained wheel sending 30 gives -0.25.
    message.AddFloat("delta_x", -float(angle.x()) / 120.0f);
    message.AddFloat("delta_y", -float(angle.y()) / 120.0f);
    // The desktop's lines for a notch of the wheel, as it says now.
    message.AddInt32("wheel_lines", QGuiApplication::styleHints()->wheelScrollLines());
    QPointF where = event.position();
    message.AddPoint("where", BPoint(float(std::floor(where.x())), float(std::floor(where.y()))));
    return message;
}

BMessage KeyTranslator::InputMethodMessage(const QInputMethodEvent& event,
                                           const DisplayInputState& state) {
    BMessage message(B_INPUT_METHOD_EVENT);
    QString preedit = event.preeditString();
    message.AddString("commit", event.commitString().toUtf8().toStdString());
    message.AddString("preedit", preedit.toUtf8().toStdString());
    // Without a cursor attribute the caret stands at the end of the preedit text.
    int32 caret = Utf8Offset(preedit, int(preedit.size()));
    bool selectedFound = false;
    for (const QInputMethodEvent::Attribute& a : event.attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            caret = Utf8Offset(preedit, a.start);
        } else if (a.type == QInputMethodEvent::TextFormat) {
            QTextCharFormat format = a.value.value<QTextFormat>().toCharFormat();
            int32 start = Utf8Offset(preedit, a.start);
            int32 end = Utf8Offset(preedit, a.start + a.length);
            // A clause of no length, or one lying wholly outside the preedit text after clamping,
            // is left out, so each start added has an end greater than it.
            if (end <= start)
                continue;
            message.AddInt32("clause_start", start);
            message.AddInt32("clause_end", end);
            // Input methods mark the clause being converted by colour or weight.
            bool marked = format.background().style() != Qt::NoBrush ||
                          format.hasProperty(QTextFormat::ForegroundBrush) ||
                          format.fontWeight() > QFont::Normal;
            // Only the first marked clause counts as selected, so the message has at most one
            // selected pair, however many clauses are styled.
            if (marked && !selectedFound) {
                selectedFound = true;
                message.AddInt32("selected_start", start);
                message.AddInt32("selected_end", end);
            }
        }
    }
    message.AddInt32("caret", caret);
    // Qt gives the replacement in UTF-16 units relative to the cursor, so it is made absolute,
    // converted and made relative again. Take "aéb" with the cursor at byte 3, start -1 and length
    // 1: cursor16 is 2, the range is 1 to 2 in units and 1 to 3 in bytes, and the message says
    // start -2, length 2. Clamping cuts off what reaches beyond the known surrounding text.
    if (event.replacementLength() > 0) {
        QString surrounding = QString::fromStdString(state.surrounding);
        int cursor16 = int(
            QString::fromStdString(state.surrounding.substr(0, size_t(std::max(state.cursor, 0))))
                .size());
        int from16 = cursor16 + event.replacementStart();
        int to16 = from16 + event.replacementLength();
        int32 from = Utf8Offset(surrounding, from16);
        int32 to = Utf8Offset(surrounding, to16);
        message.AddInt32("replace_start", from - state.cursor);
        message.AddInt32("replace_length", to - from);
    }
    return message;
}
