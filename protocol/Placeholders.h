// The placeholders that handlers fill in display templates. A placeholder is plain text with no
// terminator: it matches wherever its characters occur, also at the start of a longer word.
#pragma once

namespace placeholder {

inline constexpr const char* kNick = "%NICK";
inline constexpr const char* kOldNick = "%OLDNICK";
inline constexpr const char* kNewNick = "%NEWNICK";
inline constexpr const char* kKicked = "%KICKED";
inline constexpr const char* kChannel = "%CHANNEL";
inline constexpr const char* kChannels = "%CHANNELS";
inline constexpr const char* kMessage = "%MESSAGE";
inline constexpr const char* kMode = "%MODE";
inline constexpr const char* kTopic = "%TOPIC";
inline constexpr const char* kUser = "%USER";
inline constexpr const char* kHost = "%HOST";
inline constexpr const char* kName = "%NAME";
inline constexpr const char* kUsers = "%USERS";
inline constexpr const char* kSeconds = "%SECONDS";
inline constexpr const char* kServer = "%SERVER";
inline constexpr const char* kText = "%TEXT";
inline constexpr const char* kCommand = "%COMMAND";
inline constexpr const char* kParams = "%PARAMS";
inline constexpr const char* kPrefix = "%PREFIX";
inline constexpr const char* kTime = "%TIME";
// Filled at every template fetch with the nickname in use.
inline constexpr const char* kOwnNick = "%UNICK";

} // namespace placeholder
