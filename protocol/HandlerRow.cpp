#include "protocol/HandlerRow.h"

#include <app/Message.h>
#include <app/Messenger.h>

#include "app/MessageCodes.h"
#include "connection/KIRCConnection.h"
#include "protocol/KIRCMessage.h"
#include "ui/KOrvellWindow.h"

namespace row {

namespace {

std::string DisplayText(const KIRCMessage& message, const Display& display) {
    switch (display.kind) {
    case Display::Kind::kTemplate:
        return message.ExpandTemplate(display.text);
    case Display::Kind::kChosenTemplate:
        return message.ExpandTemplate(display.choose(message));
    case Display::Kind::kFixedFormat:
        return display.text;
    case Display::Kind::kBuilt:
        return display.build(message);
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
        std::string text = DisplayText(message, display);
        std::string storage;
        for (size_t i = 0; i < fills.count; ++i) {
            const Fill& fill = fills.items[i];
            KIRCMessage::ReplacePlaceholder(text, fill.placeholder, fill.value(message, storage),
                                            false);
        }
        Deliver(message, target, std::move(text));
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
