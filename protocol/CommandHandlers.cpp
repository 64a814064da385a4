// The command handlers: one row per command a chat client sees, and one for all the others.
#include <memory>
#include <string>
#include <string_view>

#include "protocol/HandlerRow.h"
#include "protocol/KIRCMessage.h"
#include "protocol/KIRCSession.h"
#include "protocol/KIRCUser.h"
#include "protocol/Placeholders.h"

namespace {

using namespace row;
namespace ph = placeholder;

// Opens and closes a client-to-client query inside the text of a PRIVMSG or a NOTICE.
constexpr char kCtcpDelimiter = '\x01';
// Some servers append the joiner's channel status to the channel of a JOIN after this byte.
constexpr char kJoinStatusSeparator = '\x07';

// Values of this table.

// The mode words: params[1] to params[14], each non-empty one followed by one space.
std::string_view ModeWords(const KIRCMessage& m, std::string& words) {
    words.clear();
    for (size_t i = 1; i < m.params.size(); ++i) {
        if (!m.params[i].empty())
            words.append(m.params[i]).append(1, ' ');
    }
    return words;
}

std::string_view JoinedChannel(const KIRCMessage& m, std::string&) {
    const std::string_view channel = m.params[0];
    return channel.substr(0, channel.find(kJoinStatusSeparator));
}

TemplateId ModeKey(const KIRCMessage& m) {
    return m.params[0] == m.session->Nickname() ? TemplateId::kModeSelf : TemplateId::kMode;
}

// A message without text shows nothing and is not answered.
bool HasNoText(const KIRCMessage& m) {
    return m.params[1].empty();
}
// The text of a message is a query or a reply of another client.
bool IsCtcp(const KIRCMessage& m) {
    return !m.params[1].empty() && m.params[1][0] == kCtcpDelimiter;
}
// An action, "\x01ACTION text\x01", is shown as talk and never answered.
constexpr std::string_view kActionTag = "\x01" "ACTION";
bool IsAction(const KIRCMessage& m) {
    const std::string_view text = m.params[1];
    return text.starts_with(kActionTag) &&
           (text.size() == kActionTag.size() || text[kActionTag.size()] == ' ' ||
            text[kActionTag.size()] == kCtcpDelimiter);
}
// The action's text: after "ACTION " up to the closing delimiter, or to the end of the text
// when a sender left it out.
std::string_view ActionText(const KIRCMessage& m, std::string&) {
    std::string_view text = m.params[1].substr(kActionTag.size());
    if (text.starts_with(' '))
        text.remove_prefix(1);
    return text.substr(0, text.find(kCtcpDelimiter));
}
bool IsPlainText(const KIRCMessage& m) {
    return !m.params[1].empty() && m.params[1][0] != kCtcpDelimiter;
}

// Steps after the line.

void AnswerCtcp(KIRCMessage& m) {
    const std::string_view text = m.params[1];
    // From behind the opening delimiter to the closing one, or to the end of the text.
    size_t close = text.find(kCtcpDelimiter, 1);
    m.HandleCtcp(m.SenderNick(),
                 std::string(text.substr(1, close == std::string_view::npos ? close : close - 1)));
}

void SendPong(KIRCMessage& m) {
    m.session->SendLine(std::string("PONG ").append(m.paramText));
}

// Delivered first, so the line reached every window where the old nickname was known.
void RenameUser(KIRCMessage& m) {
    const std::string sender = m.SenderNick();
    const std::string nick(m.params[0]);
    m.session->Users().Find(sender, true)->SetNick(nick);
    if (sender == m.session->Nickname())
        m.session->SetNickname(nick);
}

// The window of a channel the user has left ends; it still shows what it was sent before. Only
// a channel window closes: a PART naming the user's own nickname would otherwise end the
// private window, and with it the connection and the program.
void LeaveChannel(KIRCMessage& m) {
    KIRCSession& session = *m.session;
    const std::string sender = m.SenderNick();
    const std::string channel(m.params[0]);
    if (sender == session.Nickname())
        session.CloseChannelWindow(channel);
    session.Users().Find(sender, true)->RemoveChannel(channel);
}

void ForgetUser(KIRCMessage& m) {
    m.session->Users().Remove(m.SenderNick());
}

void AddToChannel(KIRCMessage& m) {
    std::string unused;
    m.session->Users().Find(m.SenderNick(), true)->AddChannel(std::string(JoinedChannel(m, unused)));
}

void CloseLink(KIRCMessage& m) {
    m.session->EndLink();
}

// Compared exactly, in this order; the first row that matches runs.
// clang-format off
constexpr HandlerRow<std::string_view> kCommandRows[] = {
    // Command   Shows                   Placeholders, in order of replacement
    //           Target                  Then          When
    {"PRIVMSG", kShowsNothing, {},
                kNowhere,                kNothing,     HasNoText},
    {"PRIVMSG", Template(TemplateId::kAction),      {{ph::kNick, Sender}, {ph::kMessage, ActionText}},
                Named(P0),               kNothing,     IsAction},
    {"PRIVMSG", kShowsNothing, {},
                kNowhere,                AnswerCtcp,   IsCtcp},
    {"PRIVMSG", Template(TemplateId::kPrivmsg),     {{ph::kNick, Sender}, {ph::kMessage, P1}},
                Named(P0),               kNothing,     IsPlainText},
    {"NOTICE",  kShowsNothing, {},
                kNowhere,                kNothing,     HasNoText},
    {"NOTICE",  kShowsNothing, {},
                kNowhere,                AnswerCtcp,   IsCtcp},
    {"NOTICE",  Template(TemplateId::kNotice),      {{ph::kNick, Sender}, {ph::kMessage, P1}},
                Named(P0),               kNothing,     IsPlainText},
    {"PING",    kShowsNothing, {},
                kNowhere,                SendPong},
    {"NICK",    Template(TemplateId::kNick),        {{ph::kOldNick, Sender}, {ph::kNewNick, P0}},
                UserWindows(Sender),     RenameUser},
    {"MODE",    ChosenTemplate(ModeKey), {{ph::kNick, Sender}, {ph::kChannel, P0},
                                          {ph::kMode, ModeWords}},
                Named(P0),               kNothing},
    {"PART",    Template(TemplateId::kPart),        {{ph::kNick, Sender}, {ph::kChannel, P0},
                                          {ph::kMessage, P1}},
                Named(P0),               LeaveChannel},
    {"QUIT",    Template(TemplateId::kQuit),        {{ph::kNick, Sender}, {ph::kMessage, P0}},
                UserWindows(Sender),     ForgetUser},
    {"TOPIC",   Template(TemplateId::kTopic),       {{ph::kChannel, P0}, {ph::kNick, Sender},
                                          {ph::kTopic, P1}},
                Named(P0),               kNothing},
    {"JOIN",    Template(TemplateId::kJoin),        {{ph::kNick, Sender}, {ph::kChannel, JoinedChannel}},
                NamedCreate(JoinedChannel), AddToChannel},
    {"KICK",    Template(TemplateId::kKick),        {{ph::kNick, Sender}, {ph::kChannel, P0},
                                          {ph::kKicked, P1}, {ph::kMessage, P2}},
                Named(P0),               kNothing},
    {"INVITE",  Template(TemplateId::kInvite),      {{ph::kNick, Sender}, {ph::kChannel, P1}},
                UserWindows(P0),         kNothing},
    {"ERROR",   FixedFormat("%COMMAND %PARAMS\n"),
                                         {{ph::kCommand, Command}, {ph::kParams, ParamText}},
                kPrivateWindow,      CloseLink},
};

// Every other command, shown raw.
constexpr HandlerRow<std::string_view> kOtherCommand = {
    "",         FixedFormat("%PREFIX %COMMAND %PARAMS\n"),
                                         {{ph::kPrefix, Prefix}, {ph::kCommand, Command},
                                          {ph::kParams, ParamText}},
                kPrivateWindow,      kNothing};
// clang-format on

const HandlerRow<std::string_view>& RowFor(const KIRCMessage& m) {
    for (const auto& row : kCommandRows) {
        if (row.key == m.command && (row.when == nullptr || row.when(m)))
            return row;
    }
    return kOtherCommand;
}

} // namespace

void KIRCMessage::HandleCommand() {
    row::Perform(*this, RowFor(*this));
}
