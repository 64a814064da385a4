#include "tests/support/EngineScenario.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include <app/Message.h>
#include <app/Messenger.h>

#include "app/MessageCodes.h"
#include "config/FormatTable.h"
#include "config/KPreference.h"
#include "connection/KIRCConnection.h"
#include "protocol/KIRCUser.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/SettingsFolder.h"
#include "ui/KOrvellWindow.h"

namespace {

// The same settings for every scenario; templates back to the built-in ones.
void ResetPreferences(uint16_t port) {
    KPreference* prefs = KPreference::Instance();
    prefs->server = "127.0.0.1";
    prefs->port = port;
    prefs->password.clear();
    prefs->userName = "user";
    prefs->realName = "Real Name";
    prefs->nickName = EngineScenario::kOwnNick;
    prefs->quitMessage = "bye";
    prefs->startupFile.clear();
    for (const FormatDefault& format : kFormatDefaults)
        prefs->formats[format.key] = format.text;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const Shown& line) {
    return out << "{" << line.code << ", '" << line.text << "'}";
}

std::ostream& operator<<(std::ostream& out, const Windows& windows) {
    out << "{";
    for (const auto& [window, lines] : windows) {
        out << "\n  " << window << ":";
        for (const Shown& line : lines)
            out << " " << line;
    }
    return out << "\n}";
}

std::ostream& operator<<(std::ostream& out, const UserRecord& user) {
    out << user.nick << " [";
    for (size_t i = 0; i < user.channels.size(); ++i)
        out << (i ? " " : "") << user.channels[i];
    return out << "]";
}

EngineScenario::EngineScenario() {
    // The tests read no configuration of the user's.
    ProcessSettingsFolder();
    ResetPreferences(server_.Port());
    KOrvellWindow::SetPrintObserver(
        [this](KOrvellWindow* window, const std::string& code, const std::string& text) {
            Observe(window, code, text);
        });

    connection_ = new KIRCConnection;
    privateWindow_ = new KOrvellWindow(BRect(0, 0, 500, 300), kPrivate);
    privateWindow_->SetTarget(kOwnNick);
    connection_->AddWindow(privateWindow_);
    connection_->SetPrivateWindow(privateWindow_);
    privateWindow_->Show();
    connection_->Run();

    BMessenger(connection_).SendMessage(kMsgConnect);
    if (!server_.Accept(kDeadline))
        throw std::runtime_error("the connection did not reach the server");
    if (!server_.WaitForLine(std::string("NICK ") + kOwnNick, kDeadline))
        throw std::runtime_error("the connection did not register");
    registration_ = server_.TakeLines();
}

EngineScenario::~EngineScenario() {
    // Quitting the connection from here waits for its loop to end; it takes its windows along.
    if (connection_->Lock())
        connection_->Quit();
    KOrvellWindow::SetPrintObserver(nullptr);
}

void EngineScenario::Observe(KOrvellWindow* window, const std::string& code,
                             const std::string& text) {
    // On the window's thread, inside its handler: its target cannot change meanwhile.
    std::string name = window == privateWindow_ ? kPrivate : window->Target();
    std::lock_guard lock(shownLock_);
    shown_[name].push_back({code, text});
}

void EngineScenario::Settle() {
    // The server's PING is answered in turn, so every line sent before it has been handled;
    // after a disconnect the closed link says as much, and the rest waits in the queue.
    const std::string token = "sync-" + std::to_string(++syncs_);
    server_.Send("PING :" + token);
    const std::string pong = "PONG :" + token;
    EXPECT_TRUE(server_.WaitForLineOrClose(pong, kDeadline)) << "no answer to the server's PING";
    for (std::string& line : server_.TakeLines()) {
        if (line != pong)
            wire_.push_back(std::move(line));
    }
    // What the handlers posted to the connection itself ('wcls'), then to the windows.
    EXPECT_TRUE(RoundTrip(connection_, kDeadline)) << "the connection did not settle";
    std::vector<KOrvellWindow*> windows;
    if (connection_->Lock()) {
        windows = connection_->WindowSlots();
        connection_->Unlock();
    }
    for (KOrvellWindow* window : windows) {
        // A window that has quit answers nothing, at once.
        if (window != nullptr)
            RoundTrip(window, kDeadline);
    }
}

Windows EngineScenario::Feed(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        server_.Send(line);
    Settle();
    std::lock_guard lock(shownLock_);
    return std::exchange(shown_, {});
}

void EngineScenario::Type(const std::string& target, const std::string& text) {
    BMessage typed(kMsgSend);
    typed.AddString(kFieldChannel, target);
    typed.AddString(kFieldText, text);
    BMessenger(connection_).SendMessage(&typed);
}

std::vector<std::string> EngineScenario::Wire() {
    return std::exchange(wire_, {});
}

void EngineScenario::SetTemplate(const std::string& key, const std::optional<std::string>& text) {
    auto& formats = KPreference::Instance()->formats;
    if (text)
        formats[key] = *text;
    else
        formats.erase(key);
}

EngineState EngineScenario::State() {
    EngineState state;
    if (!connection_->Lock())
        return state;
    state.nickname = connection_->nickname;
    state.away = connection_->away;
    state.connected = connection_->connected;
    for (size_t i = 0; i < connection_->users.Count(); ++i) {
        const KIRCUser* user = connection_->users.At(i);
        state.users.push_back({user->nick, {user->channels.begin(), user->channels.end()}});
    }
    for (const std::string& target : connection_->WindowTargets()) {
        if (!target.empty())
            state.windows.push_back(target);
    }
    connection_->Unlock();
    return state;
}
