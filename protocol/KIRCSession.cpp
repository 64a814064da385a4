// The session's state and the lines it is given: server lines, typed lines, closed windows.
#include "protocol/KIRCSession.h"

#include <algorithm>

#include <kernel/OS.h>

#include "encoding/IncomingLine.h"
#include "encoding/OutgoingLine.h"
#include "protocol/KIRCMessage.h"

KIRCSession::KIRCSession(KSessionOutput& output) : output_(output) {
    RefreshSettings();
    nickname_ = settings_->nickName;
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
    linked_ = true;
    const KSettings& settings = *settings_;
    if (!settings.password.empty())
        SendLine("PASS " + settings.password);
    SendLine("USER " + settings.userName + " * * :" + settings.realName);
    SendLine("NICK " + nickname_);
}

void KIRCSession::LinkClosed() {
    linked_ = false;
    away_ = false;
    encoding_.SetServerUTF8Only(false);
    queued_.clear();
    users_.Clear();
    startup_.clear();
}

void KIRCSession::HandleLine(std::string_view wire) {
    RefreshSettings();
    // Plain ASCII and UTF-8 lines read as they are; the message keeps its own copy.
    Dispatch(ReadIncoming(wire, decoded_));
}

void KIRCSession::Dispatch(std::string_view line) {
    KIRCMessage message(this, line);
    wireLimit_.NotePrefix(message.prefix, nickname_);
    message.Dispatch();
}

bool KIRCSession::SendLine(std::string_view line, std::string_view lineEnd) {
    if (line.empty() || !linked_)
        return false;
    // Whatever was pasted or received, the server sees one line, and one it takes, in the
    // encoding of its target.
    const WireEncoding encoding = encoding_.ForLine(*settings_, line);
    std::string text = KWireLimit::ProtocolLine(line, lineEnd, encoding);
    if (text.empty())
        return false;
    return output_.SendLine(ConvertForWire(text.append(lineEnd), encoding));
}

KDisplayTarget KIRCSession::TargetOf(std::string_view name) const {
    // The private window answers to the nickname, and comes before every channel window.
    if (name != nickname_ && HasWindow(name))
        return KDisplayTarget::Channel(name);
    return KDisplayTarget::Private();
}

bool KIRCSession::HasWindow(std::string_view channel) const {
    return std::find(channels_.begin(), channels_.end(), channel) != channels_.end();
}

void KIRCSession::Print(std::string_view code, std::string text, std::string_view name, bool open) {
    if (open && name != nickname_ && !HasWindow(name) && output_.OpenChannel(name))
        channels_.emplace_back(name);
    output_.Show(TargetOf(name), code, std::move(text));
}

void KIRCSession::PrintToUser(std::string_view code, std::string text, std::string_view nick) {
    KIRCUser* user = users_.Find(std::string(nick), false);
    if (user == nullptr) {
        PrintToPrivate(code, std::move(text));
        return;
    }
    const bool own = nick == nickname_;
    const size_t windowCount = user->channels.size() + (own ? 1 : 0);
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
    auto found = std::find(channels_.begin(), channels_.end(), channel);
    if (found == channels_.end())
        return;
    channels_.erase(found);
    output_.CloseChannel(channel);
}

void KIRCSession::WindowClosed(std::string_view channel) {
    auto found = std::find(channels_.begin(), channels_.end(), channel);
    if (found == channels_.end())
        return;
    channels_.erase(found);
    RefreshSettings();
    SendLine("PART " + std::string(channel) + " :" + settings_->partMessage);
}

void KIRCSession::SendQuit() {
    RefreshSettings();
    SendLine("QUIT :" + settings_->quitMessage);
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
    return ctcpAnswers_.Take(system_time());
}

void KIRCSession::EndGreeting(std::string_view nick) {
    users_.Find(std::string(nick), true);
    SetNickname(nick);
    output_.Registered();
    LoadStartupCommands();
    SendNextStartupCommand();
}

void KIRCSession::Tick() {
    SendNextStartupCommand();
    SendQueued(true);
}
