// Template expansion: any template, value and placeholder. A replacement changes only the
// occurrences it names, never searches what it inserted, and the own nickname fills every
// "%UNICK" of a fetched template, which always ends in one line feed more than it had. A row's
// fills give the same text whether it is joined from runs or filled one placeholder at a time.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzChecks.h"
#include "config/KSettingsStore.h"
#include "protocol/HandlerRow.h"
#include "protocol/KIRCMessage.h"
#include "protocol/KIRCSession.h"
#include "protocol/KSessionOutput.h"
#include "protocol/KTemplatePlan.h"
#include "protocol/Placeholders.h"
#include "tests/support/SettingsFolder.h"

namespace {

// The replacement built by another route: the pieces between the occurrences, joined by the
// value, searched only in what the text itself holds.
std::string Joined(std::string_view text, std::string_view placeholder, std::string_view value,
                   bool every) {
    if (placeholder.empty())
        return std::string(text);
    std::string joined;
    size_t from = 0;
    for (size_t found; (found = text.find(placeholder, from)) != std::string_view::npos;) {
        joined.append(text.substr(from, found - from)).append(value);
        from = found + placeholder.size();
        if (!every)
            break;
    }
    return joined.append(text.substr(from));
}

const char* const kPlaceholders[] = {
    placeholder::kNick,
    placeholder::kChannel,
    placeholder::kChannels,
    placeholder::kMessage,
    placeholder::kOwnNick,
    placeholder::kText,
    "%",
    "",
};

// Expansion reads only the session's nickname and templates: its output is never used.
class SilentOutput : public KSessionOutput {
public:
    bool SendLine(std::string) override { return false; }
    void Show(KDisplayTarget, std::string_view, std::string) override {}
    bool OpenChannel(std::string_view) override { return false; }
    void CloseChannel(std::string_view) override {}
    void NicknameChanged(std::string_view) override {}
    void Registered() override {}
    void EndLink(KLinkEnd) override {}
    void ScheduleTick(bigtime_t) override {}
};

SilentOutput gOutput;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The settings store reads no one's settings: an empty folder.
    ProcessSettingsFolder();
    KSettingsStore::Current();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const bool every = input.ConsumeBool();
    std::string placeholder = input.PickValueInArray(kPlaceholders);
    if (input.ConsumeBool())
        placeholder = input.ConsumeRandomLengthString(16);
    const std::string value = input.ConsumeRandomLengthString(64);
    // The fills of a row: placeholders of the list or the one above, each taking the value, a
    // tail of it or nothing.
    std::array<std::string, row::Fills::kMax> placeholders;
    std::array<std::string, row::Fills::kMax> values;
    row::Fills fills;
    KTemplatePlan::Values fillValues{};
    fills.count = input.ConsumeIntegralInRange<size_t>(0, row::Fills::kMax);
    for (size_t i = 0; i < fills.count; ++i) {
        placeholders[i] = input.ConsumeBool() ? placeholder : input.PickValueInArray(kPlaceholders);
        // A row names its placeholders by C strings: up to the first zero byte.
        placeholders[i].resize(std::char_traits<char>::length(placeholders[i].c_str()));
        switch (input.ConsumeIntegralInRange(0, 2)) {
        case 0:
            values[i] = value;
            break;
        case 1:
            values[i] = value.substr(input.ConsumeIntegralInRange<size_t>(0, value.size()));
            break;
        default:
            break;
        }
        fills.items[i] = {placeholders[i].c_str(), nullptr};
        fillValues[i] = values[i];
    }
    const bool isTemplate = input.ConsumeBool();
    const std::string text = input.ConsumeRemainingBytesAsString();

    std::string replaced = text;
    KIRCMessage::ReplacePlaceholder(replaced, placeholder, value, every);
    fuzz::Require(replaced == Joined(text, placeholder, value, every),
                  "ReplacePlaceholder changes exactly the occurrences it names");

    KSettings settings = *KSettingsStore::Current();
    settings.SetTemplate(TemplateId::kJoin, text);
    KSettingsStore::Install(std::move(settings));
    // A new session takes the snapshot just put in.
    KIRCSession session(gOutput);
    session.SetNickname(value);
    const KIRCMessage message(&session, "JOIN #x");
    const std::string expanded = message.ExpandTemplate(TemplateId::kJoin);
    fuzz::Require(expanded == Joined(text + "\n", placeholder::kOwnNick, value, true),
                  "ExpandTemplate fills every %UNICK with the nickname");
    fuzz::Require(expanded.ends_with('\n'), "a fetched template ends in a line feed");

    std::string inTurn = isTemplate ? text + "\n" : text;
    if (isTemplate)
        KIRCMessage::ReplacePlaceholder(inTurn, placeholder::kOwnNick, value, true);
    for (size_t i = 0; i < fills.count; ++i)
        KIRCMessage::ReplacePlaceholder(inTurn, placeholders[i], values[i], false);
    const KTemplatePlan plan(text, isTemplate, fills);
    fuzz::Require(plan.Expand(value, fillValues) == inTurn,
                  "a row's text joined from runs is the text filled in turn");
    return 0;
}
