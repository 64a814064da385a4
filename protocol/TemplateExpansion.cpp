// Template expansion: fetching a display template and filling its placeholders.
#include <string>
#include <string_view>

#include "protocol/HandlerRow.h"
#include "protocol/KIRCMessage.h"
#include "protocol/KIRCSession.h"
#include "protocol/KTemplatePlan.h"

namespace {

constexpr row::Fills kNoFills{};

} // namespace

std::string KIRCMessage::ExpandTemplate(TemplateId id) const {
    return session->Plans().ForTemplate(id, kNoFills).Expand(session->Nickname(), {});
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
