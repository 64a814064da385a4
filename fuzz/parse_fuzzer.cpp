// Parsing a server line: any bytes give a message whose parts are where the line put them (a
// leading tag block set aside), with never more than fifteen parameters, whatever the line holds.
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzChecks.h"
#include "protocol/KIRCMessage.h"

namespace {

bool HasSpace(std::string_view text) {
    return text.find(' ') != std::string_view::npos;
}

// Each parameter in turn is found in paramText behind the one before it.
bool ParamsFollowTheText(const KIRCMessage& message) {
    size_t at = 0;
    for (std::string_view param : message.params) {
        if (param.empty())
            continue;
        size_t found = message.paramText.find(param, at);
        if (found == std::string_view::npos)
            return false;
        at = found + param.size();
    }
    return true;
}

// Only the last stored parameter may hold a space or begin with a colon: it is the trailing one.
bool OnlyTheLastParamIsTrailing(const KIRCMessage& message) {
    size_t last = 0;
    for (size_t i = 0; i < message.params.size(); ++i) {
        if (!message.params[i].empty())
            last = i;
    }
    for (size_t i = 0; i < last; ++i) {
        const std::string_view param = message.params[i];
        if (param.empty() || HasSpace(param) || param.front() == ':')
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const KIRCMessage message(nullptr, line);
    static_assert(std::tuple_size_v<decltype(message.params)> == 15);

    fuzz::Require(!HasSpace(message.prefix) && !HasSpace(message.command),
                  "prefix and command hold no space");
    // A leading tag block is set aside: the rest reads as a line of its own.
    const std::string_view untagged = KIRCMessage::WithoutTags(line);
    fuzz::Require(untagged.size() == line.size() ||
                      line.starts_with("@" + std::string(message.tags)),
                  "the tags are what follows the leading @");
    fuzz::Require(message.prefix.empty() || untagged.starts_with(":" + std::string(message.prefix)),
                  "the prefix is what follows the leading colon");
    fuzz::Require(line.ends_with(message.paramText), "paramText is the end of the line");
    fuzz::Require(message.paramText.empty() || message.paramText.front() != ' ',
                  "paramText begins after the spaces");
    fuzz::Require(!message.command.empty() || message.paramText.empty(),
                  "without a command there are no parameters");
    fuzz::Require(ParamsFollowTheText(message), "the parameters come from paramText, in order");
    fuzz::Require(OnlyTheLastParamIsTrailing(message), "middle parameters are single words");
    message.SenderNick();
    return 0;
}
