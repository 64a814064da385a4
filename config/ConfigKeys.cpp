/*
 * Lists the keys of the configuration file, each with the kind of change it makes and, where the
 * row itself picks the field to set, a pointer to that KSettings member. KSettings::Reload makes
 * one slot per row, in the same order, and has the file read into the slots. ApplyConfig then
 * walks rows and slots by one index and passes each row whose slot holds a value to ApplySetting,
 * which switches on the effect.
 */
#include "config/ConfigKeys.h"

#include "config/KSettings.h"

using E = ConfigEffect;
using P = KSettings;

// ApplySetting follows the member pointer without a null check, so a Text or File row must fill
// the third column, a Color row the fourth and a Switch row the fifth, with nullptr in the columns
// skipped. A Format row needs a name from the format table after its prefix: "Format.JOIN" is
// looked up as "JOIN", and an unknown name would be ignored. Too few rows for the array size would
// still compile and leave entries with a null key.
const std::array<ConfigKey, 60> kConfigKeys = {{
    {"Server", E::Text, &P::server},
    {"Port", E::Port},
    {"UserName", E::Text, &P::userName},
    {"RealName", E::Text, &P::realName},
    {"NickName", E::Text, &P::nickName},
    {"Password", E::Text, &P::password},
    {"Font.Family", E::FontFamily},
    {"Font.Style", E::FontStyle},
    {"Font.Size", E::FontSize},
    {"Startup", E::Startup},
    {"Color.Text", E::Color, nullptr, &P::textColor},
    {"Color.Background", E::Color, nullptr, &P::backgroundColor},
    {"Color.Selection", E::Color, nullptr, &P::selectionColor},
    {"Color.Error", E::Color, nullptr, &P::errorColor},
    {"Color.System", E::Color, nullptr, &P::systemColor},
    {"Color.Time", E::Color, nullptr, &P::timeColor},
    {"Message.Away", E::Text, &P::awayMessage},
    {"Message.Part", E::Text, &P::partMessage},
    {"Message.Quit", E::Text, &P::quitMessage},
    {"ShowTime", E::ShowTime},
    {"FormatFile", E::FormatFile},
    {"Format.PRIVMSG.self", E::Format},
    {"Format.PRIVMSG", E::Format},
    {"Format.PART", E::Format},
    {"Format.MODE.self", E::Format},
    {"Format.MODE", E::Format},
    {"Format.RPL_UMODEIS", E::Format},
    {"Format.QUIT", E::Format},
    {"Format.NICK", E::Format},
    {"Format.TOPIC", E::Format},
    {"Format.JOIN", E::Format},
    {"Format.KICK", E::Format},
    {"Format.RPL_TOPIC", E::Format},
    {"Format.RPL_NOTOPIC", E::Format},
    {"RealName.family", E::Text, &P::realNameFamily},
    {"RealName.given", E::Text, &P::realNameGiven},
    {"RealName.adana", E::Text, &P::realNameAdana},
    {"RealName.yomi", E::Text, &P::realNameYomi},
    {"Log", E::Log},
    {"ChannelMask", E::Text, &P::channelMask},
    {"Encoding", E::Text, &P::encoding},
    {"Encoding.UTF-8", E::Text, &P::utf8Channels},
    {"Encoding.JIS", E::Text, &P::jisChannels},
    // Scrollback limit.
    {"Scrollback", E::ScrollbackLines},
    // Member lists and channel windows.
    {"MaxChannelWindows", E::ChannelWindowCap},
    // The link.
    {"TLS", E::Switch, nullptr, nullptr, &P::tls},
    {"TLS.Fingerprint", E::Text, &P::tlsFingerprint},
    {"TLS.Certificate", E::File, &P::tlsCertificate},
    {"TLS.Key", E::File, &P::tlsKey},
    {"ConnectTimeout", E::ConnectTimeout},
    {"Reconnect", E::Switch, nullptr, nullptr, &P::reconnect},
    // Highlights and notifications.
    {"Highlight", E::Text, &P::highlightWords},
    {"Color.Highlight", E::Color, nullptr, &P::highlightColor},
    {"Notifications", E::Switch, nullptr, nullptr, &P::notifications},
    // Capabilities, SASL login and liveness.
    {"SASL.Mechanism", E::Text, &P::saslMechanism},
    {"SASL.Account", E::Text, &P::saslAccount},
    {"SASL.Password", E::Text, &P::saslPassword},
    {"SASL.Required", E::Text, &P::saslRequired},
    {"PingAfter", E::Text, &P::pingAfter},
    {"PingWait", E::Text, &P::pingWait},
}};
