// Client-to-client queries: VERSION, PING and CLIENTINFO are answered, every other query but an
// error report gets an error reply, and every such message is shown in the private window.
// Answers are rationed (the session's CTCP ration); every query is shown.
#include <algorithm>
#include <string>
#include <string_view>

#include "config/ProgramInfo.h"
#include "protocol/KIRCMessage.h"
#include "protocol/KIRCSession.h"
#include "protocol/KWireLimit.h"
#include "protocol/Placeholders.h"

namespace {

constexpr char kCtcpDelimiter = '\x01';
constexpr std::string_view kNotice = "NOTICE";

// The body's opening characters, compared whole when the body is shorter.
bool StartsWith(const std::string& body, std::string_view start) {
    return std::string_view(body).substr(0, start.size()) == start;
}

// Each answer is the text between the delimiters of the NOTICE sent back.
std::string VersionAnswer(const std::string&) {
    return "VERSION " + kVersionReply;
}
std::string PingAnswer(const std::string& body) {
    return body;
}
std::string ClientInfoAnswer(const std::string&) {
    return "CLIENTINFO :CLIENTINFO ERRMSG PING VERSION";
}
std::string ErrorAnswer(const std::string& body) {
    return "ERRMSG " + body + " :unknown query";
}

bool IsVersion(const std::string& body) {
    return body == "VERSION";
}
bool IsPing(const std::string& body) {
    return StartsWith(body, "PING ");
}
bool IsClientInfo(const std::string& body) {
    return body == "CLIENTINFO";
}
bool IsErrorReport(const std::string& body) {
    return StartsWith(body, "ERRMSG ");
}
bool IsAnyOther(const std::string&) {
    return true;
}

struct CtcpRow {
    bool (*matches)(const std::string& body);
    // Null: nothing is sent.
    std::string (*answer)(const std::string& body);
};

// Compared exactly and case-sensitively, in this order; the first row that matches runs.
constexpr CtcpRow kCtcpRows[] = {
    {IsVersion, VersionAnswer}, {IsPing, PingAnswer},      {IsClientInfo, ClientInfoAnswer},
    {IsErrorReport, nullptr},   {IsAnyOther, ErrorAnswer},
};

// The answer goes out whole, delimiters included, as the server relays it, measured in the
// encoding the NOTICE goes out in: the text it reflects from the query is cut at a whole
// character to fit, and with no room even for an empty one nothing is sent.
void SendAnswer(KIRCSession& session, const std::string& sender, const CtcpRow& row,
                const std::string& body) {
    const std::string head = "NOTICE " + sender + " :";
    const WireEncoding encoding = session.OutgoingEncoding().For(session.Settings(), sender);
    const size_t budget = session.WireLimit().RelayedTextBudget(
        head, session.Nickname(), session.Settings().userName, encoding);
    const size_t frame = KWireLimit::WireLength(row.answer(""), encoding) + 2;
    if (frame > budget)
        return;
    const std::string reflected =
        body.substr(0, KWireLimit::FittingLength(body, budget - frame, encoding));
    session.SendLine(head + kCtcpDelimiter + row.answer(reflected) + kCtcpDelimiter);
}

void Answer(KIRCSession& session, const std::string& sender, const std::string& body) {
    for (const CtcpRow& row : kCtcpRows) {
        if (!row.matches(body))
            continue;
        // Past the answer budget a query is still shown, only not answered.
        if (row.answer != nullptr && session.TakeCtcpAnswer())
            SendAnswer(session, sender, row, body);
        return;
    }
}

// A query as "kei asked for your VERSION", an answer as "kei answered VERSION: ...".
std::string CtcpLine(const KIRCMessage& m, const std::string& sender, const std::string& body) {
    const size_t space = std::min(body.find(' '), body.size());
    const std::string_view name = std::string_view(body).substr(0, space);
    const std::string_view rest = std::string_view(body).substr(std::min(space + 1, body.size()));
    std::string line =
        m.ExpandTemplate(m.command == kNotice ? TemplateId::kCtcpReply : TemplateId::kCtcpQuery);
    KIRCMessage::ReplacePlaceholder(line, placeholder::kNick, sender, false);
    KIRCMessage::ReplacePlaceholder(line, placeholder::kCommand, name, false);
    KIRCMessage::ReplacePlaceholder(line, placeholder::kText, rest, false);
    return line;
}

} // namespace

void KIRCMessage::HandleCtcp(const std::string& sender, const std::string& body) {
    // A NOTICE carries another client's answer, which is never answered.
    if (command != kNotice)
        Answer(*session, sender, body);
    session->PrintToPrivate(command, CtcpLine(*this, sender, body));
}
