// Window routing: the slot list of chat windows, finding or making the window for a target,
// and delivering display lines to it.
//
// A slot may name a window that has just quit (its 'wcls' not yet handled), so the list keeps
// each slot's target name itself and reaches windows only through messengers, which look the
// window up without following the pointer.
#include <algorithm>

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
bool ChatViewFont(KOrvellWindow* window, BFont* font) {
    BMessenger messenger(window);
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
    {
        std::lock_guard lock(windowsLock_);
        auto free = std::find(windows.begin(), windows.end(), nullptr);
        size_t slot = size_t(free - windows.begin());
        if (free == windows.end()) {
            windows.push_back(nullptr);
            targets_.emplace_back();
        }
        windows[slot] = window;
        // A window being registered is not running yet, so its target can be read.
        targets_[slot] = window->Target();
    }
    window->SetConnection(this);
}

void KIRCConnection::RemoveWindow(KOrvellWindow* window) {
    {
        std::lock_guard lock(windowsLock_);
        auto found = std::find(windows.begin(), windows.end(), window);
        if (found != windows.end() && window != nullptr) {
            targets_[size_t(found - windows.begin())].clear();
            *found = nullptr;
        }
        while (!windows.empty() && windows.back() == nullptr) {
            windows.pop_back();
            targets_.pop_back();
        }
    }
    if (window != nullptr && window == privateWindow)
        PostMessage(B_QUIT_REQUESTED);
}

void KIRCConnection::SetPrivateWindow(KOrvellWindow* window) {
    privateWindow = window;
    if (window != nullptr)
        window->SetConnection(this);
}

KOrvellWindow* KIRCConnection::WindowAt(int32 index) const {
    std::lock_guard lock(windowsLock_);
    if (index < 0 || size_t(index) >= windows.size())
        return nullptr;
    return windows[size_t(index)];
}

std::vector<KOrvellWindow*> KIRCConnection::WindowSlots() const {
    std::lock_guard lock(windowsLock_);
    return windows;
}

std::vector<std::string> KIRCConnection::WindowTargets() const {
    std::lock_guard lock(windowsLock_);
    return targets_;
}

KOrvellWindow* KIRCConnection::FindWindow(const std::string& name, bool create) {
    {
        // Only this thread changes the list; the lock is for the other threads' copies.
        std::lock_guard lock(windowsLock_);
        for (size_t slot = 0; slot < windows.size(); slot++) {
            if (windows[slot] != nullptr && targets_[slot] == name)
                return windows[slot];
        }
    }
    if (!create)
        return nullptr;
    return CreateWindow(name);
}

KOrvellWindow* KIRCConnection::CreateWindow(const std::string& name) {
    auto* window = new KOrvellWindow(NewWindowFrame(), name.c_str());
    window->SetTarget(name);
    AddWindow(window);
    // The new window is not running yet and belongs to this thread until it is shown.
    BFont font;
    if (ChatViewFont(privateWindow, &font)) {
        if (BView* view = window->FindView(kChatViewName))
            view->SetFont(&font, B_FONT_ALL);
    }
    window->UpdateFontMenu();
    window->Show();
    return window;
}

void KIRCConnection::Print(const std::string& code, const std::string& text,
                           const std::string& target, bool create) {
    BMessage print(kMsgPrint);
    print.AddString(kFieldCode, code);
    print.AddString(kFieldText, text);
    KOrvellWindow* window = FindWindow(target, create);
    DeliverPrint(window != nullptr ? window : privateWindow, &print);
}

void KIRCConnection::DeliverPrint(KOrvellWindow* window, BMessage* print) {
    BMessenger(window).SendMessage(print);
}

void KIRCConnection::PrintToUser(const std::string& code, const std::string& text,
                                 const std::string& nick) {
    KIRCUser* user = FindUser(nick, false);
    if (user == nullptr) {
        Print(code, text, kPrivateTitle, false);
        return;
    }
    for (const std::string& channel : user->channels)
        Print(code, text, channel, false);
    if (nick == nickname)
        Print(code, text, kPrivateTitle, false);
}

void KIRCConnection::MinimizeOthers(KOrvellWindow* window) {
    // By message: a window thread that locked other windows could meet one doing the same.
    BMessage minimize(B_MINIMIZE);
    minimize.AddBool("minimize", true);
    for (KOrvellWindow* other : WindowSlots()) {
        if (other != nullptr && other != window)
            BMessenger(other).SendMessage(&minimize);
    }
}

void KIRCConnection::SetNickname(const std::string& nick) {
    nickname = nick;
    if (privateWindow == nullptr)
        return;
    SetSlotTarget(privateWindow, nick);
    // The window's own thread reads its target and title, so both change under its lock.
    BMessenger messenger(privateWindow);
    if (!messenger.LockTarget())
        return;
    privateWindow->SetTarget(nick);
    privateWindow->SetTitle((std::string(kPrivateTitle) + " (" + nick + ")").c_str());
    privateWindow->Unlock();
}

void KIRCConnection::SetSlotTarget(KOrvellWindow* window, const std::string& name) {
    std::lock_guard lock(windowsLock_);
    for (size_t slot = 0; slot < windows.size(); slot++) {
        if (windows[slot] == window)
            targets_[slot] = name;
    }
}

KIRCUser* KIRCConnection::FindUser(const std::string& nick, bool create) {
    return users.Find(nick, create);
}

std::unique_ptr<KIRCUser> KIRCConnection::RemoveUser(const std::string& nick) {
    return users.Remove(nick);
}
