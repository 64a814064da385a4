// What the user sends: typed lines (raw commands and messages with their echo) and the commands
// of the startup file.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>
#include <utility>

#include <kernel/OS.h>
#include <storage/File.h>

#include "config/Localized.h"
#include "encoding/JISConversion.h"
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

constexpr std::string_view kActionOpening = "\x01"
                                            "ACTION ";
// The code of the lines the program itself shows in a window: the system colour.
constexpr std::string_view kOwnLine = "ORVELLAN";

bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The first word of text and what follows the spaces after it.
std::pair<std::string_view, std::string_view> FirstWord(std::string_view text) {
    const size_t end = std::min(text.find(' '), text.size());
    std::string_view rest = text.substr(end);
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    return {text.substr(0, end), rest};
}

} // namespace

void KIRCSession::SendText(std::string_view text, std::string_view target) {
    if (text.empty())
        return;
    if (!linked_) {
        // Said where it was typed; nothing is echoed as sent.
        std::string line = settings_->Template(TemplateId::kLinkNotSent);
        line += '\n';
        // The nickname first: what was typed is shown as typed, placeholders and all.
        KIRCMessage::ReplacePlaceholder(line, placeholder::kOwnNick, nickname_, true);
        KIRCMessage::ReplacePlaceholder(line, placeholder::kMessage, text, false);
        Print(kLinkLineCode, std::move(line), target, false);
        return;
    }
    if (text.starts_with("//")) {
        SendToWindow(text.substr(1), target, false);
        return;
    }
    if (text[0] != '/') {
        SendToWindow(text, target, false);
        return;
    }
    // The few commands the program handles itself; every other one goes to the server raw.
    const auto [command, rest] = FirstWord(text.substr(1));
    if (SameWord(command, "me")) {
        if (rest.empty())
            return Say(target, "Orvellan: /me needs a text: /me waves");
        SendToWindow(rest, target, true);
        return;
    }
    const bool notice = SameWord(command, "notice");
    // "/NOTICE target :text" is the protocol's own form, which goes out raw.
    const bool rawNotice = notice && FirstWord(rest).second.starts_with(':');
    if (!rawNotice && (notice || SameWord(command, "msg"))) {
        const auto [nick, message] = FirstWord(rest);
        if (nick.empty() || message.empty())
            return Say(target, notice ? "Orvellan: /notice needs a nickname and a text: "
                                        "/notice ann hello"
                                      : "Orvellan: /msg needs a nickname and a text: "
                                        "/msg ann hello");
        const std::string to = Unmasked(nick);
        SendMessage({notice ? "NOTICE" : "PRIVMSG", to, false, TemplateId::kPrivmsgSelf, nickname_},
                    message);
        return;
    }
    if (SameWord(command, "join")) {
        WarnOfCutChannelNames(FirstWord(WithChannelsUnmasked(text.substr(1))).second, target);
        NoteJoinKeys(WithChannelsUnmasked(text.substr(1)));
    }
    SendRaw(text.substr(1));
}

// A message typed in a window goes to its channel by the name the server knows, unless the
// user is no longer on it; a window of a person or the private one sends to what it names.
void KIRCSession::SendToWindow(std::string_view text, std::string_view target, bool action) {
    const KChannelWindow* channel = channels_.FindByTitle(target);
    if (channel != nullptr && !channel->joined) {
        ShowNotSent(text, *channel);
        return;
    }
    const std::string name = channel != nullptr ? channel->name : std::string(target);
    SendMessage({"PRIVMSG", name, action,
                 action ? TemplateId::kActionSelf : TemplateId::kPrivmsgSelf, name},
                text);
}

// A JIS channel name whose bytes hold a comma, a space or a BEL is cut there by the servers
// (ngircd, ircd-irc2, InspIRCd and ircd-hybrid alike): a comma separates the channels of a
// JOIN, a space ends its parameter, a BEL starts a channel's status. The join is still sent,
// for a server that takes such names whole; the window says what the others will make of it.
void KIRCSession::WarnOfCutChannelNames(std::string_view channels, std::string_view window) {
    channels = channels.substr(0, std::min(channels.find(' '), channels.size()));
    while (!channels.empty()) {
        const size_t end = std::min(channels.find(','), channels.size());
        const std::string_view name = channels.substr(0, end);
        channels.remove_prefix(std::min(end + 1, channels.size()));
        const WireEncoding encoding = encoding_.For(*settings_, name);
        const std::string wire = ConvertForWire(name, encoding);
        const size_t cut = wire.find_first_of(std::string_view(", \x07", 3));
        if (name.empty() || cut == std::string::npos)
            continue;
        // The name as the server keeps it, read back: up to the byte, still in two-byte mode.
        const std::string kept = ConvertFromJIS(std::string_view(wire).substr(0, cut));
        const char* byte = wire[cut] == ',' ? "a comma" : wire[cut] == ' ' ? "a space" : "a BEL";
        Say(window, "Orvellan: " + std::string(name) + " holds " + byte + " in " +
                        std::string(EncodingName(encoding)) +
                        "; most servers cut the name there and join " + kept +
                        " instead, a channel that Orvellan cannot name the same way. Sent as "
                        "it is, for a server that keeps it whole.");
    }
}

void KIRCSession::SendMessage(const Outgoing& message, std::string_view text) {
    // Each pasted line is a message of its own, and a long one goes out in pieces that the
    // server can still relay whole, an action's frame around each; only what went out is
    // echoed.
    const std::string head = std::string(message.command) + " " + std::string(message.to) + " :";
    const std::string_view opening = message.action ? kActionOpening : std::string_view();
    const std::string_view closing = message.action ? "\x01" : "";
    const size_t frame = opening.size() + closing.size();
    const WireEncoding encoding = encoding_.For(*settings_, message.to);
    size_t budget = wireLimit_.RelayedTextBudget(head, nickname_, settings_->userName, encoding);
    // A channel goes out as the server's own bytes of its name, which can be longer than the
    // name converted (a JIS name on a UTF-8 link): the room is what those bytes leave.
    const std::string_view named = ChannelWire(message.to);
    const size_t converted = named.empty() ? 0 : KWireLimit::WireLength(message.to, encoding);
    if (named.size() > converted)
        budget -= std::min(budget, named.size() - converted);
    if (budget <= frame)
        return;
    const size_t waiting = queued_.size();
    for (std::string_view line : KWireLimit::TextLines(text)) {
        for (const std::string& piece : KWireLimit::Split(line, budget - frame, encoding)) {
            queued_.push_back({head + std::string(opening) + piece + std::string(closing), piece,
                               message.echo, std::string(message.echoIn), encoding});
        }
    }
    // One message typed with nothing waiting goes out at once, as a person types; it still
    // counts towards the pace of what follows.
    SendQueued(false, waiting == 0 && queued_.size() == 1);
}

// As many queued messages as the server's pace allows go out now, in order (the first one in
// any case when `first`); a tick is asked for the next. A tick is taken to come no earlier
// than asked.
void KIRCSession::SendQueued(bool onTick, bool first) {
    const bigtime_t now = clock_();
    bigtime_t elapsed = now - lastSent_;
    if (onTick)
        elapsed = std::max(elapsed, tickAskedAt_ + tickDelay_ - lastSent_);
    ahead_ = std::max<bigtime_t>(0, ahead_ - elapsed);
    lastSent_ = now;
    while (!queued_.empty() && linked_) {
        const QueuedMessage& message = queued_.front();
        const bigtime_t penalty =
            kLinePenalty + kPenaltyPerByte * bigtime_t(message.line.size() + 2);
        if (!std::exchange(first, false) && ahead_ > 0 && ahead_ + penalty > kPenaltyAllowance) {
            AskForTick(ahead_ + penalty - kPenaltyAllowance);
            return;
        }
        if (!SendLine(message.line)) {
            queued_.clear();
            return;
        }
        ahead_ += penalty;
        Echo(message.piece, message.echo, message.echoIn, message.encoding);
        queued_.pop_front();
    }
}

void KIRCSession::AskForTick(bigtime_t delay) {
    tickAskedAt_ = clock_();
    tickDelay_ = delay;
    pacingDue_ = tickAskedAt_ + delay;
    ScheduleNextTick();
}

// A raw command as typed. "%name" among the channels it names first is the masked channel, and
// a message to a target is echoed in the target's window, as a message typed there is.
void KIRCSession::SendRaw(std::string_view typed) {
    const auto [command, rest] = FirstWord(typed);
    const std::string line = WithChannelsUnmasked(typed);
    if (!SendLine(line) || !(SameWord(command, "PRIVMSG") || SameWord(command, "NOTICE")))
        return;
    const auto [target, text] = FirstWord(FirstWord(line).second);
    if (target.empty() || text.size() < 2 || text[0] != ':' || text[1] == '\x01')
        return;
    // Each pasted line went out as a line of its own; the first is the message.
    std::string_view message = text.substr(1);
    message = message.substr(0, message.find_first_of("\r\n"));
    Echo(message, TemplateId::kPrivmsgSelf, target, encoding_.For(*settings_, target));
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
                    [command](std::string_view c) { return SameWord(command, c); });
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

// The text as it went out in the window named, through an echo template: what the encoding
// could not carry shows as the geta mark, and the first time that happens in a window, the
// window says which characters were lost.
void KIRCSession::Echo(std::string_view text, TemplateId id, std::string_view window,
                       WireEncoding encoding) {
    const SentText sent = AsSent(text, encoding);
    std::string echo = settings_->Template(id);
    echo += '\n';
    KIRCMessage::ReplacePlaceholder(echo, placeholder::kNick, nickname_, false);
    KIRCMessage::ReplacePlaceholder(echo, placeholder::kMessage, sent.shown, false);
    Print("PRIVMSG", std::move(echo), window, false);
    if (sent.lost.empty() || !lossShown_.insert(std::string(TargetOf(window).channel)).second)
        return;
    std::string note = "Orvellan:";
    for (const std::string& character : sent.lost)
        note.append(" ").append(character);
    note.append(" cannot be sent in ").append(EncodingName(encoding)).append(" and went out as 〓");
    Say(window, note);
}

void KIRCSession::Say(std::string_view window, std::string_view text) {
    Print(kOwnLine, std::string(text) + "\n", window, false);
}

void KIRCSession::ShowOverCap(std::string_view channel) {
    // TRANSLATORS: %s is a channel the user has joined.
    static constexpr const char* kOverCap =
        Translatable("%s: no window for this channel: as many channel windows are open as "
                     "MaxChannelWindows allows. Its lines go to this window.");
    PrintToPrivate(kOwnLine, LocalizedWith(kOverCap, std::string(channel)) + "\n");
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
    if (SameWord(FirstWord(command.line).first, "JOIN"))
        NoteJoinKeys(command.line);
    SendLine(command.line, command.lineEnd);
    if (!startup_.empty())
        AskForTick(kStartupPause);
}

namespace {

// The comma-separated names of a list, in order.
std::vector<std::string_view> ListItems(std::string_view list) {
    std::vector<std::string_view> items;
    while (!list.empty()) {
        const size_t comma = std::min(list.find(','), list.size());
        items.push_back(list.substr(0, comma));
        list.remove_prefix(std::min(comma + 1, list.size()));
    }
    return items;
}

// The channels a JOIN line names.
std::vector<std::string_view> JoinedChannels(std::string_view line) {
    const std::string_view rest = FirstWord(line).second;
    return ListItems(FirstWord(rest).first);
}

} // namespace

// "JOIN #a,#b keyA,keyB": each key goes with the channel in its place.
void KIRCSession::NoteJoinKeys(std::string_view line) {
    const std::string_view rest = FirstWord(line).second;
    const auto [channels, afterChannels] = FirstWord(rest);
    const std::vector<std::string_view> names = ListItems(channels);
    const std::vector<std::string_view> keys = ListItems(FirstWord(afterChannels).first);
    for (size_t i = 0; i < names.size() && i < keys.size(); ++i) {
        if (names[i].empty() || keys[i].empty())
            continue;
        // The latest key for a name replaces an earlier one.
        std::erase_if(sentKeys_, [&](const auto& sent) {
            return features_.CaseMapping().Same(sent.first, names[i]);
        });
        sentKeys_.emplace_back(names[i], keys[i]);
        // A window already open (the user joins again with a new key) takes it too.
        if (KChannelWindow* channel = channels_.Find(names[i]))
            channel->joinKey = keys[i];
    }
}

void KIRCSession::TakeJoinKey(KChannelWindow& channel) {
    auto sent = std::find_if(sentKeys_.begin(), sentKeys_.end(), [&](const auto& entry) {
        return features_.CaseMapping().Same(entry.first, channel.name);
    });
    if (sent == sentKeys_.end())
        return;
    channel.joinKey = std::move(sent->second);
    sentKeys_.erase(sent);
}

void KIRCSession::MarkChannelsLeft() {
    for (KChannelWindow& channel : channels_.All()) {
        channel.rejoin = channel.joined || channel.rejoin;
        channel.joined = false;
    }
}

void KIRCSession::ShowLinkDown() {
    MarkChannelsLeft();
    for (const KChannelWindow& channel : channels_.All()) {
        std::string line = settings_->Template(TemplateId::kLinkDown);
        line += '\n';
        KIRCMessage::ReplacePlaceholder(line, placeholder::kOwnNick, nickname_, true);
        KIRCMessage::ReplacePlaceholder(line, placeholder::kChannel, channel.title, true);
        output_.Show(KDisplayTarget::Channel(channel.title), kLinkLineCode, std::move(line));
    }
}

// The windows that were joined when the link went down are joined again, each with its key,
// before the startup commands; a channel that the startup file joins is left to it.
void KIRCSession::Rejoin() {
    std::vector<StartupCommand> joins;
    for (KChannelWindow& channel : channels_.All()) {
        if (!std::exchange(channel.rejoin, false))
            continue;
        const bool inStartup = std::any_of(startup_.begin(), startup_.end(), [&](const auto& c) {
            if (!SameWord(FirstWord(c.line).first, "JOIN"))
                return false;
            const std::vector<std::string_view> names = JoinedChannels(c.line);
            return std::any_of(names.begin(), names.end(), [&](std::string_view name) {
                return features_.CaseMapping().Same(name, channel.name);
            });
        });
        if (inStartup)
            continue;
        std::string line = "JOIN " + channel.name;
        if (!channel.joinKey.empty())
            line += " " + channel.joinKey;
        joins.push_back({std::move(line), KWireLimit::kLineEnd});
    }
    startup_.insert(startup_.begin(), std::make_move_iterator(joins.begin()),
                    std::make_move_iterator(joins.end()));
}
