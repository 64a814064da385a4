// The numeric reply handlers: one row per reply number that is shown through a template, shown
// as a "***" line, acted on or kept quiet, and a raw line for every other number.
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "connection/KIRCConnection.h"
#include "protocol/HandlerRow.h"
#include "protocol/KIRCMessage.h"
#include "protocol/KIRCUser.h"
#include "protocol/Placeholders.h"

namespace {

using namespace row;
namespace ph = placeholder;

constexpr char kSpace = ' ';

// Values of this table.

std::string_view Own(const KIRCMessage& m, std::string&) {
    return m.connection->nickname;
}

// An ISON reply lists the nicknames that are on; an empty list has a template of its own.
const char* IsonKey(const KIRCMessage& m) {
    return m.params[1].empty() ? "RPL_ISON.no" : "RPL_ISON.yes";
}

// Lines built without a template.

// The reply text without its first word (the nickname the reply is for): ':srv 251 me :There
// are 5 users' gives "*** There are 5 users". A text without a space, or with nothing but
// spaces after its first word, is read past its end: such a reply shows nothing.
std::string StarLine(const KIRCMessage& m) {
    const std::string_view text = m.paramText;
    size_t pos = text.find(kSpace);
    while (text.at(pos) == kSpace)
        ++pos;
    if (text.at(pos) == ':')
        ++pos;
    return std::string("*** ").append(text.substr(pos)).append(1, '\n');
}

std::string RawLine(const KIRCMessage& m) {
    std::string line;
    line.append(m.prefix).append(1, ' ').append(m.command).append(1, ' ');
    return line.append(m.paramText).append(1, '\n');
}

// Steps after the line.

void MarkBack(KIRCMessage& m) {
    m.connection->away = false;
}
void MarkAway(KIRCMessage& m) {
    m.connection->away = true;
}

// Asks for the history of a nickname that is not on; the answer comes as 314 or 406.
void AskWhowas(KIRCMessage& m) {
    m.connection->SendLine(std::string("WHOWAS ").append(m.params[1]));
}

// The nicknames of a name list, with a leading "@" or "+" dropped, join the channel's records,
// but only while the channel has a window.
void RecordNames(KIRCMessage& m) {
    KIRCConnection* connection = m.connection;
    const std::string channel(m.params[2]);
    if (connection->FindWindow(channel, false) == nullptr)
        return;
    const std::string_view names = m.params[3];
    size_t pos = 0;
    for (;;) {
        while (pos < names.size() && names[pos] == kSpace)
            ++pos;
        if (pos == names.size())
            return;
        if (names[pos] == '@' || names[pos] == '+')
            ++pos;
        size_t end = names.find(kSpace, pos);
        if (end == std::string_view::npos)
            end = names.size();
        connection->FindUser(std::string(names.substr(pos, end - pos)), true)->AddChannel(channel);
        pos = end;
    }
}

// The server has accepted the user: the nickname it gave is confirmed and the start-up
// commands go out.
void EndGreeting(KIRCMessage& m) {
    KIRCConnection* connection = m.connection;
    const std::string nick(m.params[0]);
    connection->FindUser(nick, true);
    connection->SetNickname(nick);
    connection->SendStartup();
}

using NumericRow = HandlerRow<int>;

// Reply names are those of RFC 1459.
// clang-format off
constexpr NumericRow kNumericRows[] = {
    // Number  Shows                              Placeholders, in order
    //         Target                             Then
    {221, Template("RPL_UMODEIS"),                {{ph::kMode, P1}},
              Named(PrivateName),                 kNothing},
    {301, Template("RPL_AWAY"),                   {{ph::kNick, P1}, {ph::kText, P2}},
              Named(PrivateName),                 kNothing},
    {303, ChosenTemplate(IsonKey),                {{ph::kNick, P1}, {ph::kText, P1}},
              Named(PrivateName),                 kNothing},
    {305, Template("RPL_UNAWAY"),                 {},
              Named(PrivateName),                 MarkBack},
    {306, Template("RPL_NOWAWAY"),                {},
              Named(PrivateName),                 MarkAway},
    {311, Template("RPL_WHOISUSER"),              {{ph::kNick, P1}, {ph::kUser, P2},
                                                   {ph::kHost, P3}, {ph::kName, P5}},
              Named(PrivateName),                 kNothing},
    {312, Template("RPL_WHOISSERVER"),            {{ph::kServer, P2}, {ph::kText, P3}},
              Named(PrivateName),                 kNothing},
    {314, Template("RPL_WHOWASUSER"),             {{ph::kNick, P1}, {ph::kUser, P2},
                                                   {ph::kHost, P3}, {ph::kName, P5}},
              Named(PrivateName),                 kNothing},
    {317, Template("RPL_WHOISIDLE"),              {{ph::kSeconds, P2}},
              Named(PrivateName),                 kNothing},
    {319, Template("RPL_WHOISCHANNELS"),          {{ph::kChannels, P2}},
              Named(PrivateName),                 kNothing},
    {322, Template("RPL_LIST"),                   {{ph::kChannel, P1}, {ph::kUsers, P2},
                                                   {ph::kTopic, P3}},
              Named(P1),                          kNothing},
    {324, Template("RPL_CHANNELMODEIS"),          {{ph::kChannel, P1}, {ph::kMode, P2}},
              Named(P1),                          kNothing},
    {331, Template("RPL_NOTOPIC"),                {{ph::kChannel, P1}},
              Named(P1),                          kNothing},
    {332, Template("RPL_TOPIC"),                  {{ph::kChannel, P1}, {ph::kTopic, P2}},
              Named(P1),                          kNothing},
    {341, Template("RPL_INVITING"),               {{ph::kNick, P1}, {ph::kChannel, P2}},
              Named(P2),                          kNothing},
    // The who-reply line: flags, channel, nickname, <user@host>, hops and full name.
    {352, FixedFormat("%06\t%01\t%05\t<%02@%03>\t%07\n"),
                                                  {{"%06", P6}, {"%01", P1}, {"%05", P5},
                                                   {"%02", P2}, {"%03", P3}, {"%07", P7}},
              Named(P1),                          kNothing},
    {353, Template("RPL_NAMREPLY"),               {{ph::kChannel, P2}, {ph::kText, P3}},
              Named(P2),                          RecordNames},
    {403, Template("ERR_NOSUCHCHANNEL"),          {{ph::kChannel, P1}},
              Named(PrivateName),                 kNothing},
    {406, Template("ERR_WASNOSUCHNICK"),          {{ph::kNick, P1}},
              Named(PrivateName),                 kNothing},
    {412, Template("ERR_NOTEXTTOSEND"),           {},
              Named(PrivateName),                 kNothing},
    {421, Template("ERR_UNKNOWNCOMMAND"),         {{ph::kCommand, P1}},
              Named(PrivateName),                 kNothing},
    {422, Template("ERR_NOMOTD"),                 {{ph::kServer, Prefix}},
              Named(PrivateName),                 kNothing},
    {432, Template("ERR_ERRONEUSNICKNAME"),       {},
              Named(PrivateName),                 kNothing},
    {433, Template("ERR_NICKNAMEINUSE"),          {{ph::kNick, P1}},
              UserWindows(Own),                   kNothing},
    {443, Template("ERR_USERONCHANNEL"),          {{ph::kNick, P1}, {ph::kChannel, P2}},
              Named(P2),                          kNothing},
    {451, Template("ERR_NOTREGISTERED"),          {},
              Named(PrivateName),                 kNothing},
    {471, Template("ERR_CHANNELISFULL"),          {{ph::kChannel, P1}},
              Named(PrivateName),                 kNothing},
    {472, Template("ERR_UNKNOWNMODE"),            {{ph::kMode, P1}, {ph::kMessage, P2}},
              Named(PrivateName),                 kNothing},
    {473, Template("ERR_INVITEONLYCHAN"),         {{ph::kChannel, P1}},
              Named(PrivateName),                 kNothing},
    {474, Template("ERR_BANNEDFROMCHAN"),         {{ph::kChannel, P1}},
              Named(PrivateName),                 kNothing},
    {475, Template("ERR_BADCHANNELKEY"),          {{ph::kChannel, P1}},
              Named(PrivateName),                 kNothing},

    // Rows without a template.
    {251, Built(StarLine), {}, kPrivateWindow, kNothing}, // RPL_LUSERCLIENT
    {252, Built(StarLine), {}, kPrivateWindow, kNothing}, // RPL_LUSEROP
    {253, Built(StarLine), {}, kPrivateWindow, kNothing}, // RPL_LUSERUNKNOWN
    {254, Built(StarLine), {}, kPrivateWindow, kNothing}, // RPL_LUSERCHANNELS
    {255, Built(StarLine), {}, kPrivateWindow, kNothing}, // RPL_LUSERME
    {372, Built(StarLine), {}, kPrivateWindow, kNothing}, // RPL_MOTD
    {376, kShowsNothing,   {}, kNowhere,       EndGreeting}, // RPL_ENDOFMOTD
    {401, kShowsNothing,   {}, kNowhere,       AskWhowas},   // ERR_NOSUCHNICK

    // The start-of-list and end-of-list replies show nothing.
    {219, kShowsNothing, {}, kNowhere, kNothing}, // RPL_ENDOFSTATS
    {315, kShowsNothing, {}, kNowhere, kNothing}, // RPL_ENDOFWHO
    {318, kShowsNothing, {}, kNowhere, kNothing}, // RPL_ENDOFWHOIS
    {321, kShowsNothing, {}, kNowhere, kNothing}, // RPL_LISTSTART
    {323, kShowsNothing, {}, kNowhere, kNothing}, // RPL_LISTEND
    {365, kShowsNothing, {}, kNowhere, kNothing}, // RPL_ENDOFLINKS
    {366, kShowsNothing, {}, kNowhere, kNothing}, // RPL_ENDOFNAMES
    {368, kShowsNothing, {}, kNowhere, kNothing}, // RPL_ENDOFBANLIST
    {369, kShowsNothing, {}, kNowhere, kNothing}, // RPL_ENDOFWHOWAS
    {374, kShowsNothing, {}, kNowhere, kNothing}, // RPL_ENDOFINFO
    {375, kShowsNothing, {}, kNowhere, kNothing}, // RPL_MOTDSTART
    {392, kShowsNothing, {}, kNowhere, kNothing}, // RPL_USERSSTART
    {394, kShowsNothing, {}, kNowhere, kNothing}, // RPL_ENDOFUSERS
};

// Every other number, including 0 (a command that is not a number) and the greeting replies
// 001 to 005, is shown raw.
constexpr NumericRow kOtherNumber = {0, Built(RawLine), {}, kPrivateWindow, kNothing};
// clang-format on

// Reply numbers have three digits; the table is indexed once by number.
constexpr int kNumbers = 1000;

struct RowIndex {
    std::array<const NumericRow*, kNumbers> rows{};

    RowIndex() {
        for (const NumericRow& row : kNumericRows)
            rows[row.key] = &row;
    }
};

// The C library's decimal conversion: leading digits, 0 when there are none. Values beyond the
// table's range cannot name a row. The command is copied so that the conversion ends with it.
long ReplyNumber(std::string_view command) {
    const std::string text(command);
    errno = 0;
    long number = std::strtol(text.c_str(), nullptr, 10);
    return errno == ERANGE ? -1 : number;
}

const NumericRow& RowFor(const KIRCMessage& m) {
    static const RowIndex index;
    long number = ReplyNumber(m.command);
    if (number < 0 || number >= kNumbers || index.rows[number] == nullptr)
        return kOtherNumber;
    return *index.rows[number];
}

} // namespace

void KIRCMessage::HandleNumeric() {
    row::Perform(*this, RowFor(*this));
}
