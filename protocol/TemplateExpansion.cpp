// Template expansion: fetching a display template and filling its placeholders.
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/KPreference.h"
#include "connection/KIRCConnection.h"
#include "protocol/KIRCMessage.h"
#include "protocol/Placeholders.h"

namespace {

// Room for the line end and the usual values, so that filling a template seldom grows it.
constexpr size_t kValueRoom = 256;

} // namespace

std::string KIRCMessage::ExpandTemplate(std::string_view key) const {
    std::string text;
    {
        KPreference::ReadGuard guard;
        const auto& formats = KPreference::Instance()->formats;
        const auto found = formats.find(key);
        if (found == formats.end())
            throw std::out_of_range("no template for " + std::string(key));
        text.reserve(found->second.size() + kValueRoom);
        text = found->second;
    }
    text += '\n';
    ReplacePlaceholder(text, placeholder::kOwnNick, connection->nickname, true);
    return text;
}

void KIRCMessage::ReplacePlaceholder(std::string& text, std::string_view placeholder,
                                     std::string_view value, bool every) {
    if (placeholder.empty())
        return;
    size_t pos = 0;
    while ((pos = text.find(placeholder, pos)) != std::string::npos) {
        text.replace(pos, placeholder.size(), value);
        if (!every)
            return;
        // Inserted text is never searched again.
        pos += value.size();
    }
}
