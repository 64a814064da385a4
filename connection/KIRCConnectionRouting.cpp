// Window routing: the slot list of chat windows, opening and closing the windows of channels,
// and delivering display lines to them.
//
// A slot may name a window that has just quit (its 'wcls' not yet handled): the list keeps each
// slot's target name itself and reaches windows only through the messengers it took when they
// were registered, so a window that has gone counts as a free slot.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include <app/Message.h>
#include <app/MessageRunner.h>
#include <app/Messenger.h>
#include <interface/Window.h>

#include "config/Localized.h"
#include "connection/KIRCConnection.h"
#include "connection/MemberMessage.h"
#include "connection/MessageCodes.h"
#include "log/KConversationLog.h"
#include "protocol/KIRCSession.h"

namespace {

// TRANSLATORS: the title of the private window, followed by " (nickname)".
constexpr const char* kPrivateTitle = Translatable("Private");

// TRANSLATORS: a line in the private window; %s is a channel the user has joined.
constexpr const char* kNoWindowMade =
    Translatable("Orvellan: No window could be made for %s: its lines go to this window");
// TRANSLATORS: a line in the private window; %s is a channel the user has joined.
constexpr const char* kNoWindowThread =
    Translatable("Orvellan: The window of %s could not start (the system allows no more "
                 "threads): its lines go to this window");

// A channel as typed and as its window is titled compare alike: letters in small case, a
// masked channel's short form ("%name") as its long one without the mask ("#name:*.jp").
std::string JoinKey(std::string_view channel) {
    std::string key(channel.substr(0, channel.find(':')));
    if (!key.empty() && key[0] == '%')
        key[0] = '#';
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return key;
}

} // namespace

void KIRCConnection::SetPrivateWindow(BWindow* window, const std::string& target) {
    AssertLocked();
    privateWindow_ = window;
    privateHandle_ = BMessenger(static_cast<const BLooper*>(window));
    privateLines_ = BLineSender(window, &kPrintLineFields);
    privateTarget_ = target;
    windows_->Add(window, target);
    windows_->MarkPrivate(window);
}

void KIRCConnection::AddRoute(BWindow* window, const std::string& target) {
    // A newer window of the target takes its lines from one that is still closing.
    routes_.insert_or_assign(target, Route{window, BMessenger(static_cast<const BLooper*>(window)),
                                           BLineSender(window, &kPrintLineFields),
                                           BLineSender(window, &kMemberLineFields)});
}

void KIRCConnection::DropRoute(const BWindow* window, std::string_view target) {
    auto found = routes_.find(target);
    if (found != routes_.end() && (window == nullptr || found->second.window == window))
        routes_.erase(found);
}

const KIRCConnection::Route* KIRCConnection::RouteOf(std::string_view target) const {
    auto found = routes_.find(target);
    return found == routes_.end() ? nullptr : &found->second;
}

void KIRCConnection::HandleWindowClosed(BMessage* message) {
    void* window = nullptr;
    if (message->FindPointer(kFieldWindow, &window) != B_OK)
        return;
    const KWindowSlots::Slot slot = windows_->Remove(static_cast<BWindow*>(window));
    if (slot.window == nullptr)
        return; // closed by the session already, or never registered
    DropRoute(slot.window, slot.target);
    if (slot.isPrivate) {
        // Closing the private window ends the connection and its other windows.
        Disconnect();
        PostMessage(B_QUIT_REQUESTED);
        return;
    }
    session_->WindowClosed(slot.target);
}

bool KIRCConnection::OpenChannel(std::string_view channel) {
    AssertLocked();
    if (factory_ == nullptr)
        return false;
    const std::string name(channel);
    BWindow* window = factory_->MakeChannelWindow(name, Link());
    if (window == nullptr) {
        SayNoWindow(kNoWindowMade, name);
        return false;
    }
    // The new window is not running yet: it is listed before it can be closed.
    windows_->Add(window, name);
    AddRoute(window, name);
    const bool running = TakeTypedJoin(name) ? window->Show() : window->ShowInactive();
    // A window whose thread could not start has gone already; its slot goes with it. One that
    // runs may already have been closed: its own close message says so.
    if (!running) {
        windows_->Remove(window);
        DropRoute(window, name);
        SayNoWindow(kNoWindowThread, name);
        return false;
    }
    return true;
}

void KIRCConnection::SayNoWindow(const char* why, std::string_view channel) {
    Show(KDisplayTarget::Private(), "ERROR", LocalizedWith(why, std::string(channel)) + "\n");
}

void KIRCConnection::MembersReplaced(std::string_view channel, std::vector<KMember> members) {
    AssertLocked();
    PostToChannel(channel, std::make_unique<BMessage>(MakeMembersMessage(members)));
}

void KIRCConnection::MemberChanged(std::string_view channel, const KMemberChange& change) {
    AssertLocked();
    // Through the window's line ring, in order with its display lines: one comes with nearly
    // every line of a channel (who spoke last).
    const Route* route = RouteOf(channel);
    if (route == nullptr)
        return;
    const int32 kind = PackMemberChange(change, packedMember_);
    DeliverLine(route->members, change.newNick, packedMember_, kind);
}

void KIRCConnection::PostToChannel(std::string_view channel, std::unique_ptr<BMessage> message) {
    if (const Route* route = RouteOf(channel))
        route->handle.SendMessage(std::move(message));
}

void KIRCConnection::CloseChannel(std::string_view channel) {
    AssertLocked();
    // Quits without its quit request, so that it sends no PART of its own; it still shows what
    // it was sent before.
    BMessenger window = windows_->RemoveChannel(channel);
    if (window.IsValid())
        DropRoute(nullptr, channel);
    window.SendMessage(kMsgCloseQuietly);
}

void KIRCConnection::NicknameChanged(std::string_view nick) {
    AssertLocked();
    const std::string name(nick);
    windows_->SetPrivateTarget(name);
    privateTarget_ = name;
    BMessage retitle(kMsgSetTarget);
    retitle.AddString(kFieldTarget, name);
    retitle.AddString(kFieldTitle, std::string(Localized(kPrivateTitle)) + " (" + name + ")");
    privateHandle_.SendMessage(&retitle);
}

void KIRCConnection::Registered() {
    // The server has taken us: a later loss waits the shortest time again.
    reconnectWait_ = kFirstReconnectWait;
    reconnectAttempt_ = 0;
}

void KIRCConnection::EndLink(KLinkEnd why) {
    linkEndAsked_ = true;
    linkEndReason_ = why;
}

void KIRCConnection::ScheduleTick(bigtime_t delay) {
    AssertLocked();
    BMessage tick(kMsgSessionTick);
    tick_ = std::make_unique<BMessageRunner>(BMessenger(this), tick, delay, 1);
}

void KIRCConnection::Show(KDisplayTarget target, std::string_view code, std::string text) {
    ShowLine(target, code, std::move(text), KAttention::kNone);
}

void KIRCConnection::ShowForAttention(KDisplayTarget target, std::string_view code,
                                      std::string text, KAttention why) {
    ShowLine(target, code, std::move(text), why);
}

void KIRCConnection::ShowLine(KDisplayTarget target, std::string_view code, std::string text,
                              KAttention why) {
    log_->Record(target.channel, text);
    // A channel window that has gone, or is going, leaves its lines to the private window; so
    // does a channel without one. A line for the private window's own target is its own.
    if (target.kind == KDisplayTarget::Kind::kChannel && target.channel != privateTarget_) {
        const Route* route = RouteOf(target.channel);
        if (route != nullptr && DeliverLine(route->lines, code, text, int32(why)) != B_BAD_PORT_ID)
            return;
    }
    // Lines for a private window that has gone are dropped.
    DeliverLine(privateLines_, code, text, int32(why));
}

status_t KIRCConnection::DeliverLine(const BLineSender& window, std::string_view tag,
                                     std::string_view text, int32 value) {
    const status_t sent = window.Send(tag, text, value);
    if (sent == B_OK)
        HoldLinkWhileBehind(window);
    return sent;
}

void KIRCConnection::NoteTypedJoin(std::string_view text) {
    constexpr std::string_view kJoin = "/join ";
    if (text.size() <= kJoin.size() || JoinKey(text.substr(0, kJoin.size())) != kJoin)
        return;
    std::string_view channels = text.substr(kJoin.size());
    channels = channels.substr(0, std::min(channels.find(' '), channels.size()));
    while (!channels.empty()) {
        const size_t end = std::min(channels.find(','), channels.size());
        if (end > 0)
            typedJoins_.insert(JoinKey(channels.substr(0, end)));
        channels.remove_prefix(std::min(end + 1, channels.size()));
    }
}

bool KIRCConnection::TakeTypedJoin(std::string_view channel) {
    return typedJoins_.erase(JoinKey(channel)) > 0;
}
