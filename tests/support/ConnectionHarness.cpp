#include "tests/support/ConnectionHarness.h"

#include <gtest/gtest.h>

#include <app/Message.h>
#include <app/Messenger.h>

#include "app/KChatWindowFactory.h"
#include "connection/MessageCodes.h"
#include "tests/support/ConnectionWindows.h"
#include "tests/support/TestSettings.h"
#include "ui/KOrvellWindow.h"

namespace {

// The application's factory: it has no state, and outlives every connection of the process.
KChatWindowFactory& TestWindowFactory() {
    static KChatWindowFactory factory;
    return factory;
}

} // namespace

ConnectionHarness::ConnectionHarness(bool showPrivateWindow) : shown_(showPrivateWindow) {
    ResetTestSettings();
    const std::string nick = KSettingsStore::Current()->nickName;
    // Locked by this thread until it runs, as the application makes it.
    connection = new RecordingConnection(&TestWindowFactory());
    privateWindow = new KOrvellWindow(BRect(85, 104, 585, 404), "Private");
    privateWindow->SetTarget(nick);
    privateWindow->SetConnection(connection->Link());
    connection->SetPrivateWindow(privateWindow, nick);
    // A window that is not shown still runs, so that the connection's thread can lock it (the
    // factory reads its font), but never comes to the front.
    if (shown_)
        privateWindow->Show();
    else
        privateWindow->Run();
    connection->Run();
}

ConnectionHarness::~ConnectionHarness() {
    // The connection may have quit already (its private window closed), so it is reached
    // through a messenger, never called.
    BMessenger messenger(connection);
    if (messenger.LockTarget())
        connection->Quit();
}

void ConnectionHarness::Locked(const std::function<void(RecordingConnection&)>& step) {
    if (!connection->Lock())
        return;
    step(*connection);
    connection->Unlock();
}

void ConnectionHarness::ConnectTo(uint16_t port) {
    ChangeSettings([&](KSettings& settings) { settings.port = port; });
    testing::internal::CaptureStdout();
    Locked([](RecordingConnection& c) { c.Connect(); });
    testing::internal::GetCapturedStdout();
}

std::string ConnectionHarness::ConnectReportingErrors() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Locked([](RecordingConnection& c) { c.Connect(); });
    // The attempt runs on the link's thread; its failure is shown once it has been reported.
    WaitUntil([&] { return !connection->Status()->connecting; }, 30s);
    std::string errors = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    return errors;
}

std::unique_ptr<LoopbackPeer> ConnectionHarness::Open(LoopbackListener& listener,
                                                      std::vector<std::string>* registration) {
    ConnectTo(listener.Port());
    auto server = listener.Accept(5s);
    if (server != nullptr) {
        std::vector<std::string> lines = ReadRegistration(*server);
        if (registration != nullptr)
            *registration = std::move(lines);
    }
    return server;
}

bool ConnectionHarness::Connected() const {
    return connection->Status()->connected;
}

bool ConnectionHarness::WaitForConnected(bool wanted, std::chrono::milliseconds timeout) const {
    return WaitUntil([&] { return Connected() == wanted; }, timeout);
}

void ConnectionHarness::Post(BMessage* message) {
    BMessenger(connection).SendMessage(message);
}

void ConnectionHarness::Receive(const std::string& line) {
    BMessage response(kMsgResponse);
    response.AddString(kFieldText, line);
    Post(&response);
}

void ConnectionHarness::Type(const std::string& text, const std::string& target) {
    BMessage send(kMsgSend);
    send.AddString(kFieldChannel, target);
    send.AddString(kFieldText, text);
    Post(&send);
}

std::vector<BWindow*> ConnectionHarness::Slots() const {
    return SlotsOf(*connection);
}

std::vector<std::string> ConnectionHarness::Targets() const {
    return connection->SharedWindows()->Targets();
}

KOrvellWindow* ConnectionHarness::WindowOf(const std::string& target) const {
    return ::WindowOf(*connection, target);
}

KOrvellWindow* ConnectionHarness::WaitForWindow(const std::string& target,
                                                std::chrono::milliseconds timeout) const {
    return ::WaitForWindow(*connection, target, timeout);
}

std::vector<std::string> ReadRegistration(LoopbackPeer& server) {
    std::vector<std::string> lines;
    while (std::optional<std::string> line = server.ReadLine(5s)) {
        lines.push_back(*line);
        if (line->starts_with("NICK "))
            break;
    }
    return lines;
}
