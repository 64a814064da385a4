// The vocabulary of the command and reply tables. A row names what it shows (a template key, a
// fixed format, a line built by a function, or nothing), the placeholders it fills in order
// with the value each takes from the message, where the line goes, and what it does after the
// line has gone. Rows are written so that each reads like one line of the protocol tables.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "config/TemplateId.h"

class KIRCMessage;

namespace row {

// A value taken from the message: a parameter, the sender, the prefix, ... A value that is
// put together rather than read is built in `storage`, which outlives its use.
using Value = std::string_view (*)(const KIRCMessage&, std::string& storage);
// A template chosen by the content of the message.
using KeyChooser = TemplateId (*)(const KIRCMessage&);
// A display text built by a function instead of a template; nothing when the message does not
// hold what the text needs, and the row then shows nothing and does nothing more.
using Builder = std::optional<std::string> (*)(const KIRCMessage&);
// The work a row does after its line has been delivered.
using Step = void (*)(KIRCMessage&);
// Whether a row applies to this message (read when the name or number alone does not decide).
using Condition = bool (*)(const KIRCMessage&);

// What the row shows.
struct Display {
    enum class Kind { kNothing, kTemplate, kChosenTemplate, kFixedFormat, kBuilt };
    Kind kind = Kind::kNothing;
    TemplateId id = TemplateId::kJoin; // the template
    const char* format = nullptr;      // the fixed format
    KeyChooser choose = nullptr;
    Builder build = nullptr;
};

// A template from the format table, "\n" added and "%UNICK" filled.
constexpr Display Template(TemplateId id) {
    return {Display::Kind::kTemplate, id, nullptr, nullptr, nullptr};
}
constexpr Display ChosenTemplate(KeyChooser choose) {
    return {Display::Kind::kChosenTemplate, TemplateId::kJoin, nullptr, choose, nullptr};
}
// A format of the program's own, used as it stands: no lookup, no "%UNICK".
constexpr Display FixedFormat(const char* format) {
    return {Display::Kind::kFixedFormat, TemplateId::kJoin, format, nullptr, nullptr};
}
// A line built whole by a function; no placeholder step.
constexpr Display Built(Builder build) {
    return {Display::Kind::kBuilt, TemplateId::kJoin, nullptr, nullptr, build};
}
inline constexpr Display kShowsNothing{};

// One placeholder and its value. The placeholder is a constant string (those of Placeholders.h):
// what a row's fills compile to is kept by the addresses of the fills and their placeholders.
struct Fill {
    const char* placeholder = nullptr;
    Value value = nullptr;
};

// The placeholders of a row, replaced once each, in this order.
struct Fills {
    static constexpr size_t kMax = 6;

    constexpr Fills() = default;
    constexpr Fills(std::initializer_list<Fill> list) {
        for (const Fill& fill : list)
            items[count++] = fill;
    }

    std::array<Fill, kMax> items{};
    size_t count = 0;
};

// Where the line goes.
struct Target {
    enum class Kind {
        kNowhere,       // nothing is delivered
        kNamed,         // Print(code, text, name, false)
        kNamedCreate,   // Print(code, text, name, true)
        kUserWindows,   // PrintToUser(code, text, nick)
        kPrivateWindow, // straight to the private window
    };
    Kind kind = Kind::kNowhere;
    Value name = nullptr;
};

constexpr Target Named(Value name) {
    return {Target::Kind::kNamed, name};
}
constexpr Target NamedCreate(Value name) {
    return {Target::Kind::kNamedCreate, name};
}
constexpr Target UserWindows(Value nick) {
    return {Target::Kind::kUserWindows, nick};
}
inline constexpr Target kPrivateWindow{Target::Kind::kPrivateWindow, nullptr};
inline constexpr Target kNowhere{};

inline constexpr Step kNothing = nullptr;

// One row of a handler table; Key is the command name or the reply number.
template <typename Key> struct HandlerRow {
    Key key;
    Display display;
    Fills fills;
    Target target;
    Step then;
    // Only for a name that has more than one row: the row applies when this holds.
    Condition when = nullptr;
};

// Shows the row's line, if it has one, and then runs its step.
void Perform(KIRCMessage& message, const Display& display, const Fills& fills, const Target& target,
             Step then);

template <typename Key> void Perform(KIRCMessage& message, const HandlerRow<Key>& row) {
    Perform(message, row.display, row.fills, row.target, row.then);
}

// Values that both tables read.
std::string_view P0(const KIRCMessage& m, std::string& storage);
std::string_view P1(const KIRCMessage& m, std::string& storage);
std::string_view P2(const KIRCMessage& m, std::string& storage);
std::string_view P3(const KIRCMessage& m, std::string& storage);
std::string_view P5(const KIRCMessage& m, std::string& storage);
std::string_view P6(const KIRCMessage& m, std::string& storage);
std::string_view P7(const KIRCMessage& m, std::string& storage);
std::string_view Sender(const KIRCMessage& m, std::string& storage);
std::string_view Prefix(const KIRCMessage& m, std::string& storage);
std::string_view Command(const KIRCMessage& m, std::string& storage);
std::string_view ParamText(const KIRCMessage& m, std::string& storage);

} // namespace row
