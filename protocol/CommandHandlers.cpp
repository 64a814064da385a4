// The command handlers: one row per command a chat client sees, and one for all the others.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// The mode words: the non-empty ones of params[1] to params[14], one space between each.
std::string_view ModeWords(const KIRCMessage& m, std::string& words) {
    words.clear();
    for (size_t i = 1; i < m.params.size(); ++i) {
        if (!m.params[i].empty())
            words.append(words.empty() ? "" : " ").append(m.params[i]);
    }
    return words;
}

// The target of a message; one for the members of a channel with some status ("@#x", "+#x")
// names the channel, when the channel has a window and the whole target does not.
std::string_view MessageTarget(const KIRCMessage& m, std::string&) {
    const std::string_view target = m.params[0];
    const KIRCSession& session = *m.session;
    if (session.HasWindow(target))
        return target;
    size_t symbols = 0;
    while (symbols < target.size() && session.Features().IsPrefix(target[symbols]))
        ++symbols;
    const std::string_view channel = target.substr(symbols);
    return symbols > 0 && session.HasWindow(channel) ? channel : target;
}

std::string_view JoinedChannel(const KIRCMessage& m, std::string&) {
    const std::string_view channel = m.params[0];
    return channel.substr(0, channel.find(kJoinStatusSeparator));
}

TemplateId ModeKey(const KIRCMessage& m) {
    return m.session->IsOwnNick(m.params[0]) ? TemplateId::kModeSelf : TemplateId::kMode;
}

TemplateId KickKey(const KIRCMessage& m) {
    return m.session->IsOwnNick(m.params[1]) ? TemplateId::kKickSelf : TemplateId::kKick;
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
constexpr std::string_view kActionTag = "\x01"
                                        "ACTION";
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
    const std::string_view sender = m.Sender();
    const std::string_view nick = m.params[0];
    const bool own = m.session->IsOwnNick(sender);
    m.session->RenameUser(sender, nick);
    if (own)
        m.session->SetNickname(nick);
}

// The window of a channel the user has left ends; it still shows what it was sent before. Only
// a channel window closes: a PART naming the user's own nickname would otherwise end the
// private window, and with it the connection and the program.
void LeaveChannel(KIRCMessage& m) {
    KIRCSession& session = *m.session;
    const std::string_view sender = m.Sender();
    if (session.IsOwnNick(sender))
        session.CloseChannelWindow(m.params[0]);
    else
        session.RemoveMember(sender, m.params[0]);
}

// Kicked out, the user keeps the window, which takes no more lines for the channel.
void KickOut(KIRCMessage& m) {
    KIRCSession& session = *m.session;
    if (session.IsOwnNick(m.params[1]))
        session.KickedOut(m.params[0]);
    else
        session.RemoveMember(m.params[1], m.params[0]);
}

void ForgetUser(KIRCMessage& m) {
    m.session->UserQuit(m.Sender());
}

void AddToChannel(KIRCMessage& m) {
    std::string unused;
    const std::string_view channel = JoinedChannel(m, unused);
    const std::string_view given = m.params[0];
    const std::string_view modes =
        channel.size() < given.size() ? given.substr(channel.size() + 1) : std::string_view();
    // Nobody is recorded on a channel without a window, or one the user was kicked out of.
    const KChannelWindow* window = m.session->ChannelWindow(channel);
    if (window == nullptr || !window->joined)
        return;
    const std::string_view sender = m.Sender();
    m.session->AddMember(sender, channel);
    m.session->MemberJoined(sender, channel, modes);
}

// Only the user's own JOIN opens a window: anyone else's updates the member records.
bool IsOwnJoin(const KIRCMessage& m) {
    return m.session->IsOwnNick(m.Sender());
}

// The status modes of a channel MODE line ("+ov-v a b c") change the member list.
void ApplyChannelModes(KIRCMessage& m) {
    KIRCSession& session = *m.session;
    if (!session.HasWindow(m.params[0]))
        return;
    const KServerFeatures& features = session.Features();
    size_t next = 2; // the parameter of the next mode that takes one
    bool adding = true;
    for (char mode : m.params[1]) {
        if (mode == '+' || mode == '-') {
            adding = mode == '+';
            continue;
        }
        if (!features.TakesParameter(mode, adding))
            continue;
        if (next >= m.params.size() || m.params[next].empty())
            return;
        const std::string_view parameter = m.params[next++];
        if (features.StatusOfMode(mode) != '\0')
            session.StatusChanged(m.params[0], parameter, mode, adding);
    }
}

// A message to a channel makes its sender the most recently active there.
void NoteSpeaker(KIRCMessage& m) {
    m.session->MemberSpoke(m.Sender(), m.params[0]);
}

// Capability negotiation and the login: "CAP <nick> <subcommand> [*] :<list>".
void Negotiate(KIRCMessage& m) {
    m.session->Capabilities().HandleCap(m.params[1], m.params[2], m.params[3]);
}

void Authenticate(KIRCMessage& m) {
    m.session->Capabilities().HandleAuthenticate(m.params[0]);
}

// The answer to the program's own PING, which only says that the server is there.
bool AnswersLivenessPing(const KIRCMessage& m) {
    for (size_t i = m.params.size(); i-- > 0;) {
        if (!m.params[i].empty())
            return m.params[i] == KLiveness::kToken;
    }
    return false;
}

void CloseLink(KIRCMessage& m) {
    m.session->EndLink(m.session->QuitSent() ? KLinkEnd::kAnsweredQuit : KLinkEnd::kServerError);
}

// Compared exactly, in this order; the first row that matches runs.
// clang-format off
constexpr HandlerRow<std::string_view> kCommandRows[] = {
    // Command   Shows                   Placeholders, in order of replacement
    //           Target                  Then          When
    {"PRIVMSG", kShowsNothing, {},
                kNowhere,                kNothing,     HasNoText},
    {"PRIVMSG", Template(TemplateId::kAction),      {{ph::kNick, Sender}, {ph::kMessage, ActionText}},
                Named(P0),               NoteSpeaker,  IsAction},
    {"PRIVMSG", kShowsNothing, {},
                kNowhere,                AnswerCtcp,   IsCtcp},
    {"PRIVMSG", Template(TemplateId::kPrivmsg),     {{ph::kNick, Sender}, {ph::kMessage, P1}},
                Named(MessageTarget),    NoteSpeaker,  IsPlainText},
    {"NOTICE",  kShowsNothing, {},
                kNowhere,                kNothing,     HasNoText},
    {"NOTICE",  kShowsNothing, {},
                kNowhere,                AnswerCtcp,   IsCtcp},
    {"NOTICE",  Template(TemplateId::kNotice),      {{ph::kNick, Sender}, {ph::kMessage, P1}},
                Named(MessageTarget),    kNothing,     IsPlainText},
    {"PING",    kShowsNothing, {},
                kNowhere,                SendPong},
    {"NICK",    Template(TemplateId::kNick),        {{ph::kOldNick, Sender}, {ph::kNewNick, P0}},
                UserWindows(Sender),     RenameUser},
    {"MODE",    ChosenTemplate(ModeKey), {{ph::kNick, Sender}, {ph::kChannel, P0},
                                          {ph::kMode, ModeWords}},
                Named(P0),               ApplyChannelModes},
    {"PART",    Template(TemplateId::kPart),        {{ph::kNick, Sender}, {ph::kChannel, P0},
                                          {ph::kMessage, P1}},
                Named(P0),               LeaveChannel},
    {"QUIT",    Template(TemplateId::kQuit),        {{ph::kNick, Sender}, {ph::kMessage, P0}},
                UserWindows(Sender),     ForgetUser},
    {"TOPIC",   Template(TemplateId::kTopic),       {{ph::kChannel, P0}, {ph::kNick, Sender},
                                          {ph::kTopic, P1}},
                Named(P0),               kNothing},
    {"JOIN",    Template(TemplateId::kJoin),        {{ph::kNick, Sender}, {ph::kChannel, JoinedChannel}},
                NamedCreate(JoinedChannel), AddToChannel, IsOwnJoin},
    {"JOIN",    Template(TemplateId::kJoin),        {{ph::kNick, Sender}, {ph::kChannel, JoinedChannel}},
                Named(JoinedChannel),    AddToChannel},
    {"KICK",    ChosenTemplate(KickKey), {{ph::kNick, Sender}, {ph::kChannel, P0},
                                          {ph::kKicked, P1}, {ph::kMessage, P2}},
                Named(P0),               KickOut},
    // An invitation is for the user alone: once, in the private window.
    {"INVITE",  Template(TemplateId::kInvite),      {{ph::kNick, Sender}, {ph::kChannel, P1}},
                kPrivateWindow,          kNothing},
    // Capabilities and the login show nothing of themselves: the login's lines carry the
    // password, and its outcome comes as replies.
    {"CAP",     kShowsNothing, {},
                kNowhere,                Negotiate},
    {"AUTHENTICATE", kShowsNothing, {},
                kNowhere,                Authenticate},
    {"PONG",    kShowsNothing, {},
                kNowhere,                kNothing,     AnswersLivenessPing},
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

// A command's rows stand together in the table, so that the command is compared once a line:
// against the first row of each command, by its length and its first eight bytes as a number.
constexpr bool RowsOfACommandStandTogether() {
    for (size_t i = 1; i < std::size(kCommandRows); ++i) {
        if (kCommandRows[i].key == kCommandRows[i - 1].key)
            continue;
        for (size_t j = 0; j + 1 < i; ++j) {
            if (kCommandRows[j].key == kCommandRows[i].key)
                return false;
        }
    }
    return true;
}
static_assert(RowsOfACommandStandTogether());

// The first eight bytes of a command as a number, zeros behind a shorter one.
constexpr uint64_t Head(std::string_view command) {
    uint64_t head = 0;
    for (size_t i = 0; i < command.size() && i < sizeof head; ++i)
        head |= uint64_t(static_cast<unsigned char>(command[i])) << (8 * i);
    return head;
}

// The same for the command of a message in one load: the message's copy of its line is
// followed by zero bytes, so eight bytes can be read wherever the command stands.
uint64_t HeadOfReceived(std::string_view command) {
    uint64_t head;
    std::memcpy(&head, command.data(), sizeof head);
    if constexpr (std::endian::native != std::endian::little)
        return Head(command);
    return command.size() >= sizeof head ? head
                                         : head & ((uint64_t(1) << (8 * command.size())) - 1);
}

// The rows of each command, found by the command's length and head.
struct CommandIndex {
    struct Entry {
        uint64_t head;
        std::string_view command;
        const HandlerRow<std::string_view>* first;
        const HandlerRow<std::string_view>* end;
    };
    std::vector<Entry> entries;

    CommandIndex() {
        for (const auto& row : kCommandRows) {
            if (entries.empty() || entries.back().command != row.key)
                entries.push_back({Head(row.key), row.key, &row, &row + 1});
            else
                entries.back().end = &row + 1;
        }
    }

    const Entry* Find(std::string_view command) const {
        const uint64_t head = HeadOfReceived(command);
        for (const Entry& entry : entries) {
            if (entry.head == head && entry.command.size() == command.size() &&
                (command.size() <= sizeof head || entry.command == command))
                return &entry;
        }
        return nullptr;
    }
};

const HandlerRow<std::string_view>& RowFor(const KIRCMessage& m) {
    static const CommandIndex index;
    const CommandIndex::Entry* rows = index.Find(m.command);
    if (rows == nullptr)
        return kOtherCommand;
    for (const HandlerRow<std::string_view>* row = rows->first; row != rows->end; ++row) {
        if (row->when == nullptr || row->when(m))
            return *row;
    }
    return kOtherCommand;
}

} // namespace

void KIRCMessage::HandleCommand() {
    row::Perform(*this, RowFor(*this));
}
