// What the user sends: typed lines (raw commands and messages with their echo) and the commands
// of the startup file.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>
#include <utility>

#include <storage/File.h>

#include "protocol/KIRCMessage.h"
#include "protocol/KIRCSession.h"
#include "protocol/Placeholders.h"

namespace {

// The whole file, up to its first zero byte; empty when it cannot be read: not a regular
// file, no size, too large to hold, or a read that fails.
std::string ReadWholeFile(const std::string& path) {
    BFile file(path.c_str(), B_READ_ONLY);
    if (file.InitCheck() != B_OK)
        return {};
    off_t size = file.Seek(0, SEEK_END);
    if (size <= 0 || file.Seek(0, SEEK_SET) != 0)
        return {};
    std::string content;
    try {
        content.resize(size_t(size));
    } catch (const std::bad_alloc&) {
        return {};
    } catch (const std::length_error&) {
        return {};
    }
    size_t filled = 0;
    while (filled < content.size()) {
        ssize_t got = file.Read(content.data() + filled, content.size() - filled);
        if (got < 0)
            return {};
        if (got == 0)
            break;
        filled += size_t(got);
    }
    content.resize(std::strlen(content.c_str()));
    return content;
}

// The commands of a startup file: blank lines and leading white space skipped, "#" lines
// left out, each line kept up to its LF with its trailing white space.
std::vector<std::string> StartupCommands(const std::string& content) {
    std::vector<std::string> commands;
    size_t position = 0;
    for (;;) {
        size_t start = content.find_first_not_of(" \t\r\n", position);
        if (start == std::string::npos)
            break;
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        if (content[start] != '#')
            commands.push_back(content.substr(start, end - start));
        position = end;
    }
    return commands;
}

} // namespace

void KIRCSession::HandleTyped(std::string_view text, std::string_view target) {
    RefreshSettings();
    SendText(text, target);
}

namespace {

// The first word of a typed command and the rest behind its spaces.
std::pair<std::string_view, std::string_view> FirstWord(std::string_view text) {
    const size_t end = std::min(text.find(' '), text.size());
    const size_t rest = std::min(text.find_first_not_of(' ', end), text.size());
    return {text.substr(0, end), text.substr(rest)};
}

bool SameCommand(std::string_view typed, std::string_view command) {
    return typed.size() == command.size() &&
           std::equal(typed.begin(), typed.end(), command.begin(),
                      [](char a, char b) { return std::toupper(uint8_t(a)) == b; });
}

} // namespace

void KIRCSession::SendText(std::string_view text, std::string_view target) {
    if (!linked_ || text.empty())
        return;
    if (text[0] == '/') {
        SendRaw(text.substr(1));
        return;
    }
    const KChannelWindow* channel = channels_.FindByTitle(target);
    if (channel != nullptr && !channel->joined) {
        ShowNotSent(text, *channel);
        return;
    }
    // Each pasted line is a message of its own, and a long one goes out in pieces that the
    // server can still relay whole; only what went out is echoed.
    const std::string name = channel != nullptr ? channel->name : std::string(target);
    const std::string head = "PRIVMSG " + name + " :";
    const size_t budget = wireLimit_.RelayedTextBudget(head, nickname_, settings_->userName);
    for (std::string_view line : KWireLimit::TextLines(text)) {
        for (const std::string& piece : KWireLimit::Split(line, budget)) {
            if (!SendLine(head + piece))
                return;
            Echo(piece, name);
        }
    }
}

// A raw command as typed. "%name" among the channels it names first is the masked channel, and
// a message to a target is echoed in the target's window, as a message typed there is.
void KIRCSession::SendRaw(std::string_view typed) {
    const auto [command, rest] = FirstWord(typed);
    const std::string line = WithChannelsUnmasked(typed);
    if (!SendLine(line) || !(SameCommand(command, "PRIVMSG") || SameCommand(command, "NOTICE")))
        return;
    const auto [target, text] = FirstWord(FirstWord(line).second);
    if (target.empty() || text.size() < 2 || text[0] != ':' || text[1] == '\x01')
        return;
    // Each pasted line went out as a line of its own; the first is the message.
    std::string_view message = text.substr(1);
    message = message.substr(0, message.find_first_of("\r\n"));
    Echo(message, target);
}

std::string KIRCSession::WithChannelsUnmasked(std::string_view typed) const {
    // The commands whose first parameter is a list of channels.
    static constexpr std::string_view kChannelFirst[] = {
        "JOIN", "PART", "TOPIC", "NAMES", "LIST", "MODE", "PRIVMSG", "NOTICE", "KICK", "WHO"};
    const std::pair<std::string_view, std::string_view> words = FirstWord(typed);
    const std::string_view command = words.first;
    const std::string_view rest = words.second;
    const bool namesChannels =
        std::any_of(std::begin(kChannelFirst), std::end(kChannelFirst),
                    [command](std::string_view c) { return SameCommand(command, c); });
    if (!namesChannels || rest.empty() || rest[0] != '%')
        return std::string(typed);
    const std::string_view channels = rest.substr(0, std::min(rest.find(' '), rest.size()));
    std::string line = std::string(typed.substr(0, rest.data() - typed.data()));
    size_t start = 0;
    for (;;) {
        const size_t comma = std::min(channels.find(',', start), channels.size());
        line += Unmasked(channels.substr(start, comma - start));
        if (comma == channels.size())
            break;
        line += ',';
        start = comma + 1;
    }
    return line.append(rest.substr(channels.size()));
}

// "%name" is "#name:<mask>"; "%#x" (a message to the half-operators of #x) stays as it is.
std::string KIRCSession::Unmasked(std::string_view name) const {
    if (name.size() < 2 || name[0] != '%' ||
        std::string_view("#&!+%").find(name[1]) != std::string_view::npos)
        return std::string(name);
    return "#" + std::string(name.substr(1)) + ":" + settings_->channelMask;
}

std::string KIRCSession::TitleFor(std::string_view channel) const {
    const std::string& mask = settings_->channelMask;
    const std::string suffix = ":" + mask;
    if (mask.empty() || channel.size() <= suffix.size() + 1 || channel[0] != '#')
        return std::string(channel);
    const std::string_view end = channel.substr(channel.size() - suffix.size());
    // Server names compare without regard to case.
    if (!KCaseMapping(KCaseMapping::Rules::kAscii).Same(end, suffix))
        return std::string(channel);
    return "%" + std::string(channel.substr(1, channel.size() - suffix.size() - 1));
}

void KIRCSession::ShowNotSent(std::string_view text, const KChannelWindow& channel) {
    std::string line = settings_->Template(TemplateId::kNotSent);
    line += '\n';
    KIRCMessage::ReplacePlaceholder(line, placeholder::kChannel, channel.title, true);
    KIRCMessage::ReplacePlaceholder(line, placeholder::kMessage, text, false);
    KIRCMessage::ReplacePlaceholder(line, placeholder::kOwnNick, nickname_, true);
    // In the error colour: the code of the server's own "not on that channel".
    output_.Show(KDisplayTarget::Channel(channel.title), "442", std::move(line));
}

// The typed text in the window of target, through the echo template.
void KIRCSession::Echo(std::string_view text, std::string_view target) {
    std::string echo = settings_->Template(TemplateId::kPrivmsgSelf);
    echo += '\n';
    KIRCMessage::ReplacePlaceholder(echo, placeholder::kNick, nickname_, false);
    KIRCMessage::ReplacePlaceholder(echo, placeholder::kMessage, text, false);
    Print("PRIVMSG", std::move(echo), target, false);
}

void KIRCSession::LoadStartupCommands() {
    startup_.clear();
    for (std::string& command : StartupCommands(ReadWholeFile(settings_->startupFile))) {
        KIRCMessage::ReplacePlaceholder(command, placeholder::kNick, nickname_, false);
        // The CR a line ends with goes out as the file has it, before the CR LF.
        if (command.ends_with('\r')) {
            command.pop_back();
            startup_.push_back({std::move(command), "\r\r\n"});
        } else {
            startup_.push_back({std::move(command), KWireLimit::kLineEnd});
        }
    }
}

void KIRCSession::SendNextStartupCommand() {
    if (startup_.empty() || !linked_)
        return;
    StartupCommand command = std::move(startup_.front());
    startup_.pop_front();
    SendLine(command.line, command.lineEnd);
    if (!startup_.empty())
        output_.ScheduleTick(kStartupPause);
}
