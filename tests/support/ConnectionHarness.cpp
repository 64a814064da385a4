#include "tests/support/ConnectionHarness.h"

#include <gtest/gtest.h>

#include <app/Message.h>
#include <app/Messenger.h>

#include "app/MessageCodes.h"
#include "config/KPreference.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/WaitUntil.h"
#include "ui/KOrvellWindow.h"

ConnectionHarness::ConnectionHarness(bool showPrivateWindow) : shown_(showPrivateWindow) {
    KPreference* prefs = ResetTestPreferences();
    connection = new RecordingConnection;
    privateWindow = new KOrvellWindow(BRect(85, 104, 585, 404), "Private");
    privateWindow->SetTarget(prefs->nickName);
    connection->AddWindow(privateWindow);
    connection->SetPrivateWindow(privateWindow);
    // A window that is never shown stays locked by this thread and never comes to the front.
    if (shown_)
        privateWindow->Show();
    connection->Run();
}

ConnectionHarness::~ConnectionHarness() {
    if (!shown_)
        privateWindow->Quit();
    connection->End();
}

void ConnectionHarness::Locked(const std::function<void(RecordingConnection&)>& step) {
    if (!connection->Lock())
        return;
    step(*connection);
    connection->Unlock();
}

void ConnectionHarness::ConnectTo(uint16_t port) {
    TestPreferences()->port = port;
    testing::internal::CaptureStdout();
    Locked([](RecordingConnection& c) { c.Connect(); });
    testing::internal::GetCapturedStdout();
}

std::string ConnectionHarness::ConnectReportingErrors() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Locked([](RecordingConnection& c) { c.Connect(); });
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

bool ConnectionHarness::WaitForConnected(bool wanted, std::chrono::milliseconds timeout) const {
    return WaitUntil([&] { return connection->connected == wanted; }, timeout);
}

void ConnectionHarness::Post(BMessage* message) {
    BMessenger(connection).SendMessage(message);
}

void ConnectionHarness::Type(const std::string& target, const std::string& text) {
    BMessage send(kMsgSend);
    send.AddString(kFieldChannel, target);
    send.AddString(kFieldText, text);
    Post(&send);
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
