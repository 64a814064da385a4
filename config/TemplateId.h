// The names of the display templates, one for each row of the format table and in its order:
// a template is addressed by its name, so that a misspelt one does not compile.
#pragma once

#include <cstddef>
#include <cstdint>

enum class TemplateId : uint8_t {
    kJoin, // JOIN
    kKick, // KICK
    kMode, // MODE
    kModeSelf, // MODE.self
    kNick, // NICK
    kPart, // PART
    kPrivmsg, // PRIVMSG
    kPrivmsgSelf, // PRIVMSG.self
    kQuit, // QUIT
    kTopic, // TOPIC
    kRplTopic, // RPL_TOPIC
    kRplNotopic, // RPL_NOTOPIC
    kRplUmodeis, // RPL_UMODEIS
    kRplWhowasuser, // RPL_WHOWASUSER
    kRplList, // RPL_LIST
    kRplChannelmodeis, // RPL_CHANNELMODEIS
    kRplWhoischannels, // RPL_WHOISCHANNELS
    kRplWhoisidle, // RPL_WHOISIDLE
    kRplWhoisserver, // RPL_WHOISSERVER
    kRplWhoisuser, // RPL_WHOISUSER
    kRplNowaway, // RPL_NOWAWAY
    kRplUnaway, // RPL_UNAWAY
    kRplAway, // RPL_AWAY
    kRplNamreply, // RPL_NAMREPLY
    kErrChannelisfull, // ERR_CHANNELISFULL
    kErrUnknownmode, // ERR_UNKNOWNMODE
    kErrInviteonlychan, // ERR_INVITEONLYCHAN
    kErrBannedfromchan, // ERR_BANNEDFROMCHAN
    kErrBadchannelkey, // ERR_BADCHANNELKEY
    kErrErroneusnickname, // ERR_ERRONEUSNICKNAME
    kErrNicknameinuse, // ERR_NICKNAMEINUSE
    kErrNotexttosend, // ERR_NOTEXTTOSEND
    kErrUnknowncommand, // ERR_UNKNOWNCOMMAND
    kErrNomotd, // ERR_NOMOTD
    kErrNosuchchannel, // ERR_NOSUCHCHANNEL
    kErrToomanytargets, // ERR_TOOMANYTARGETS
    kErrNotregistered, // ERR_NOTREGISTERED
    kErrWasnosuchnick, // ERR_WASNOSUCHNICK
    kRplIsonYes, // RPL_ISON.yes
    kRplIsonNo, // RPL_ISON.no
    kNotice, // NOTICE
    kAction, // ACTION
    kActionSelf, // ACTION.self
    kInvite, // INVITE
    kRplInviting, // RPL_INVITING
    kErrUseronchannel, // ERR_USERONCHANNEL
    // Replies of today's servers.
    kKickSelf, // KICK.self
    kNotSent, // PRIVMSG.notsent
    kErrNicknameinuseRetry, // ERR_NICKNAMEINUSE.retry
    kErrNicknameinuseNone, // ERR_NICKNAMEINUSE.none
    kErrUnavailresource, // ERR_UNAVAILRESOURCE
    kRplWelcome, // RPL_WELCOME
    kRplYourhost, // RPL_YOURHOST
    kRplCreated, // RPL_CREATED
    kRplMyinfo, // RPL_MYINFO
    kRplYourid, // RPL_YOURID
    kRplStatsconn, // RPL_STATSCONN
    kRplLocalusers, // RPL_LOCALUSERS
    kRplGlobalusers, // RPL_GLOBALUSERS
    kRplHosthidden, // RPL_HOSTHIDDEN
    kRplTopicwhotime, // RPL_TOPICWHOTIME
    kRplCreationtime, // RPL_CREATIONTIME
    kRplChannelurl, // RPL_CHANNEL_URL
    kRplWhoisoperator, // RPL_WHOISOPERATOR
    kRplWhoisaccount, // RPL_WHOISACCOUNT
    kRplWhoisactually, // RPL_WHOISACTUALLY
    kRplWhoishost, // RPL_WHOISHOST
    kRplWhoissecure, // RPL_WHOISSECURE
    kRplWhoiscertfp, // RPL_WHOISCERTFP
    kRplWhoisspecial, // RPL_WHOISSPECIAL
    kCtcpQuery, // CTCP
    kCtcpReply, // CTCP.reply
    // Logging in, and the state of the link.
    kRplLoggedin, // RPL_LOGGEDIN
    kRplLoggedout, // RPL_LOGGEDOUT
    kErrNicklocked, // ERR_NICKLOCKED
    kRplSaslsuccess, // RPL_SASLSUCCESS
    kErrSaslfail, // ERR_SASLFAIL
    kErrSasltoolong, // ERR_SASLTOOLONG
    kErrSaslaborted, // ERR_SASLABORTED
    kErrSaslalready, // ERR_SASLALREADY
    kRplSaslmechs, // RPL_SASLMECHS
    kSaslRefused, // SASL.refused
    kSaslUnavailable, // SASL.unavailable
    kLinkNoAnswer, // LINK.noanswer
    kLinkDown, // LINK.down
    kLinkNotSent, // LINK.notsent
};

inline constexpr size_t kTemplateCount = size_t(TemplateId::kLinkNotSent) + 1;

constexpr size_t IndexOf(TemplateId id) {
    return size_t(id);
}
