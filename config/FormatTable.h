// The message format table: every display template, keyed by the IRC command or reply it shows.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "config/TemplateId.h"

// Ties together the two ways a template is named and the text it starts with. Files and callers
// that hold a string use the key, which TemplateForKey turns into the id; the settings store keeps
// its templates in an array and reaches them through IndexOf(id). The row itself is constant: a
// user's own template replaces the copy in the store, not the text here.
struct FormatDefault {
    // Must match the row's position, so a new id and its row have to go in at the same place in
    // both lists. SetDefaultTemplates stores by IndexOf(id) while ApplyFormatFile stores by row
    // number, and the two reach the same template only while these numbers agree.
    TemplateId id;
    // Serves as the key in the format file, as the part after "Format." in the configuration file
    // and as the argument of KSettings::Format. A suffix such as ".self" is an ordinary part of
    // the name: "MODE" and "MODE.self" are two unrelated keys, and neither falls back on the other
    // here. Keep keys unique, because TemplateForKey stops at the first match and a second row
    // with the same key could not be reached by name. The order check below looks at ids, not at
    // keys.
    const char* key;
    // Copied into the store as it stands, so it must not be null. Unlike text from the format
    // file, it goes through neither ExpandEscapes nor InsertOwnNames: a backslash followed by n,
    // or %UREAL, written here would stay in the template as those very characters. Placeholders
    // such as %NICK likewise remain in the stored text, to be filled in for each message.
    const char* text;
};

// The built-in templates, in the order of TemplateId.
// One row per key; the odd spellings are the program's own and are kept.
inline constexpr std::array<FormatDefault, kTemplateCount> kFormatDefaults = {{
    {TemplateId::kJoin, "JOIN", "%NICK has joined channel %CHANNEL"},
    {TemplateId::kKick, "KICK", "%NICK has kicked %KICKED out from channel %CHANNEL (%MESSAGE)"},
    {TemplateId::kMode, "MODE", "New mode for %CHANNEL set by %NICK: %MODE"},
    {TemplateId::kModeSelf, "MODE.self", "Your new mode is set: %MODE"},
    {TemplateId::kNick, "NICK", "%OLDNICK is now known as %NEWNICK"},
    {TemplateId::kPart, "PART", "%NICK has left channel %CHANNEL (%MESSAGE)"},
    {TemplateId::kPrivmsg, "PRIVMSG", "<%NICK> %MESSAGE"},
    {TemplateId::kPrivmsgSelf, "PRIVMSG.self", ">%NICK< %MESSAGE"},
    {TemplateId::kQuit, "QUIT", "%NICK has left IRC (%MESSAGE)"},
    {TemplateId::kTopic, "TOPIC", "New topic on %CHANNEL set by %NICK: %TOPIC"},
    {TemplateId::kRplTopic, "RPL_TOPIC", "Topic for %CHANNEL: %TOPIC"},
    {TemplateId::kRplNotopic, "RPL_NOTOPIC", "No topic is set for %CHANNEL"},
    {TemplateId::kRplUmodeis, "RPL_UMODEIS", "*** Mode for is %MODE"},
    {TemplateId::kRplWhowasuser, "RPL_WHOWASUSER", "%NICK was <%USER@%HOST> %NAME"},
    {TemplateId::kRplList, "RPL_LIST", "Topic for %CHANNEL (%USERS users): %TOPIC"},
    {TemplateId::kRplChannelmodeis, "RPL_CHANNELMODEIS", "Mode for %CHANNEL: %MODE"},
    {TemplateId::kRplWhoischannels, "RPL_WHOISCHANNELS", "channels: %CHANNELS"},
    {TemplateId::kRplWhoisidle, "RPL_WHOISIDLE", "IDLE for %SECONDS seconds"},
    {TemplateId::kRplWhoisserver, "RPL_WHOISSERVER", "on via server %SERVER (%TEXT)"},
    {TemplateId::kRplWhoisuser, "RPL_WHOISUSER", "%NICK is <%USER@%HOST> %NAME"},
    {TemplateId::kRplNowaway, "RPL_NOWAWAY", "*** You have beem marked as being away"},
    {TemplateId::kRplUnaway, "RPL_UNAWAY", "*** You are no longer marked as being away"},
    {TemplateId::kRplAway, "RPL_AWAY", "AWAY: %TEXT"},
    {TemplateId::kRplNamreply, "RPL_NAMREPLY", "%CHANNEL = %TEXT"},
    {TemplateId::kErrChannelisfull, "ERR_CHANNELISFULL", "*** Error: Sorry, channel %CHANNEL is full."},
    {TemplateId::kErrUnknownmode, "ERR_UNKNOWNMODE", "*** Error: '%MODE' %MESSAGE."},
    {TemplateId::kErrInviteonlychan, "ERR_INVITEONLYCHAN", "*** Error: Sorry, channel %CHANNEL is invited only."},
    {TemplateId::kErrBannedfromchan, "ERR_BANNEDFROMCHAN", "*** Error: Sorry, you are banned from channel %CHANNEL."},
    {TemplateId::kErrBadchannelkey, "ERR_BADCHANNELKEY", "*** Error: Sorry, incorrect key for channel %CHANNEL."},
    {TemplateId::kErrErroneusnickname, "ERR_ERRONEUSNICKNAME",
     "Orvellan: Erroneus Nickname.  Choose a new one with '/NICK newnick'."},
    {TemplateId::kErrNicknameinuse, "ERR_NICKNAMEINUSE",
     "Orvellan: Nickname %NICK already in use.  Choose a new one with '/NICK newnick'."},
    {TemplateId::kErrNotexttosend, "ERR_NOTEXTTOSEND", "Orvellan: No text to send"},
    {TemplateId::kErrUnknowncommand, "ERR_UNKNOWNCOMMAND", "*** Unknown command (%COMMAND)"},
    {TemplateId::kErrNomotd, "ERR_NOMOTD", "*** No message of the day in %SERVER"},
    {TemplateId::kErrNosuchchannel, "ERR_NOSUCHCHANNEL", "Orvellan: No such channel %CHANNEL"},
    {TemplateId::kErrToomanytargets, "ERR_TOOMANYTARGETS", "*** %MESSAGE (%NICK)"},
    {TemplateId::kErrNotregistered, "ERR_NOTREGISTERED", "*** You have not registered."},
    {TemplateId::kErrWasnosuchnick, "ERR_WASNOSUCHNICK", "Orvellan: No such user %NICK"},
    {TemplateId::kRplIsonYes, "RPL_ISON.yes", "Following people(s) are on: %NICK"},
    {TemplateId::kRplIsonNo, "RPL_ISON.no", "No one you requested is on now."},
    {TemplateId::kNotice, "NOTICE", "<%NICK> %MESSAGE"},
    {TemplateId::kAction, "ACTION", "* %NICK %MESSAGE"},
    {TemplateId::kActionSelf, "ACTION.self", "* %NICK %MESSAGE"},
    {TemplateId::kInvite, "INVITE", "*** %NICK invites you to channel %CHANNEL"},
    {TemplateId::kRplInviting, "RPL_INVITING", "*** Inviting user %NICK to channel %CHANNEL"},
    {TemplateId::kErrUseronchannel, "ERR_USERONCHANNEL", "*** %NICK is already on channel (%CHANNEL)"},
    // Replies of today's servers.
    {TemplateId::kKickSelf, "KICK.self", "%NICK has kicked you out from channel %CHANNEL (%MESSAGE)"},
    {TemplateId::kNotSent, "PRIVMSG.notsent", "Orvellan: Not sent, you are not on channel %CHANNEL (/JOIN %CHANNEL to come back): %MESSAGE"},
    {TemplateId::kErrNicknameinuseRetry, "ERR_NICKNAMEINUSE.retry", "*** Nickname %NICK is not available, trying %NEWNICK"},
    {TemplateId::kErrNicknameinuseNone, "ERR_NICKNAMEINUSE.none", "Orvellan: No nickname was taken (%NICK was the last one tried).  Choose a new one with '/NICK newnick'."},
    {TemplateId::kErrUnavailresource, "ERR_UNAVAILRESOURCE", "*** %NICK is temporarily unavailable: the server holds a name for a while after it was last used.  Try again later, or choose another."},
    {TemplateId::kRplWelcome, "RPL_WELCOME", "*** %TEXT"},
    {TemplateId::kRplYourhost, "RPL_YOURHOST", "*** %TEXT"},
    {TemplateId::kRplCreated, "RPL_CREATED", "*** %TEXT"},
    {TemplateId::kRplMyinfo, "RPL_MYINFO", "*** Server %SERVER, version %TEXT"},
    {TemplateId::kRplYourid, "RPL_YOURID", "*** Your unique ID is %TEXT"},
    {TemplateId::kRplStatsconn, "RPL_STATSCONN", "*** %TEXT"},
    {TemplateId::kRplLocalusers, "RPL_LOCALUSERS", "*** %TEXT"},
    {TemplateId::kRplGlobalusers, "RPL_GLOBALUSERS", "*** %TEXT"},
    {TemplateId::kRplHosthidden, "RPL_HOSTHIDDEN", "*** %HOST is now your displayed host"},
    {TemplateId::kRplTopicwhotime, "RPL_TOPICWHOTIME", "Topic for %CHANNEL set by %NICK at %TIME"},
    {TemplateId::kRplCreationtime, "RPL_CREATIONTIME", "%CHANNEL was created at %TIME"},
    {TemplateId::kRplChannelurl, "RPL_CHANNEL_URL", "Home page of %CHANNEL: %TEXT"},
    {TemplateId::kRplWhoisoperator, "RPL_WHOISOPERATOR", "%NICK is an IRC operator"},
    {TemplateId::kRplWhoisaccount, "RPL_WHOISACCOUNT", "%NICK is logged in as %TEXT"},
    {TemplateId::kRplWhoisactually, "RPL_WHOISACTUALLY", "%NICK is actually %TEXT"},
    {TemplateId::kRplWhoishost, "RPL_WHOISHOST", "%NICK: %TEXT"},
    {TemplateId::kRplWhoissecure, "RPL_WHOISSECURE", "%NICK is using a secure connection"},
    {TemplateId::kRplWhoiscertfp, "RPL_WHOISCERTFP", "%NICK: %TEXT"},
    {TemplateId::kRplWhoisspecial, "RPL_WHOISSPECIAL", "%NICK: %TEXT"},
    {TemplateId::kCtcpQuery, "CTCP", "*** %NICK asked for your %COMMAND"},
    {TemplateId::kCtcpReply, "CTCP.reply", "*** %NICK answered %COMMAND: %TEXT"},
    // Logging in, and the state of the link.
    {TemplateId::kRplLoggedin, "RPL_LOGGEDIN", "*** You are now logged in as %USER"},
    {TemplateId::kRplLoggedout, "RPL_LOGGEDOUT", "*** You are now logged out"},
    {TemplateId::kErrNicklocked, "ERR_NICKLOCKED", "*** Login refused: the account's nickname is locked (%TEXT)"},
    {TemplateId::kRplSaslsuccess, "RPL_SASLSUCCESS", "*** Login succeeded"},
    {TemplateId::kErrSaslfail, "ERR_SASLFAIL", "*** Login failed: the server did not accept the account name or its password (%TEXT)"},
    {TemplateId::kErrSasltoolong, "ERR_SASLTOOLONG", "*** Login failed: the login was too long for the server"},
    {TemplateId::kErrSaslaborted, "ERR_SASLABORTED", "*** Login aborted"},
    {TemplateId::kErrSaslalready, "ERR_SASLALREADY", "*** You are already logged in"},
    {TemplateId::kRplSaslmechs, "RPL_SASLMECHS", "*** The server logs in with %TEXT"},
    {TemplateId::kSaslRefused, "SASL.refused", "Orvellan: Not logged in as %USER, so not connected: the link is closed rather than registered under another identity.  Check SASL.Account and SASL.Password, or set SASL.Required false to connect without logging in."},
    {TemplateId::kSaslUnavailable, "SASL.unavailable", "Orvellan: The server offers no SASL login by %TEXT, so not connected: the link is closed rather than registered under another identity.  Set SASL.Required false to connect without logging in."},
    {TemplateId::kLinkNoAnswer, "LINK.noanswer", "Orvellan: No answer from the server for %SECONDS seconds: the link is taken as lost"},
    {TemplateId::kLinkDown, "LINK.down", "Orvellan: The link to the server is down; %CHANNEL is no longer joined"},
    {TemplateId::kLinkNotSent, "LINK.notsent", "Orvellan: Not sent, there is no link to the server: %MESSAGE"},
}};

namespace format_table_detail {
// Compares each row's id with the row's position and stops at the first that differs. With JOIN
// and KICK swapped, row 0 would hold kKick, whose index is 1, and the result would be false. A row
// left out in the middle is caught as well, since the rows after it move up by one. Being
// constexpr, it can run inside the static_assert below and costs nothing when the program runs.
constexpr bool InIdOrder() {
    // The array is declared with kTemplateCount elements, so this bound covers every row and stays
    // inside the array.
    for (size_t i = 0; i < kTemplateCount; ++i) {
        // One id has one index, so an id used in two rows fails in at least one of them.
        if (IndexOf(kFormatDefaults[i].id) != i)
            return false;
    }
    // Getting here means that row i holds the id with index i throughout, so the ids are distinct
    // and a row number can stand in for an id.
    return true;
}
} // namespace format_table_detail
// Stops the build when a row is out of place. Without it the mistake would show up only as wrong
// text: SetDefaultTemplates would still put each default under its own id, but ApplyFormatFile,
// which goes by row number, would store the user's KICK template under JOIN if those rows were
// swapped. As the check sits in the header, it is made wherever the table is included.
static_assert(format_table_detail::InIdOrder(), "the format table is in the order of TemplateId");

// The template a key of the format file names, compared exactly.
std::optional<TemplateId> TemplateForKey(std::string_view key);
