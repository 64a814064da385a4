#include "app/KOrvellApp.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/Alert.h>
#include <interface/Window.h>

#include "config/KSettings.h"
#include "config/KSettingsStore.h"
#include "config/Localized.h"
#include "config/ProgramInfo.h"
#include "connection/KIRCConnection.h"
#include "connection/KWindowSlots.h"
#include "connection/MessageCodes.h"
#include "ui/KOrvellWindow.h"
#include "ui/WindowPlacement.h"

KOrvellApp* orvellApp = nullptr;

namespace {

// TRANSLATORS: the title of the private window, with server messages and private talk.
constexpr const char* kPrivateTitle = Translatable("Private");
// TRANSLATORS: the button of an alert.
constexpr const char* kAlertOk = Translatable("OK");
// TRANSLATORS: the second line of the About box, under the program's name and its old version;
// %s is this release's number.
constexpr const char* kAboutVersion = Translatable("Version %s");

// The first run.
// TRANSLATORS: the first line in the private window when there is no settings file; %s is
// where it goes.
constexpr const char* kNoSettingsFile =
    Translatable("Orvellan has no settings file yet. It goes here: %s");
// TRANSLATORS: the first line in the private window when the settings file names no server;
// %s is the file.
constexpr const char* kNoServerInFile = Translatable("No server is set in %s");
// TRANSLATORS: the second line in the private window at the first start: what the settings
// file needs. Keep the key names (Server, Port, NickName, RealName, TLS) as they are.
constexpr const char* kFileNeeds = Translatable(
    "It needs at least a line \"Server irc.example.net\"; Port, TLS, NickName and RealName "
    "are optional.");
// TRANSLATORS: the third line in the private window at the first start.
constexpr const char* kOrConnect =
    Translatable("Or choose Connect (Ctrl+K) to fill them in and have the file written for you.");

} // namespace

KOrvellApp::KOrvellApp() : BApplication(kProgramSignature) {
    orvellApp = this;
    KWindowOrder::Set(this);
}

KOrvellApp::~KOrvellApp() {
    for (const Entry& entry : Entries()) {
        // A connection that has quit meanwhile does not lock; one that does ends here, and
        // takes its windows along.
        if (entry.handle.LockTarget())
            entry.connection->Quit();
    }
    {
        std::lock_guard lock(connectionsLock_);
        connections.clear();
    }
    if (KWindowOrder::Current() == this)
        KWindowOrder::Set(nullptr);
    if (orvellApp == this)
        orvellApp = nullptr;
}

void KOrvellApp::ReadyToRun() {
    auto* connection = new KIRCConnection(&windowFactory_);
    AddConnection(connection);
    BPoint origin = DefaultWindowOrigin();
    auto* window = new KOrvellWindow(BRect(origin, origin + BPoint(kWindowWidth, kWindowHeight)),
                                     Localized(kPrivateTitle));
    const std::string nickName = KSettingsStore::Current()->nickName;
    window->SetTarget(nickName);
    window->SetConnection(connection->Link());
    // The new connection is locked by this thread until it runs.
    connection->SetPrivateWindow(window, nickName);
    window->Show();
    connection->Run();
    SayWhatTheFirstRunNeeds(window);
}

void KOrvellApp::SayWhatTheFirstRunNeeds(BWindow* privateWindow) {
    const std::string folder = KSettings::SettingsFolder();
    const std::string file = folder + KSettings::kConfigFileName;
    struct stat info;
    const bool haveFile = !folder.empty() && stat(file.c_str(), &info) == 0;
    // A server from the environment needs no file.
    if (!KSettingsStore::Current()->server.empty())
        return;
    const std::string text = LocalizedWith(haveFile ? kNoServerInFile : kNoSettingsFile, file) +
                             "\n" + Localized(kFileNeeds) + "\n" + Localized(kOrConnect) + "\n";
    // The lines of a text come one at a time, half a second apart: three lines, three prints.
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        BMessage print(kMsgPrint);
        print.AddString(kFieldCode, "");
        print.AddString(kFieldText, text.substr(start, end + 1 - start));
        BMessenger(privateWindow).SendMessage(&print);
        start = end + 1;
    }
}

void KOrvellApp::MessageReceived(BMessage* message) {
    switch (message->what) {
    case kMsgConnectionClosed: {
        void* connection;
        if (message->FindPointer(kFieldConnection, &connection) == B_OK)
            RemoveConnection(static_cast<KIRCConnection*>(connection));
        break;
    }
    case kMsgReloadConfig:
        KSettingsStore::Reload();
        ApplySettingsToWindows();
        break;
    default:
        BApplication::MessageReceived(message);
        break;
    }
}

bool KOrvellApp::QuitRequested() {
    for (const Entry& entry : Entries()) {
        if (!entry.handle.LockTarget())
            continue;
        bool agreed = entry.connection->QuitRequested();
        entry.connection->Unlock();
        if (!agreed)
            return false;
    }
    return true;
}

void KOrvellApp::AboutRequested() {
    std::string text =
        kProgramName + " " + kProgramVersion + "\n" + LocalizedWith(kAboutVersion, kReleaseVersion);
    auto* about = new BAlert("", text.c_str(), Localized(kAlertOk), nullptr, nullptr,
                             B_WIDTH_AS_USUAL, B_INFO_ALERT);
    about->Go();
}

void KOrvellApp::AddConnection(KIRCConnection* connection) {
    if (connection == nullptr)
        return;
    // Taken while the connection is surely there: it is being added on this thread.
    Entry entry{connection, BMessenger(static_cast<const BLooper*>(connection)),
                connection->SharedWindows()};
    std::lock_guard lock(connectionsLock_);
    connections.push_back(std::move(entry));
}

void KOrvellApp::RemoveConnection(KIRCConnection* connection) {
    if (connection == nullptr)
        return;
    bool becameEmpty;
    {
        std::lock_guard lock(connectionsLock_);
        // Compared only: the connection has usually ended by the time its 'ccls' arrives.
        size_t removed =
            std::erase_if(connections, [&](const Entry& e) { return e.connection == connection; });
        becameEmpty = removed > 0 && connections.empty();
    }
    if (becameEmpty)
        PostMessage(B_QUIT_REQUESTED);
}

std::vector<KIRCConnection*> KOrvellApp::Connections() const {
    std::vector<KIRCConnection*> list;
    for (const Entry& entry : Entries())
        list.push_back(entry.connection);
    return list;
}

std::vector<KOrvellApp::Entry> KOrvellApp::Entries() const {
    std::lock_guard lock(connectionsLock_);
    return connections;
}

std::vector<std::vector<BWindow*>> KOrvellApp::WindowLists() const {
    std::vector<std::vector<BWindow*>> lists;
    std::lock_guard lock(connectionsLock_);
    for (const Entry& entry : connections) {
        // A connection that has ended but whose 'ccls' is still on its way is skipped; its
        // window list is read without following the connection.
        if (!entry.handle.IsValid()) {
            lists.emplace_back();
            continue;
        }
        lists.push_back(entry.windows->Windows());
    }
    return lists;
}

BWindow* KOrvellApp::NextWindow(BWindow* window) const {
    std::vector<std::vector<BWindow*>> lists = WindowLists();
    bool passed = false;
    for (const auto& slots : lists) {
        for (BWindow* slot : slots) {
            if (passed && slot != nullptr)
                return slot;
            if (slot == window && window != nullptr)
                passed = true;
        }
    }
    if (lists.empty() || lists.front().empty())
        return nullptr;
    return lists.front().front();
}

BWindow* KOrvellApp::PreviousWindow(BWindow* window) const {
    std::vector<std::vector<BWindow*>> lists = WindowLists();
    bool passed = false;
    for (auto list = lists.rbegin(); list != lists.rend(); ++list) {
        for (auto slot = list->rbegin(); slot != list->rend(); ++slot) {
            if (passed && *slot != nullptr)
                return *slot;
            if (*slot == window && window != nullptr)
                passed = true;
        }
    }
    if (lists.empty() || lists.back().empty())
        return nullptr;
    return lists.back().back();
}

void KOrvellApp::ApplySettingsToWindows() {
    for (const Entry& entry : Entries()) {
        for (const KWindowSlots::Slot& slot : entry.windows->Copy()) {
            if (slot.window != nullptr)
                slot.handle.SendMessage(KOrvellWindow::kMsgApplySettings);
        }
    }
}
