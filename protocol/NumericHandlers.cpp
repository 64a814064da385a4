// The numeric reply handlers: one row per reply number that is shown through a template, shown
// as a "***" line, acted on or kept quiet, and a raw line for every other number.
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <optional>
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

// The last parameter: the text of a reply whose counts come before it or not at all.
std::string_view LastParam(const KIRCMessage& m, std::string&) {
    for (size_t i = m.params.size(); i-- > 0;) {
        if (!m.params[i].empty())
            return m.params[i];
    }
    return {};
}

// The parameters from the third on, one space between each.
std::string_view ParamsFromThird(const KIRCMessage& m, std::string& words) {
    words.clear();
    for (size_t i = 2; i < m.params.size() && !m.params[i].empty(); ++i)
        words.append(i > 2 ? " " : "").append(m.params[i]);
    return words;
}

// A time in seconds since 1970 as the local date and time; any other text as it is.
std::string_view TimeOf(std::string_view seconds, std::string& storage) {
    time_t when = 0;
    const auto [end, error] =
        std::from_chars(seconds.data(), seconds.data() + seconds.size(), when);
    std::tm local{};
    if (seconds.empty() || error != std::errc() || end != seconds.data() + seconds.size() ||
        localtime_r(&when, &local) == nullptr)
        return seconds;
    char text[64];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    storage.assign(text, length);
    return storage;
}
std::string_view TimeP2(const KIRCMessage& m, std::string& storage) {
    return TimeOf(m.params[2], storage);
}
std::string_view TimeP3(const KIRCMessage& m, std::string& storage) {
    return TimeOf(m.params[3], storage);
}

// A name list without the spaces some servers leave at its end.
std::string_view NamesText(const KIRCMessage& m, std::string&) {
    const std::string_view names = m.params[3];
    return names.substr(0, names.find_last_not_of(kSpace) + 1);
}

std::string_view NextNick(const KIRCMessage& m, std::string& storage) {
    storage = m.session->NextNickname();
    return storage;
}

// Conditions: a refused nickname at registration is replaced by the session, as long as it has
// tries left; once registered, the user chooses.
bool RetriesNickname(const KIRCMessage& m) {
    return !m.session->Registered() && !m.session->NextNickname().empty();
}
bool GivesUpNickname(const KIRCMessage& m) {
    return !m.session->Registered();
}

// An ISON reply lists the nicknames that are on; an empty list has a template of its own.
TemplateId IsonKey(const KIRCMessage& m) {
    return m.params[1].empty() ? TemplateId::kRplIsonNo : TemplateId::kRplIsonYes;
}

// Lines built without a template.

// The reply's parameters after the first (the nickname the reply is for), one space between
// each: ':srv 254 me 15 :channels formed' gives "*** 15 channels formed". A reply with nothing
// after its first parameter has nothing to show.
std::optional<std::string> StarLine(const KIRCMessage& m) {
    std::string line = "*** ";
    for (size_t i = 1; i < m.params.size() && !m.params[i].empty(); ++i)
        line.append(i > 1 ? " " : "").append(m.params[i]);
    if (line.size() == 4)
        return std::nullopt;
    return line.append(1, '\n');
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

// Asks for the history of a nickname that is not on; the answer comes as 314 or 406.
void AskWhowas(KIRCMessage& m) {
    m.session->SendLine(std::string("WHOWAS ").append(m.params[1]));
}

// The nicknames of a name list, with every status symbol in front of them dropped (several
// with multi-prefix), join the channel's records, but only while the channel has a window.
void RecordNames(KIRCMessage& m) {
    KIRCSession& session = *m.session;
    const std::string_view channel = m.params[2];
    if (!session.HasWindow(channel) && !session.IsOwnNick(channel))
        return;
    const KServerFeatures& features = session.Features();
    const std::string_view names = m.params[3];
    size_t pos = 0;
    for (;;) {
        while (pos < names.size() && names[pos] == kSpace)
            ++pos;
        if (pos == names.size())
            return;
        size_t end = names.find(kSpace, pos);
        if (end == std::string_view::npos)
            end = names.size();
        const size_t entry = pos;
        while (pos < end && features.IsPrefix(names[pos]))
            ++pos;
        if (pos < end) {
            session.AddMember(names.substr(pos, end - pos), channel);
            session.NameListed(names.substr(entry, end - entry), channel);
        }
        pos = end;
    }
}

// The names of a channel are complete: they make its member list.
void EndNames(KIRCMessage& m) {
    m.session->NamesEnded(m.params[1]);
}

// The server has accepted the user: the nickname it gave is confirmed and the start-up
// commands go out.
void EndGreeting(KIRCMessage& m) {
    m.session->EndGreeting(m.params[0]);
}

void Welcome(KIRCMessage& m) {
    m.session->Welcome(m.params[0]);
}

void TryNextNick(KIRCMessage& m) {
    m.session->TryNextNickname();
}

// The tokens of a 005 reply: every parameter after the nickname but the closing text.
void ReadFeatures(KIRCMessage& m) {
    size_t count = 1;
    while (count < m.params.size() && !m.params[count].empty())
        ++count;
    const bool closingText = m.paramText.find(" :") != std::string_view::npos;
    for (size_t i = 1; i + (closingText ? 1 : 0) < count; ++i)
        m.session->ReadFeature(m.params[i]);
}

// Capability negotiation and the login.
bool RefusesCap(const KIRCMessage& m) {
    return m.session->Capabilities().Negotiating() && m.params[1] == "CAP";
}
bool Negotiating(const KIRCMessage& m) {
    return m.session->Capabilities().Negotiating();
}
void CapNotSupported(KIRCMessage& m) {
    m.session->Capabilities().NotSupported();
}
void LoginSucceeded(KIRCMessage& m) {
    m.session->Capabilities().LoginSucceeded();
}
void LoginFailed(KIRCMessage& m) {
    m.session->Capabilities().LoginFailed();
}

using NumericRow = HandlerRow<int>;

// The line of a refusal about a channel that has no template of its own.
constexpr const char* kChannelError = "*** %CHANNEL: %TEXT\n";

// Reply names are those of RFC 1459.
// clang-format off
constexpr NumericRow kNumericRows[] = {
    // Number  Shows                              Placeholders, in order
    //         Target                             Then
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
    {353, Template(TemplateId::kRplNamreply),               {{ph::kChannel, P2}, {ph::kText, NamesText}},
              Named(P2),                          RecordNames},
    {403, Template(TemplateId::kErrNosuchchannel),          {{ph::kChannel, P1}},
              Named(P1),                          kNothing},
    {406, Template(TemplateId::kErrWasnosuchnick),          {{ph::kNick, P1}},
              kPrivateWindow,                 kNothing},
    {412, Template(TemplateId::kErrNotexttosend),           {},
              kPrivateWindow,                 kNothing},
    // A server without CAP: registration goes on without it.
    {421, kShowsNothing,                                    {},
              kNowhere,                       CapNotSupported, RefusesCap},
    {421, Template(TemplateId::kErrUnknowncommand),         {{ph::kCommand, P1}},
              kPrivateWindow,                 kNothing},
    {422, Template(TemplateId::kErrNomotd),                 {{ph::kServer, Prefix}},
              kPrivateWindow,                 EndGreeting},
    // A refused nickname: before the welcome the session tries another by itself.
    {432, Template(TemplateId::kErrNicknameinuseRetry),     {{ph::kNick, P1}, {ph::kNewNick, NextNick}},
              kPrivateWindow,                 TryNextNick,     RetriesNickname},
    {432, Template(TemplateId::kErrNicknameinuseNone),      {{ph::kNick, P1}},
              kPrivateWindow,                 kNothing,        GivesUpNickname},
    {432, Template(TemplateId::kErrErroneusnickname),       {},
              kPrivateWindow,                 kNothing},
    {433, Template(TemplateId::kErrNicknameinuseRetry),     {{ph::kNick, P1}, {ph::kNewNick, NextNick}},
              kPrivateWindow,                 TryNextNick,     RetriesNickname},
    {433, Template(TemplateId::kErrNicknameinuseNone),      {{ph::kNick, P1}},
              kPrivateWindow,                 kNothing,        GivesUpNickname},
    {433, Template(TemplateId::kErrNicknameinuse),          {{ph::kNick, P1}},
              UserWindows(Own),                   kNothing},
    {437, Template(TemplateId::kErrNicknameinuseRetry),     {{ph::kNick, P1}, {ph::kNewNick, NextNick}},
              kPrivateWindow,                 TryNextNick,     RetriesNickname},
    {437, Template(TemplateId::kErrNicknameinuseNone),      {{ph::kNick, P1}},
              kPrivateWindow,                 kNothing,        GivesUpNickname},
    {437, Template(TemplateId::kErrUnavailresource),        {{ph::kNick, P1}},
              Named(P1),                          kNothing},
    {443, Template(TemplateId::kErrUseronchannel),          {{ph::kNick, P1}, {ph::kChannel, P2}},
              Named(P2),                          kNothing},
    {451, kShowsNothing,                                    {},
              kNowhere,                       CapNotSupported, RefusesCap},
    {451, Template(TemplateId::kErrNotregistered),          {},
              kPrivateWindow,                 kNothing},
    {471, Template(TemplateId::kErrChannelisfull),          {{ph::kChannel, P1}},
              Named(P1),                          kNothing},
    {472, Template(TemplateId::kErrUnknownmode),            {{ph::kMode, P1}, {ph::kMessage, P2}},
              kPrivateWindow,                 kNothing},
    {473, Template(TemplateId::kErrInviteonlychan),         {{ph::kChannel, P1}},
              Named(P1),                          kNothing},
    {474, Template(TemplateId::kErrBannedfromchan),         {{ph::kChannel, P1}},
              Named(P1),                          kNothing},
    {475, Template(TemplateId::kErrBadchannelkey),          {{ph::kChannel, P1}},
              Named(P1),                          kNothing},

    // The greeting. 005 shows nothing: what the server supports is read, not shown.
    {1,   Template(TemplateId::kRplWelcome),                {{ph::kText, P1}},
              kPrivateWindow,                 Welcome},
    {2,   Template(TemplateId::kRplYourhost),               {{ph::kText, P1}},
              kPrivateWindow,                 kNothing},
    {3,   Template(TemplateId::kRplCreated),                {{ph::kText, P1}},
              kPrivateWindow,                 kNothing},
    {4,   Template(TemplateId::kRplMyinfo),                 {{ph::kServer, P1}, {ph::kText, P2}},
              kPrivateWindow,                 kNothing},
    {5,   kShowsNothing,                                    {},
              kNowhere,                       ReadFeatures},
    {42,  Template(TemplateId::kRplYourid),                 {{ph::kText, P1}},
              kPrivateWindow,                 kNothing},
    {250, Template(TemplateId::kRplStatsconn),              {{ph::kText, LastParam}},
              kPrivateWindow,                 kNothing},
    {265, Template(TemplateId::kRplLocalusers),             {{ph::kText, LastParam}},
              kPrivateWindow,                 kNothing},
    {266, Template(TemplateId::kRplGlobalusers),            {{ph::kText, LastParam}},
              kPrivateWindow,                 kNothing},
    {396, Template(TemplateId::kRplHosthidden),             {{ph::kHost, P1}},
              kPrivateWindow,                 kNothing},
    // Whois lines of today's servers.
    {276, Template(TemplateId::kRplWhoiscertfp),            {{ph::kNick, P1}, {ph::kText, P2}},
              kPrivateWindow,                 kNothing},
    {313, Template(TemplateId::kRplWhoisoperator),          {{ph::kNick, P1}},
              kPrivateWindow,                 kNothing},
    {320, Template(TemplateId::kRplWhoisspecial),           {{ph::kNick, P1}, {ph::kText, P2}},
              kPrivateWindow,                 kNothing},
    {330, Template(TemplateId::kRplWhoisaccount),           {{ph::kNick, P1}, {ph::kText, P2}},
              kPrivateWindow,                 kNothing},
    {338, Template(TemplateId::kRplWhoisactually),          {{ph::kNick, P1}, {ph::kText, ParamsFromThird}},
              kPrivateWindow,                 kNothing},
    {378, Template(TemplateId::kRplWhoishost),              {{ph::kNick, P1}, {ph::kText, P2}},
              kPrivateWindow,                 kNothing},
    {671, Template(TemplateId::kRplWhoissecure),            {{ph::kNick, P1}},
              kPrivateWindow,                 kNothing},
    // What a channel's window shows of the channel.
    {328, Template(TemplateId::kRplChannelurl),             {{ph::kChannel, P1}, {ph::kText, P2}},
              Named(P1),                          kNothing},
    {329, Template(TemplateId::kRplCreationtime),           {{ph::kChannel, P1}, {ph::kTime, TimeP2}},
              Named(P1),                          kNothing},
    {333, Template(TemplateId::kRplTopicwhotime),           {{ph::kChannel, P1}, {ph::kNick, P2},
                                                   {ph::kTime, TimeP3}},
              Named(P1),                          kNothing},
    // Refusals about a channel, in its window when it has one.
    {404, FixedFormat(kChannelError), {{ph::kChannel, P1}, {ph::kText, P2}}, Named(P1), kNothing},
    {405, FixedFormat(kChannelError), {{ph::kChannel, P1}, {ph::kText, P2}}, Named(P1), kNothing},
    {442, FixedFormat(kChannelError), {{ph::kChannel, P1}, {ph::kText, P2}}, Named(P1), kNothing},
    {470, FixedFormat(kChannelError), {{ph::kChannel, P1}, {ph::kText, ParamsFromThird}},
                                                                          Named(P1), kNothing},
    {476, FixedFormat(kChannelError), {{ph::kChannel, P1}, {ph::kText, P2}}, Named(P1), kNothing},
    {477, FixedFormat(kChannelError), {{ph::kChannel, P1}, {ph::kText, P2}}, Named(P1), kNothing},
    {482, FixedFormat(kChannelError), {{ph::kChannel, P1}, {ph::kText, P2}}, Named(P1), kNothing},

    // The login. The numbers after the nickname: 900 its mask and the account, 908 the
    // mechanisms; the others their text.
    {900, Template(TemplateId::kRplLoggedin),               {{ph::kUser, P2}, {ph::kText, P3}},
              kPrivateWindow,                 kNothing},
    {901, Template(TemplateId::kRplLoggedout),              {{ph::kText, P2}},
              kPrivateWindow,                 kNothing},
    {902, Template(TemplateId::kErrNicklocked),             {{ph::kText, P1}},
              kPrivateWindow,                 kNothing},
    {903, Template(TemplateId::kRplSaslsuccess),            {{ph::kText, P1}},
              kPrivateWindow,                 LoginSucceeded},
    {904, Template(TemplateId::kErrSaslfail),               {{ph::kText, P1}},
              kPrivateWindow,                 LoginFailed},
    {905, Template(TemplateId::kErrSasltoolong),            {{ph::kText, P1}},
              kPrivateWindow,                 LoginFailed},
    {906, Template(TemplateId::kErrSaslaborted),            {{ph::kText, P1}},
              kPrivateWindow,                 LoginFailed},
    {907, Template(TemplateId::kErrSaslalready),            {{ph::kText, P1}},
              kPrivateWindow,                 LoginSucceeded},
    {908, Template(TemplateId::kRplSaslmechs),              {{ph::kText, P1}},
              kPrivateWindow,                 kNothing},
    {410, kShowsNothing,                                    {},
              kNowhere,                       CapNotSupported, Negotiating}, // ERR_INVALIDCAPCMD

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
    {366, kShowsNothing, {}, kNowhere, EndNames}, // RPL_ENDOFNAMES
    {368, kShowsNothing, {}, kNowhere, kNothing}, // RPL_ENDOFBANLIST
    {369, kShowsNothing, {}, kNowhere, kNothing}, // RPL_ENDOFWHOWAS
    {374, kShowsNothing, {}, kNowhere, kNothing}, // RPL_ENDOFINFO
    {375, kShowsNothing, {}, kNowhere, kNothing}, // RPL_MOTDSTART
    {392, kShowsNothing, {}, kNowhere, kNothing}, // RPL_USERSSTART
    {394, kShowsNothing, {}, kNowhere, kNothing}, // RPL_ENDOFUSERS
};

// Every other number, including 0 (a command that is not a number), is shown raw.
constexpr NumericRow kOtherNumber = {0, Built(RawLine), {}, kPrivateWindow, kNothing};
// clang-format on

// Reply numbers have three digits; the table is indexed once by number.
constexpr int kNumbers = 1000;

// The first row of each number; a number's rows stand together in the table.
struct RowIndex {
    std::array<const NumericRow*, kNumbers> rows{};

    RowIndex() {
        for (const NumericRow& row : kNumericRows) {
            if (rows[row.key] == nullptr)
                rows[row.key] = &row;
        }
    }
};

// The C library's decimal conversion: leading digits, 0 when there are none. Values beyond the
// table's range cannot name a row. The command is copied so that the conversion ends with it.
long ReplyNumber(std::string_view command) {
    // Three digits, what servers send, read as they stand.
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (command.size() == 3 && digit(command[0]) && digit(command[1]) && digit(command[2]))
        return (command[0] - '0') * 100 + (command[1] - '0') * 10 + (command[2] - '0');
    const std::string text(command);
    errno = 0;
    long number = std::strtol(text.c_str(), nullptr, 10);
    return errno == ERANGE ? -1 : number;
}

// Of a number's rows, the first whose condition holds.
const NumericRow& RowFor(const KIRCMessage& m) {
    static const RowIndex index;
    long number = ReplyNumber(m.command);
    if (number < 0 || number >= kNumbers || index.rows[number] == nullptr)
        return kOtherNumber;
    for (const NumericRow* row = index.rows[number];
         row != std::end(kNumericRows) && row->key == number; ++row) {
        if (row->when == nullptr || row->when(m))
            return *row;
    }
    return kOtherNumber;
}

} // namespace

void KIRCMessage::HandleNumeric() {
    row::Perform(*this, RowFor(*this));
}
