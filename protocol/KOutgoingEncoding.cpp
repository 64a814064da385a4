/*
 * Picks the wire encoding in two steps: a default for the connection, then an exception for
 * channels listed under the other encoding. ForLine cuts the target out of a protocol line and
 * passes it to For, which starts from Default. The settings are read at each call, so a changed
 * list counts from the next line.
 */
#include "protocol/KOutgoingEncoding.h"

#include <strings.h>

#include <algorithm>
#include <optional>

namespace {

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// "JIS", "UTF-8" or "UTF8" in any letter case; anything else leaves the choice to the server.
std::optional<WireEncoding> Named(std::string_view name) {
    if (SameText(name, "JIS"))
        return WireEncoding::kJIS;
    if (SameText(name, "UTF-8") || SameText(name, "UTF8"))
        return WireEncoding::kUTF8;
    return std::nullopt;
}

bool IsChannelName(std::string_view name) {
    return !name.empty() && std::string_view("#&+!").find(name[0]) != std::string_view::npos;
}

// Whether the list of the settings names the channel; case is ignored, as servers do for
// ASCII letters.
bool Lists(std::string_view list, std::string_view channel) {
    const std::string_view separators = " ,\t";
    while (!list.empty()) {
        // The min turns "not found" into the list's length, so trailing separators empty the list
        // and end the loop.
        const size_t start = std::min(list.find_first_not_of(separators), list.size());
        list.remove_prefix(start);
        const size_t end = std::min(list.find_first_of(separators), list.size());
        std::string_view name = list.substr(0, end);
        list.remove_prefix(end);
        if (name.empty())
            continue;
        // A bare name is compared with the channel less its '#': "japan" matches "#japan". For
        // "&japan" the remainder is empty and matches no bare name. The channel must not be empty,
        // which For ensures before calling.
        const std::string_view compared =
            IsChannelName(name) ? channel : channel.substr(channel[0] == '#' ? 1 : channel.size());
        if (SameText(name, compared))
            return true;
    }
    return false;
}

} // namespace

WireEncoding KOutgoingEncoding::Default(const KSettings& settings) const {
    if (const std::optional<WireEncoding> chosen = Named(settings.encoding))
        return *chosen;
    return serverUTF8Only_ ? WireEncoding::kUTF8 : WireEncoding::kJIS;
}

WireEncoding KOutgoingEncoding::For(const KSettings& settings, std::string_view target) const {
    const WireEncoding fallback = Default(settings);
    if (!IsChannelName(target))
        return fallback;
    // Only the list opposite to the default is read, so a channel named in both gets the encoding
    // that is not the default.
    if (fallback == WireEncoding::kJIS && Lists(settings.utf8Channels, target))
        return WireEncoding::kUTF8;
    if (fallback == WireEncoding::kUTF8 && Lists(settings.jisChannels, target))
        return WireEncoding::kJIS;
    return fallback;
}

WireEncoding KOutgoingEncoding::ForLine(const KSettings& settings, std::string_view line) const {
    const size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return Default(settings);
    std::string_view target = line.substr(space + 1);
    // Of several targets the first decides for the whole line: "PRIVMSG #a,#b :hi" goes out as #a
    // requires.
    target = target.substr(0, std::min(target.find_first_of(" ,"), target.size()));
    return For(settings, target);
}
