/*
 * Carries out one table row for one message: builds the display text, sends it to its windows,
 * then runs the row's step. Perform sets that order, DisplayText puts the fill values into a
 * template, a fixed format or a built line, and Deliver picks the session's print call from the
 * target kind. The values pass through buffers the session owns, so one text must be finished
 * before the next is begun on the same session. The small functions at the end are value readers
 * that rows name as fills or targets.
 */
#include "protocol/HandlerRow.h"

#include <array>
#include <optional>

#include "protocol/KIRCMessage.h"
#include "protocol/KIRCSession.h"
#include "protocol/KTemplatePlan.h"

namespace row {

namespace {

// Every value is read before the text is put together, each into storage of its own (the
// session's, kept from line to line for its room). Nothing when the row's builder finds nothing
// to show.
std::optional<std::string> DisplayText(const KIRCMessage& message, const Display& display,
                                       const Fills& fills) {
    KIRCSession::ValueStorage& storage = message.session->Storage();
    // The session's room for the views too: only those of the row's fills are set and read.
    KTemplatePlan::Values& values = message.session->Values();
    auto read = [&] {
        for (size_t i = 0; i < fills.count; ++i)
            values[i] = fills.items[i].value(message, storage[i]);
    };
    KIRCSession& session = *message.session;
    switch (display.kind) {
    case Display::Kind::kTemplate:
    case Display::Kind::kChosenTemplate: {
        const TemplateId id =
            display.kind == Display::Kind::kTemplate ? display.id : display.choose(message);
        // Plans are kept by the address of the fills, so this must be the table row's own object,
        // passed by reference all the way; a temporary copy would not identify the row.
        const KTemplatePlan& plan = session.Plans().ForTemplate(id, fills);
        read();
        return plan.Expand(session.Nickname(), values);
    }
    case Display::Kind::kFixedFormat: {
        const KTemplatePlan& plan = session.Plans().ForFixedFormat(display.format, fills);
        read();
        return plan.Expand({}, values);
    }
    case Display::Kind::kBuilt: {
        std::optional<std::string> text = display.build(message);
        // An absent text differs from an empty one: Perform delivers an empty string and runs the
        // step, but stops here for an absent one.
        if (!text)
            return std::nullopt;
        read();
        KTemplatePlan::FillInTurn(*text, fills, values);
        return text;
    }
    case Display::Kind::kNothing:
        break;
    }
    return std::string();
}

void Deliver(const KIRCMessage& message, const Target& target, std::string text) {
    KIRCSession& session = *message.session;
    std::string storage;
    // Called only in the cases that need a name, because the private window and nowhere targets
    // carry a null function.
    auto name = [&] { return target.name(message, storage); };
    switch (target.kind) {
    case Target::Kind::kNamed:
        session.Print(message.command, std::move(text), name(), false);
        break;
    case Target::Kind::kNamedCreate:
        session.Print(message.command, std::move(text), name(), true);
        break;
    case Target::Kind::kUserWindows:
        session.PrintToUser(message.command, std::move(text), name());
        break;
    case Target::Kind::kPrivateWindow:
        session.PrintToPrivate(message.command, std::move(text));
        break;
    case Target::Kind::kNowhere:
        break;
    }
}

} // namespace

void Perform(KIRCMessage& message, const Display& display, const Fills& fills, const Target& target,
             Step then) {
    // A row that shows nothing skips delivery whatever its target: PING goes straight to SendPong.
    if (display.kind != Display::Kind::kNothing) {
        std::optional<std::string> text = DisplayText(message, display, fills);
        if (!text)
            return;
        Deliver(message, target, std::move(*text));
    }
    if (then != nullptr)
        then(message);
}

// The numbered readers index without a check, so params must have at least eight slots even when
// the line brought fewer parameters. They return views of what the message holds and leave the
// storage argument untouched.
std::string_view P0(const KIRCMessage& m, std::string&) {
    return m.params[0];
}
std::string_view P1(const KIRCMessage& m, std::string&) {
    return m.params[1];
}
std::string_view P2(const KIRCMessage& m, std::string&) {
    return m.params[2];
}
std::string_view P3(const KIRCMessage& m, std::string&) {
    return m.params[3];
}
std::string_view P5(const KIRCMessage& m, std::string&) {
    return m.params[5];
}
std::string_view P6(const KIRCMessage& m, std::string&) {
    return m.params[6];
}
std::string_view P7(const KIRCMessage& m, std::string&) {
    return m.params[7];
}
std::string_view Prefix(const KIRCMessage& m, std::string&) {
    return m.prefix;
}
std::string_view Command(const KIRCMessage& m, std::string&) {
    return m.command;
}
std::string_view ParamText(const KIRCMessage& m, std::string&) {
    return m.paramText;
}

std::string_view Sender(const KIRCMessage& m, std::string&) {
    return m.Sender();
}

} // namespace row
