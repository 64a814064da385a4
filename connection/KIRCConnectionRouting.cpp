// Window routing: the slot list of chat windows, finding or making the window for a target,
// and delivering display lines to it.
//
// A slot may name a window that has just quit (its 'wcls' not yet handled): the list keeps each
// slot's target name itself and reaches windows only through the messengers it took when they
// were registered, so a window that has gone counts as a free slot.
#include <algorithm>
#include <memory>
#include <string_view>

#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/Font.h>
#include <interface/View.h>

#include "app/MessageCodes.h"
#include "app/WindowPlacement.h"
#include "connection/KIRCConnection.h"
#include "ui/KOrvellWindow.h"

namespace {

constexpr const char* kPrivateTitle = "Private";

// Cascaded from the front window, or at the default origin with the default size.
BRect NewWindowFrame() {
    if (BWindow* front = FrontWindow()) {
        // The front window may be closing; only a locked window is sure to be there.
        BMessenger messenger(front);
        if (messenger.LockTarget()) {
            BRect frame = front->Frame();
            front->Unlock();
            return frame.OffsetByCopy(kWindowCascade, kWindowCascade);
        }
    }
    BPoint origin = DefaultWindowOrigin();
    return BRect(origin, origin + BPoint(kWindowWidth, kWindowHeight));
}

// The font of a window's chat view, read with the window locked.
bool ChatViewFont(const BMessenger& messenger, KOrvellWindow* window, BFont* font) {
    if (window == nullptr || !messenger.LockTarget())
        return false;
    BView* view = window->FindView(kChatViewName);
    if (view != nullptr)
        view->GetFont(font);
    window->Unlock();
    return view != nullptr;
}

} // namespace

void KIRCConnection::AddWindow(KOrvellWindow* window) {
    if (window == nullptr)
        return;
    // A window being registered is not running yet, so its target can be read.
    windows->Add(window, window->Target());
    window->SetConnection(this);
}

void KIRCConnection::RemoveWindow(KOrvellWindow* window) {
    if (windows->Remove(window))
        PostMessage(B_QUIT_REQUESTED);
}

void KIRCConnection::SetPrivateWindow(KOrvellWindow* window) {
    privateWindow = window;
    privateHandle_ = BMessenger(static_cast<const BLooper*>(window));
    windows->MarkPrivate(window);
    if (window != nullptr)
        window->SetConnection(this);
}

bool KIRCConnection::IsPrivateWindow(const KOrvellWindow* window) const {
    // A live window's own messenger names its port, which a window at a reused address
    // does not share.
    return window != nullptr && privateHandle_.IsValid() &&
           BMessenger(static_cast<const BLooper*>(window)) == privateHandle_;
}

KOrvellWindow* KIRCConnection::WindowAt(int32 index) const {
    return windows->At(index);
}

BMessenger KIRCConnection::WindowMessenger(const KOrvellWindow* window) const {
    return windows->HandleOf(window);
}

std::vector<KOrvellWindow*> KIRCConnection::WindowSlots() const {
    return windows->Windows();
}

std::vector<std::string> KIRCConnection::WindowTargets() const {
    return windows->Targets();
}

KOrvellWindow* KIRCConnection::FindWindow(const std::string& name, bool create) {
    KOrvellWindow* window = nullptr;
    windows->Find(name, &window);
    if (window != nullptr || !create)
        return window;
    return CreateWindow(name);
}

KOrvellWindow* KIRCConnection::CreateWindow(const std::string& name) {
    auto* window = new KOrvellWindow(NewWindowFrame(), name.c_str());
    window->SetTarget(name);
    AddWindow(window);
    // The new window is not running yet and belongs to this thread until it is shown. Without
    // a private window it keeps the preferences' font, which its constructor gave it.
    BFont font;
    if (ChatViewFont(privateHandle_, privateWindow, &font)) {
        if (BView* view = window->FindView(kChatViewName))
            view->SetFont(&font, B_FONT_ALL);
    }
    window->UpdateFontMenu();
    window->Show();
    return window;
}

void KIRCConnection::Print(std::string_view code, std::string text, std::string_view target,
                           bool create) {
    auto print = std::make_unique<BMessage>(kMsgPrint);
    print->AddString(kFieldCode, code);
    print->AddString(kFieldText, std::move(text));
    KOrvellWindow* found = nullptr;
    BMessenger window = windows->Find(target, &found);
    if (found == nullptr && create)
        window = windows->HandleOf(CreateWindow(std::string(target)));
    // A window found was there a moment ago; if it has quit since, its line goes with it, as
    // it would have a moment later. Lines for a private window that has gone are dropped too.
    const bool there = found != nullptr || window.IsValid();
    DeliverPrint(there ? window : privateHandle_, std::move(print));
}

void KIRCConnection::DeliverPrint(const BMessenger& window, std::unique_ptr<BMessage> print) {
    window.SendMessage(std::move(print));
}

void KIRCConnection::PrintToUser(std::string_view code, std::string text, std::string_view nick) {
    KIRCUser* user = FindUser(std::string(nick), false);
    if (user == nullptr) {
        Print(code, std::move(text), kPrivateTitle, false);
        return;
    }
    const bool own = nick == nickname;
    const size_t windowCount = user->channels.size() + (own ? 1 : 0);
    size_t printed = 0;
    // Each window gets its copy; the last one takes the text itself.
    auto printTo = [&](std::string_view target) {
        Print(code, ++printed == windowCount ? std::move(text) : text, target, false);
    };
    for (const std::string& channel : user->channels)
        printTo(channel);
    if (own)
        printTo(kPrivateTitle);
}

void KIRCConnection::MinimizeOthers(KOrvellWindow* window) {
    // By message: a window thread that locked other windows could meet one doing the same.
    BMessage minimize(B_MINIMIZE);
    minimize.AddBool("minimize", true);
    for (const KWindowSlots::Slot& slot : windows->Copy()) {
        if (slot.window != nullptr && slot.window != window)
            slot.handle.SendMessage(&minimize);
    }
}

void KIRCConnection::SetNickname(const std::string& nick) {
    nickname = nick;
    windows->SetPrivateTarget(nick);
    // The window's own thread reads its target and title, so both change under its lock.
    if (privateWindow == nullptr || !privateHandle_.LockTarget())
        return;
    privateWindow->SetTarget(nick);
    privateWindow->SetTitle((std::string(kPrivateTitle) + " (" + nick + ")").c_str());
    privateWindow->Unlock();
}

KIRCUser* KIRCConnection::FindUser(const std::string& nick, bool create) {
    return users.Find(nick, create);
}

std::unique_ptr<KIRCUser> KIRCConnection::RemoveUser(const std::string& nick) {
    return users.Remove(nick);
}
