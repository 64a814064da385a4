// The message format table: every display template, keyed by the IRC command or reply it shows.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "config/TemplateId.h"

struct FormatDefault {
    TemplateId id;
    const char* key;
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
}};

namespace format_table_detail {
constexpr bool InIdOrder() {
    for (size_t i = 0; i < kTemplateCount; ++i) {
        if (IndexOf(kFormatDefaults[i].id) != i)
            return false;
    }
    return true;
}
} // namespace format_table_detail
static_assert(format_table_detail::InIdOrder(), "the format table is in the order of TemplateId");

// The template a key of the format file names, compared exactly.
std::optional<TemplateId> TemplateForKey(std::string_view key);
