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
    windows_->Add(window, target);
    windows_->MarkPrivate(window);
}

void KIRCConnection::HandleWindowClosed(BMessage* message) {
    void* window = nullptr;
    if (message->FindPointer(kFieldWindow, &window) != B_OK)
        return;
    const KWindowSlots::Slot slot = windows_->Remove(static_cast<BWindow*>(window));
    if (slot.window == nullptr)
        return; // closed by the session already, or never registered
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
    const bool running = TakeTypedJoin(name) ? window->Show() : window->ShowInactive();
    // A window whose thread could not start has gone already; its slot goes with it. One that
    // runs may already have been closed: its own close message says so.
    if (!running) {
        windows_->Remove(window);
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
    PostToChannel(channel, std::make_unique<BMessage>(MakeMemberChangeMessage(change)));
}

void KIRCConnection::PostToChannel(std::string_view channel, std::unique_ptr<BMessage> message) {
    BWindow* found = nullptr;
    BMessenger window = windows_->Find(channel, &found);
    if (found != nullptr)
        window.SendMessage(std::move(message));
}

void KIRCConnection::CloseChannel(std::string_view channel) {
    AssertLocked();
    // Quits without its quit request, so that it sends no PART of its own; it still shows what
    // it was sent before.
    BMessenger window = windows_->RemoveChannel(channel);
    window.SendMessage(kMsgCloseQuietly);
}

void KIRCConnection::NicknameChanged(std::string_view nick) {
    AssertLocked();
    const std::string name(nick);
    windows_->SetPrivateTarget(name);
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
    auto print = std::make_unique<BMessage>(kMsgPrint);
    print->AddString(kFieldCode, code);
    print->AddString(kFieldText, std::move(text));
    if (why != KAttention::kNone)
        print->AddInt32(kFieldAttention, int32(why));
    if (target.kind == KDisplayTarget::Kind::kChannel) {
        BWindow* found = nullptr;
        BMessenger window = windows_->Find(target.channel, &found);
        // A window found was there a moment ago; if it has quit since, its line goes with it,
        // as it would have a moment later. One already gone leaves its lines to the private
        // window.
        if (found != nullptr) {
            DeliverPrint(window, std::move(print));
            return;
        }
    }
    // Lines for a private window that has gone are dropped too.
    DeliverPrint(privateHandle_, std::move(print));
}

void KIRCConnection::DeliverPrint(const BMessenger& window, std::unique_ptr<BMessage> print) {
    window.SendMessage(std::move(print));
    HoldLinkWhileBehind(window);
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
