// The session's state and the lines it is given: server lines, typed lines, closed windows.
#include "protocol/KIRCSession.h"

#include <time.h>

#include <algorithm>
#include <optional>
#include <utility>

#include <kernel/OS.h>

#include "encoding/IncomingLine.h"
#include "encoding/OutgoingLine.h"
#include "protocol/KChannelWire.h"
#include "protocol/KHighlighter.h"
#include "protocol/KIRCMessage.h"
#include "protocol/KSaslLogin.h"
#include "protocol/Placeholders.h"

namespace {

// Every line the server sends is a sign of life and reads the clock, so the session keeps the
// kernel's coarse monotonic one: a few nanoseconds a reading where the precise clock costs a good
// part of a line, for a resolution of a few milliseconds that nothing the session times (pacing
// in half seconds, penalties in seconds, silence in minutes) can tell. A tick that this clock
// sees a little early is taken at the time it was asked for.
bigtime_t CoarseTime() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return bigtime_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

} // namespace

KIRCSession::KIRCSession(KSessionOutput& output, Clock clock)
    : output_(output), clock_(clock != nullptr ? clock : CoarseTime) {
    RefreshSettings();
    nickname_ = settings_->nickName;
    configuredNick_ = nickname_;
    users_.SetCaseMapping(features_.CaseMapping());
}

void KIRCSession::RefreshSettings() {
    const uint64_t generation = KSettingsStore::Generation();
    if (settings_ != nullptr && generation == settingsGeneration_)
        return;
    // The generation is read first: a snapshot put in meanwhile is taken at the next line.
    settingsGeneration_ = generation;
    settings_ = KSettingsStore::Current();
    plans_.Reset(*settings_);
}

void KIRCSession::LinkOpened() {
    RefreshSettings();
    // A nickname set since (the first-run dialog writes one) is the one to register with; one
    // changed by NICK on an earlier link is kept otherwise.
    if (!settings_->nickName.empty() && settings_->nickName != configuredNick_) {
        configuredNick_ = settings_->nickName;
        nickname_ = configuredNick_;
    }
    linked_ = true;
    registered_ = false;
    quitSent_ = false;
    endAsked_ = false;
    greetingEnded_ = false;
    nicknameTries_ = 0;
    // Each server says what it supports.
    features_ = KServerFeatures();
    users_.SetCaseMapping(features_.CaseMapping());
    channels_.SetCaseMapping(features_.CaseMapping());
    const bigtime_t now = clock_();
    // A tick asked for on the last link may never come.
    tickDue_ = 0;
    liveness_.Start(*settings_, now);
    capabilities_.Begin(KSaslLogin::FromSettings(*settings_), now);
    if (!capabilities_.HoldsRegistration())
        SendRegistration();
    ScheduleNextTick();
}

void KIRCSession::SendRegistration() {
    const KSettings& settings = *settings_;
    if (!settings.password.empty() && !KSaslLogin::TakesServerPassword(settings))
        SendLine("PASS " + settings.password);
    // With no user name from anywhere, the nickname stands in: "USER  * * :" registers nowhere.
    const std::string& userName = settings.userName.empty() ? nickname_ : settings.userName;
    SendLine("USER " + userName + " * * :" + settings.realName);
    SendLine("NICK " + nickname_);
}

void KIRCSession::LinkClosed() {
    for (const KChannelWindow& channel : channels_.All()) {
        if (channel.members.Count() != 0)
            ClearMembers(*channels_.Find(channel.name));
    }
    const bool wasLinked = std::exchange(linked_, false);
    registered_ = false;
    away_ = false;
    encoding_.SetServerUTF8Only(false);
    queued_.clear();
    users_.Clear();
    startup_.clear();
    capabilities_.LinkClosed();
    liveness_.Stop();
    pacingDue_ = 0;
    sentKeys_.clear();
    // The user's own Disconnect or Quit needs no word in each window; a link that was lost or
    // ended by the server does.
    const bool usersOwnEnd = quitSent_ && !endAsked_;
    if (wasLinked && !windowsClosing_ && !usersOwnEnd)
        ShowLinkDown();
    else
        MarkChannelsLeft();
    rejoinDue_ = true;
}

void KIRCSession::HandleLine(std::string_view wire) {
    RefreshSettings();
    liveness_.Heard(clock_());
    // Message tags are UTF-8 of their own and nothing here reads them: they are set aside
    // before the line is read. Plain ASCII and UTF-8 lines read as they are; the message keeps
    // its own copy.
    wire_ = wire = KIRCMessage::WithoutTags(wire);
    const bool negotiating = capabilities_.Negotiating();
    Dispatch(ReadIncoming(wire, decoded_));
    wire_ = {};
    // The end of the negotiation takes its time limit away: the tick moves to the next timer.
    if (negotiating && !capabilities_.Negotiating())
        ScheduleNextTick(true);
}

void KIRCSession::Dispatch(std::string_view line) {
    KIRCMessage message(this, line);
    // Only the user's own lines tell the prefix the server shows of the user.
    if (message.Sender() == nickname_)
        wireLimit_.NotePrefix(message.prefix, nickname_);
    attention_ = AttentionOf(message);
    channels_.RememberWithin(message.Line());
    message.Dispatch();
    channels_.RememberWithin({});
    attention_ = KAttention::kNone;
}

KAttention KIRCSession::AttentionOf(const KIRCMessage& message) {
    const bool privmsg = message.command == "PRIVMSG";
    if ((!privmsg && message.command != "NOTICE") || message.prefix.empty())
        return KAttention::kNone;
    std::string_view text = message.params[1];
    // Of the queries of other clients only an action is talk.
    constexpr std::string_view kAction = "\x01"
                                         "ACTION ";
    if (text.starts_with(kAction))
        text = text.substr(kAction.size(), text.find('\x01', 1) - kAction.size());
    else if (text.starts_with('\x01'))
        return KAttention::kNone;
    if (text.empty())
        return KAttention::kNone;
    if (highlighter_ == nullptr ||
        !highlighter_->MadeFor(nickname_, settings_->highlightWords, features_.CaseMapping()))
        highlighter_ = std::make_unique<KHighlighter>(nickname_, settings_->highlightWords,
                                                      features_.CaseMapping());
    const std::string_view target = message.params[0];
    // A channel's name begins with one of these; a nickname never does.
    constexpr std::string_view kChannelStarts = "#&+!";
    const bool toUs = privmsg && !target.empty() &&
                      kChannelStarts.find(target[0]) == std::string_view::npos && IsOwnNick(target);
    const bool named = highlighter_->Matches(text);
    if (!named && !toUs)
        return KAttention::kNone;
    // Our own lines, and a server's notices, which have no nickname: a server name holds a dot.
    const std::string_view sender = message.Sender();
    if (IsOwnNick(sender) || sender.find('.') != std::string_view::npos)
        return KAttention::kNone;
    return named ? KAttention::kHighlight : KAttention::kPrivate;
}

bool KIRCSession::SendLine(std::string_view line, std::string_view lineEnd) {
    if (line.empty() || !linked_)
        return false;
    // Whatever was pasted or received, the server sees one line, and one it takes, in the
    // encoding of its target. A line that fits as it stands, the usual one, is converted once.
    const std::string_view whole = KWireLimit::FirstLine(line);
    if (whole.empty())
        return false;
    const WireEncoding encoding = encoding_.ForLine(*settings_, whole);
    const std::string_view target = KChannelWire::Target(whole);
    const KChannelWindow* channel = channels_.Find(target);
    const std::string_view named =
        channel && channel->name == target ? std::string_view(channel->wire) : std::string_view();
    std::string wire = KChannelWire::Convert(whole, lineEnd, encoding, named);
    if (wire.size() <= KWireLimit::kMaxLine)
        return output_.SendLine(std::move(wire));
    std::string text = KWireLimit::ProtocolLine(whole, lineEnd, encoding);
    if (text.empty())
        return false;
    wire = KChannelWire::Convert(text, lineEnd, encoding, named);
    // The server's bytes of the name can be longer than the name converted, for which the line
    // was cut: then it goes out as cut, with the name converted.
    if (wire.size() > KWireLimit::kMaxLine)
        wire = KChannelWire::Convert(text, lineEnd, encoding, {});
    return output_.SendLine(std::move(wire));
}

KDisplayTarget KIRCSession::TargetOf(std::string_view name) const {
    // The private window answers to the nickname, and comes before every channel window.
    if (IsOwnNick(name))
        return KDisplayTarget::Private();
    if (const KChannelWindow* channel = channels_.Find(name))
        return KDisplayTarget::Channel(channel->title);
    return KDisplayTarget::Private();
}

bool KIRCSession::IsOwnNick(std::string_view nick) const {
    return features_.CaseMapping().Same(nick, nickname_);
}

bool KIRCSession::HasWindow(std::string_view channel) const {
    return channels_.Find(channel) != nullptr;
}

const KChannelWindow* KIRCSession::ChannelWindow(std::string_view channel) const {
    return channels_.Find(channel);
}

std::vector<std::string> KIRCSession::Channels() const {
    std::vector<std::string> names;
    for (const KChannelWindow& channel : channels_.All())
        names.push_back(channel.name);
    return names;
}

void KIRCSession::Print(std::string_view code, std::string text, std::string_view name, bool open) {
    if (open && !IsOwnNick(name)) {
        if (KChannelWindow* channel = channels_.Find(name)) {
            channel->joined = true;
        } else if (ChannelWindowCap() != 0 && channels_.All().size() >= ChannelWindowCap()) {
            ShowOverCap(name);
            return;
        } else {
            std::string title = TitleFor(name);
            if (output_.OpenChannel(title)) {
                channels_.Add(std::string(name), std::move(title),
                              std::string(KChannelWire::FromJoinEcho(wire_)));
                TakeJoinKey(*channels_.Find(name));
            }
        }
    }
    if (attention_ != KAttention::kNone)
        output_.ShowForAttention(TargetOf(name), code, std::move(text), attention_);
    else
        output_.Show(TargetOf(name), code, std::move(text));
}

void KIRCSession::PrintToUser(std::string_view code, std::string text, std::string_view nick) {
    KIRCUser* user = users_.Find(nick, false);
    if (user == nullptr) {
        PrintToPrivate(code, std::move(text));
        return;
    }
    const bool own = IsOwnNick(nick);
    const size_t windowCount = user->channels.size() + (own ? 1 : 0);
    if (windowCount == 0) {
        PrintToPrivate(code, std::move(text));
        return;
    }
    size_t printed = 0;
    // Each window gets its copy; the last one takes the text itself.
    auto printTo = [&](KDisplayTarget target) {
        output_.Show(target, code, ++printed == windowCount ? std::move(text) : text);
    };
    for (const std::string& channel : user->channels)
        printTo(TargetOf(channel));
    if (own)
        printTo(KDisplayTarget::Private());
}

void KIRCSession::PrintToPrivate(std::string_view code, std::string text) {
    output_.Show(KDisplayTarget::Private(), code, std::move(text));
}

void KIRCSession::SetNickname(std::string_view nick) {
    nickname_ = nick;
    output_.NicknameChanged(nickname_);
}

void KIRCSession::CloseChannelWindow(std::string_view channel) {
    const KChannelWindow* window = channels_.Find(channel);
    if (window == nullptr)
        return;
    const std::string title = window->title;
    users_.ForgetChannel(window->name, users_.Find(nickname_, false));
    channels_.Remove(channel);
    output_.CloseChannel(title);
}

void KIRCSession::KickedOut(std::string_view channel) {
    KChannelWindow* window = channels_.Find(channel);
    if (window == nullptr)
        return;
    window->joined = false;
    users_.ForgetChannel(window->name, users_.Find(nickname_, false));
    ClearMembers(*window);
}

void KIRCSession::WindowClosed(std::string_view title) {
    const KChannelWindow* window = channels_.FindByTitle(title);
    if (window == nullptr)
        return;
    const std::string name = window->name;
    // A channel the user was kicked out of has been left already.
    const bool joined = window->joined;
    users_.ForgetChannel(name, users_.Find(nickname_, false));
    channels_.Remove(name);
    RefreshSettings();
    if (joined)
        SendLine("PART " + name + " :" + settings_->partMessage);
}

std::string_view KIRCSession::MemberChannel(std::string_view channel) const {
    const KChannelWindow* window = channels_.Find(channel);
    return window != nullptr ? std::string_view(window->name) : channel;
}

void KIRCSession::AddMember(std::string_view nick, std::string_view channel) {
    users_.Find(nick, true)->AddChannel(MemberChannel(channel));
}

void KIRCSession::RemoveMember(std::string_view nick, std::string_view channel) {
    if (KChannelWindow* window = channels_.Find(channel))
        TellLeave(*window, nick);
    KIRCUser* user = users_.Find(nick, false);
    if (user == nullptr)
        return;
    user->RemoveChannel(MemberChannel(channel));
    if (!IsOwnNick(nick))
        users_.DropIfAlone(user);
}

void KIRCSession::RenameUser(std::string_view from, std::string_view to) {
    KIRCUser* user = users_.Find(from, false);
    if (user == nullptr)
        return;
    for (const std::string& name : user->channels) {
        KChannelWindow* window = channels_.Find(name);
        if (window == nullptr)
            continue;
        if (std::optional<std::string> kept = window->members.Rename(from, to))
            TellMemberChange(
                *window,
                {KMemberChange::Kind::kRename, {std::move(*kept), {}, 0}, std::string(to)});
    }
    users_.Rename(user, std::string(to));
}

void KIRCSession::SendQuit() {
    RefreshSettings();
    quitSent_ = SendLine("QUIT :" + settings_->quitMessage) || quitSent_;
}

void KIRCSession::ToggleAway() {
    // The server's reply sets or clears the flag.
    if (away_) {
        SendLine("AWAY");
        return;
    }
    RefreshSettings();
    SendLine("AWAY :" + settings_->awayMessage);
}

bool KIRCSession::TakeCtcpAnswer() {
    return ctcpAnswers_.Take(clock_());
}

void KIRCSession::Welcome(std::string_view nick) {
    registered_ = true;
    capabilities_.ServerRegistered();
    // A welcome that names nobody leaves the nickname as it was.
    if (!nick.empty())
        SetNickname(nick);
    users_.Find(nickname_, true);
    output_.Registered();
}

void KIRCSession::EndGreeting(std::string_view nick) {
    if (!registered_)
        Welcome(nick);
    // Every later end of a message of the day (a /MOTD) leaves the startup file alone.
    if (std::exchange(greetingEnded_, true))
        return;
    LoadStartupCommands();
    if (std::exchange(rejoinDue_, false))
        Rejoin();
    SendNextStartupCommand();
}

std::string KIRCSession::NextNickname() const {
    if (nicknameTries_ >= kNicknameTries)
        return {};
    size_t length = features_.NickLength();
    if (length == 0)
        length = knownNickLength_ != 0 ? knownNickLength_ : kNickLengthUnknown;
    // The nickname with "_", then with 1, 2, ...: cut to leave room for what is appended.
    const std::string tail = nicknameTries_ == 0 ? "_" : std::to_string(nicknameTries_);
    if (tail.size() >= length)
        return tail.substr(0, length);
    // Cut between whole characters, so that the nickname tried stays UTF-8.
    size_t keep = std::min(length - tail.size(), nickname_.size());
    while (keep > 0 && keep < nickname_.size() &&
           (static_cast<unsigned char>(nickname_[keep]) & 0xC0) == 0x80)
        --keep;
    return nickname_.substr(0, keep) + tail;
}

void KIRCSession::TryNextNickname() {
    const std::string next = NextNickname();
    if (next.empty())
        return;
    ++nicknameTries_;
    SendLine("NICK " + next);
}

void KIRCSession::ReadFeature(std::string_view token) {
    features_.ReadToken(token);
    // UTF8ONLY: the server takes nothing but UTF-8.
    if (token == "UTF8ONLY")
        encoding_.SetServerUTF8Only(true);
    if (features_.NickLength() != 0)
        knownNickLength_ = features_.NickLength();
    users_.SetCaseMapping(features_.CaseMapping());
    channels_.SetCaseMapping(features_.CaseMapping());
}

void KIRCSession::Announce(TemplateId id, std::string_view name, std::string_view value) {
    std::string line = settings_->Template(id);
    line += '\n';
    KIRCMessage::ReplacePlaceholder(line, placeholder::kOwnNick, nickname_, true);
    KIRCMessage::ReplacePlaceholder(line, name, value, true);
    output_.Show(KDisplayTarget::Private(), kLinkLineCode, std::move(line));
}

// A tick is taken to come no earlier than it was asked for.
void KIRCSession::Tick() {
    const bigtime_t now = std::max(clock_(), tickDue_);
    tickDue_ = 0;
    if (pacingDue_ != 0 && now >= pacingDue_) {
        pacingDue_ = 0;
        SendNextStartupCommand();
        SendQueued(true);
    }
    capabilities_.Tick(now);
    CheckLiveness(now);
    ScheduleNextTick();
}

void KIRCSession::CheckLiveness(bigtime_t now) {
    switch (liveness_.Check(now)) {
    case KLiveness::Due::kPing:
        SendLine("PING :" + std::string(KLiveness::kToken));
        break;
    case KLiveness::Due::kLost:
        liveness_.Stop();
        Announce(TemplateId::kLinkNoAnswer, placeholder::kSeconds,
                 std::to_string(liveness_.Silence() / 1000000));
        EndLink(KLinkEnd::kNoAnswer);
        break;
    case KLiveness::Due::kNothing:
        break;
    }
}

void KIRCSession::ScheduleNextTick(bool later) {
    bigtime_t due = 0;
    for (bigtime_t deadline : {pacingDue_, capabilities_.Deadline(), liveness_.Deadline()}) {
        if (deadline != 0 && (due == 0 || deadline < due))
            due = deadline;
    }
    // The tick already asked for serves, unless this comes sooner (or, with `later`, it comes
    // before anything is due).
    if (due == 0 || due == tickDue_ || (tickDue_ != 0 && tickDue_ < due && !later))
        return;
    tickDue_ = due;
    output_.ScheduleTick(std::max<bigtime_t>(0, due - clock_()));
}

// Member lists.

size_t KIRCSession::ChannelWindowCap() const {
    return settings_->channelWindowCap;
}

void KIRCSession::TellMemberChange(const KChannelWindow& channel, KMemberChange change) {
    output_.MemberChanged(channel.title, change);
}

void KIRCSession::TellLeave(KChannelWindow& channel, std::string_view nick) {
    if (std::optional<std::string> kept = channel.members.Remove(nick))
        TellMemberChange(channel, {KMemberChange::Kind::kLeave, {std::move(*kept), {}, 0}, {}});
}

void KIRCSession::ClearMembers(KChannelWindow& channel) {
    channel.members.Clear();
    output_.MembersReplaced(channel.title, {});
}

void KIRCSession::MemberJoined(std::string_view nick, std::string_view channel,
                               std::string_view modes) {
    KChannelWindow* window = channels_.Find(channel);
    if (window == nullptr)
        return;
    std::string symbols;
    for (char mode : modes) {
        if (const char symbol = features_.StatusOfMode(mode))
            symbols += symbol;
    }
    KMember member{std::string(nick), features_.OrderedStatus(symbols), 0};
    member.rank = features_.Rank(member.status);
    window->members.Add(member);
    TellMemberChange(*window, {KMemberChange::Kind::kJoin, std::move(member), {}});
}

void KIRCSession::NameListed(std::string_view entry, std::string_view channel) {
    KChannelWindow* window = channels_.Find(channel);
    if (window == nullptr)
        return;
    size_t symbols = 0;
    while (symbols < entry.size() && features_.IsPrefix(entry[symbols]))
        ++symbols;
    if (symbols == entry.size())
        return;
    KMember member{std::string(entry.substr(symbols)),
                   features_.OrderedStatus(entry.substr(0, symbols)), 0};
    member.rank = features_.Rank(member.status);
    window->members.AddName(std::move(member));
}

void KIRCSession::NamesEnded(std::string_view channel) {
    KChannelWindow* window = channels_.Find(channel);
    if (window == nullptr)
        return;
    output_.MembersReplaced(window->title, window->members.EndNames());
}

void KIRCSession::StatusChanged(std::string_view channel, std::string_view nick, char mode,
                                bool on) {
    KChannelWindow* window = channels_.Find(channel);
    const char symbol = features_.StatusOfMode(mode);
    if (window == nullptr || symbol == '\0')
        return;
    KMember* member = window->members.Find(nick);
    if (member == nullptr)
        return;
    std::string symbols = member->status;
    if (on)
        symbols += symbol;
    else
        std::erase(symbols, symbol);
    member->status = features_.OrderedStatus(symbols);
    member->rank = features_.Rank(member->status);
    TellMemberChange(*window, {KMemberChange::Kind::kStatus, *member, {}});
}

void KIRCSession::MemberSpoke(std::string_view nick, std::string_view channel) {
    KChannelWindow* window = channels_.Find(channel);
    if (window == nullptr)
        return;
    if (const KMember* member = window->members.Find(nick))
        TellMemberChange(*window, {KMemberChange::Kind::kSpoke, {member->nick, {}, 0}, {}});
}

void KIRCSession::UserQuit(std::string_view nick) {
    std::unique_ptr<KIRCUser> user = users_.Remove(nick);
    if (user == nullptr)
        return;
    for (const std::string& name : user->channels) {
        if (KChannelWindow* window = channels_.Find(name))
            TellLeave(*window, nick);
    }
}
