#include "protocol/HandlerRow.h"

#include <array>

#include <app/Message.h>
#include <app/Messenger.h>

#include "app/MessageCodes.h"
#include "connection/KIRCConnection.h"
#include "protocol/KIRCMessage.h"
#include "protocol/KTemplatePlan.h"
#include "ui/KOrvellWindow.h"

namespace row {

namespace {

// Every value is read before the text is put together, each into storage of its own.
std::string DisplayText(const KIRCMessage& message, const Display& display, const Fills& fills) {
    std::array<std::string, Fills::kMax> storage;
    KTemplatePlan::Values values{};
    auto read = [&] {
        for (size_t i = 0; i < fills.count; ++i)
            values[i] = fills.items[i].value(message, storage[i]);
    };
    switch (display.kind) {
    case Display::Kind::kTemplate:
    case Display::Kind::kChosenTemplate: {
        const char* key =
            display.kind == Display::Kind::kTemplate ? display.text : display.choose(message);
        const KTemplatePlan& plan = KTemplatePlan::ForTemplate(key, fills);
        read();
        return plan.Expand(message.connection->nickname, values);
    }
    case Display::Kind::kFixedFormat: {
        const KTemplatePlan& plan = KTemplatePlan::ForFixedFormat(display.text, fills);
        read();
        return plan.Expand({}, values);
    }
    case Display::Kind::kBuilt: {
        std::string text = display.build(message);
        read();
        KTemplatePlan::FillInTurn(text, fills, values);
        return text;
    }
    case Display::Kind::kNothing:
        break;
    }
    return {};
}

void Deliver(const KIRCMessage& message, const Target& target, std::string text) {
    KIRCConnection* connection = message.connection;
    std::string storage;
    auto name = [&] { return target.name(message, storage); };
    switch (target.kind) {
    case Target::Kind::kNamed:
        connection->Print(message.command, std::move(text), name(), false);
        break;
    case Target::Kind::kNamedCreate:
        connection->Print(message.command, std::move(text), name(), true);
        break;
    case Target::Kind::kUserWindows:
        connection->PrintToUser(message.command, std::move(text), name());
        break;
    case Target::Kind::kPrivateWindow:
        PostToPrivateWindow(message, std::move(text));
        break;
    case Target::Kind::kNowhere:
        break;
    }
}

} // namespace

void Perform(KIRCMessage& message, const Display& display, const Fills& fills, const Target& target,
             Step then) {
    if (display.kind != Display::Kind::kNothing) {
        Deliver(message, target, DisplayText(message, display, fills));
    }
    if (then != nullptr)
        then(message);
}

void PostToPrivateWindow(const KIRCMessage& message, std::string text) {
    auto print = std::make_unique<BMessage>(kMsgPrint);
    print->AddString(kFieldCode, message.command);
    print->AddString(kFieldText, std::move(text));
    // The window may have quit; its messenger then drops the line.
    message.connection->PrivateMessenger().SendMessage(std::move(print));
}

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
    return m.prefix.substr(0, m.prefix.find('!'));
}

std::string_view PrivateName(const KIRCMessage&, std::string&) {
    return "Private";
}

} // namespace row
