// The numeric reply handlers: one row per reply number that is shown through a template, shown
// as a "***" line, acted on or kept quiet, and a raw line for every other number.
#include <array>
#include <optional>
#include <cerrno>
#include <cstdlib>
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

constexpr char kSpace = ' ';

// Values of this table.

std::string_view Own(const KIRCMessage& m, std::string&) {
    return m.session->Nickname();
}

// An ISON reply lists the nicknames that are on; an empty list has a template of its own.
TemplateId IsonKey(const KIRCMessage& m) {
    return m.params[1].empty() ? TemplateId::kRplIsonNo : TemplateId::kRplIsonYes;
}

// Lines built without a template.

// The reply text without its first word (the nickname the reply is for): ':srv 251 me :There
// are 5 users' gives "*** There are 5 users". A text without a space, or with nothing but
// spaces after its first word, has nothing to show.
std::optional<std::string> StarLine(const KIRCMessage& m) {
    const std::string_view text = m.paramText;
    size_t pos = text.find_first_not_of(kSpace, text.find(kSpace));
    if (text.find(kSpace) == std::string_view::npos || pos == std::string_view::npos)
        return std::nullopt;
    if (text[pos] == ':')
        ++pos;
    return std::string("*** ").append(text.substr(pos)).append(1, '\n');
}

std::optional<std::string> RawLine(const KIRCMessage& m) {
    std::string line;
    line.append(m.prefix).append(1, ' ').append(m.command).append(1, ' ');
    return line.append(m.paramText).append(1, '\n');
}

// Steps after the line.

void MarkBack(KIRCMessage& m) {
    m.session->SetAway(false);
}
void MarkAway(KIRCMessage& m) {
    m.session->SetAway(true);
}

// The server's features (RPL_ISUPPORT): UTF8ONLY says it takes nothing but UTF-8.
void NoteFeatures(KIRCMessage& m) {
    for (size_t i = 1; i < m.params.size(); ++i) {
        if (m.params[i] == "UTF8ONLY")
            m.session->OutgoingEncoding().SetServerUTF8Only(true);
    }
}

// Asks for the history of a nickname that is not on; the answer comes as 314 or 406.
void AskWhowas(KIRCMessage& m) {
    m.session->SendLine(std::string("WHOWAS ").append(m.params[1]));
}

// The nicknames of a name list, with a leading "@" or "+" dropped, join the channel's records,
// but only while the channel has a window.
void RecordNames(KIRCMessage& m) {
    KIRCSession& session = *m.session;
    const std::string channel(m.params[2]);
    if (!session.HasWindow(channel) && channel != session.Nickname())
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
        session.Users().Find(std::string(names.substr(pos, end - pos)), true)->AddChannel(channel);
        pos = end;
    }
}

// The server has accepted the user: the nickname it gave is confirmed and the start-up
// commands go out.
void EndGreeting(KIRCMessage& m) {
    m.session->EndGreeting(m.params[0]);
}

using NumericRow = HandlerRow<int>;

// Reply names are those of RFC 1459.
// clang-format off
constexpr NumericRow kNumericRows[] = {
    // Number  Shows                              Placeholders, in order
    //         Target                             Then
    {5,   Built(RawLine),                     {},
              kPrivateWindow,                 NoteFeatures}, // RPL_ISUPPORT
    {221, Template(TemplateId::kRplUmodeis),                {{ph::kMode, P1}},
              kPrivateWindow,                 kNothing},
    {301, Template(TemplateId::kRplAway),                   {{ph::kNick, P1}, {ph::kText, P2}},
              kPrivateWindow,                 kNothing},
    {303, ChosenTemplate(IsonKey),                {{ph::kNick, P1}, {ph::kText, P1}},
              kPrivateWindow,                 kNothing},
    {305, Template(TemplateId::kRplUnaway),                 {},
              kPrivateWindow,                 MarkBack},
    {306, Template(TemplateId::kRplNowaway),                {},
              kPrivateWindow,                 MarkAway},
    {311, Template(TemplateId::kRplWhoisuser),              {{ph::kNick, P1}, {ph::kUser, P2},
                                                   {ph::kHost, P3}, {ph::kName, P5}},
              kPrivateWindow,                 kNothing},
    {312, Template(TemplateId::kRplWhoisserver),            {{ph::kServer, P2}, {ph::kText, P3}},
              kPrivateWindow,                 kNothing},
    {314, Template(TemplateId::kRplWhowasuser),             {{ph::kNick, P1}, {ph::kUser, P2},
                                                   {ph::kHost, P3}, {ph::kName, P5}},
              kPrivateWindow,                 kNothing},
    {317, Template(TemplateId::kRplWhoisidle),              {{ph::kSeconds, P2}},
              kPrivateWindow,                 kNothing},
    {319, Template(TemplateId::kRplWhoischannels),          {{ph::kChannels, P2}},
              kPrivateWindow,                 kNothing},
    {322, Template(TemplateId::kRplList),                   {{ph::kChannel, P1}, {ph::kUsers, P2},
                                                   {ph::kTopic, P3}},
              Named(P1),                          kNothing},
    {324, Template(TemplateId::kRplChannelmodeis),          {{ph::kChannel, P1}, {ph::kMode, P2}},
              Named(P1),                          kNothing},
    {331, Template(TemplateId::kRplNotopic),                {{ph::kChannel, P1}},
              Named(P1),                          kNothing},
    {332, Template(TemplateId::kRplTopic),                  {{ph::kChannel, P1}, {ph::kTopic, P2}},
              Named(P1),                          kNothing},
    {341, Template(TemplateId::kRplInviting),               {{ph::kNick, P1}, {ph::kChannel, P2}},
              Named(P2),                          kNothing},
    // The who-reply line: flags, channel, nickname, <user@host>, hops and full name.
    {352, FixedFormat("%06\t%01\t%05\t<%02@%03>\t%07\n"),
                                                  {{"%06", P6}, {"%01", P1}, {"%05", P5},
                                                   {"%02", P2}, {"%03", P3}, {"%07", P7}},
              Named(P1),                          kNothing},
    {353, Template(TemplateId::kRplNamreply),               {{ph::kChannel, P2}, {ph::kText, P3}},
              Named(P2),                          RecordNames},
    {403, Template(TemplateId::kErrNosuchchannel),          {{ph::kChannel, P1}},
              kPrivateWindow,                 kNothing},
    {406, Template(TemplateId::kErrWasnosuchnick),          {{ph::kNick, P1}},
              kPrivateWindow,                 kNothing},
    {412, Template(TemplateId::kErrNotexttosend),           {},
              kPrivateWindow,                 kNothing},
    {421, Template(TemplateId::kErrUnknowncommand),         {{ph::kCommand, P1}},
              kPrivateWindow,                 kNothing},
    {422, Template(TemplateId::kErrNomotd),                 {{ph::kServer, Prefix}},
              kPrivateWindow,                 kNothing},
    {432, Template(TemplateId::kErrErroneusnickname),       {},
              kPrivateWindow,                 kNothing},
    {433, Template(TemplateId::kErrNicknameinuse),          {{ph::kNick, P1}},
              UserWindows(Own),                   kNothing},
    {443, Template(TemplateId::kErrUseronchannel),          {{ph::kNick, P1}, {ph::kChannel, P2}},
              Named(P2),                          kNothing},
    {451, Template(TemplateId::kErrNotregistered),          {},
              kPrivateWindow,                 kNothing},
    {471, Template(TemplateId::kErrChannelisfull),          {{ph::kChannel, P1}},
              kPrivateWindow,                 kNothing},
    {472, Template(TemplateId::kErrUnknownmode),            {{ph::kMode, P1}, {ph::kMessage, P2}},
              kPrivateWindow,                 kNothing},
    {473, Template(TemplateId::kErrInviteonlychan),         {{ph::kChannel, P1}},
              kPrivateWindow,                 kNothing},
    {474, Template(TemplateId::kErrBannedfromchan),         {{ph::kChannel, P1}},
              kPrivateWindow,                 kNothing},
    {475, Template(TemplateId::kErrBadchannelkey),          {{ph::kChannel, P1}},
              kPrivateWindow,                 kNothing},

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
