// The connection's lifecycle: connect and register, disconnect, the send path, the reader
// thread and what happens when the link is lost.
#include "connection/KIRCConnection.h"

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <app/Application.h>
#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/Alert.h>
#include <support/ErrorText.h>

#include "app/MessageCodes.h"
#include "config/KPreference.h"
#include "connection/KLineAssembler.h"
#include "connection/KSocket.h"
#include "encoding/JISConversion.h"
#include "protocol/KIRCMessage.h"
#include "ui/KOrvellWindow.h"

namespace {

// The reader has stopped on its own: end of stream or a failed receive. "reader": int32, the
// reader's thread; "error": string, the receive's error text, empty at end of stream. Private
// to the connection.
constexpr uint32 kMsgLinkLost = FourCC("lost");
constexpr const char* kFieldReader = "reader";
constexpr const char* kFieldError = "error";

// A receive takes at most this much, leaving room for the terminating zero byte.
constexpr size_t kReceiveSize = 1023;
// A reader that finds the queue full looks again after this long.
constexpr bigtime_t kReaderRetryPause = 200;

constexpr const char* kConnectFailure = "Can't open IRC connection";

} // namespace

KIRCConnection::KIRCConnection() : BLooper("KIRCConnection", B_NORMAL_PRIORITY, kPortCapacity) {
    KPreference::ReadGuard guard;
    nickname = KPreference::Instance()->nickName;
}

KIRCConnection::~KIRCConnection() {
    CloseLink(0);
    for (const KWindowSlots::Slot& slot : windows->Copy()) {
        // Only a window that is still there locks; Quit then waits for its loop to end.
        if (slot.window != nullptr && slot.handle.LockTarget())
            slot.window->Quit();
    }
}

void KIRCConnection::MessageReceived(BMessage* message) {
    switch (message->what) {
    case kMsgConnect:
        Connect();
        break;
    case kMsgDisconnect:
        Disconnect();
        break;
    case kMsgResponse:
        HandleResponse(message);
        break;
    case kMsgSend: {
        std::string text;
        std::string channel;
        message->FindString(kFieldText, &text);
        message->FindString(kFieldChannel, &channel);
        SendText(text, channel);
        break;
    }
    case kMsgWindowClosed: {
        void* window = nullptr;
        if (message->FindPointer(kFieldWindow, &window) == B_OK)
            RemoveWindow(static_cast<KOrvellWindow*>(window));
        break;
    }
    case kMsgLinkLost:
        HandleLinkLost(message);
        break;
    default:
        BLooper::MessageReceived(message);
        break;
    }
}

void KIRCConnection::Quit() {
    BLooper::Quit();
}

bool KIRCConnection::QuitRequested() {
    for (const KWindowSlots::Slot& slot : windows->Copy()) {
        // A window that has quit fails to lock and is skipped.
        if (slot.window == nullptr || !slot.handle.LockTarget())
            continue;
        bool agreed = slot.window->QuitRequested();
        slot.window->Unlock();
        if (!agreed)
            return false;
    }
    if (be_app != nullptr) {
        BMessage closed(kMsgConnectionClosed);
        closed.AddPointer(kFieldConnection, this);
        BMessenger(be_app).SendMessage(&closed);
    }
    return BLooper::QuitRequested();
}

void KIRCConnection::Connect() {
    if (connected)
        return;
    std::string server;
    uint16 port;
    std::string password;
    std::string userName;
    std::string realName;
    {
        KPreference::ReadGuard guard;
        KPreference* prefs = KPreference::Instance();
        server = prefs->server;
        port = prefs->port;
        password = prefs->password;
        userName = prefs->userName;
        realName = prefs->realName;
    }

    // The attempt runs without the send lock, so that senders on other threads are not held
    // up by a slow connect; they find `connected` clear meanwhile.
    auto attempt = std::make_unique<KSocket>(AF_INET, SOCK_STREAM, 0);
    if (attempt->Connect(server, port) != 0) {
        ReportConnectFailure();
        return;
    }
    {
        std::lock_guard lock(sendLock_);
        socket = std::move(attempt);
        connected = true;
        reading = true;
    }
    {
        std::lock_guard lock(readerLock_);
        readerEnded_ = false;
    }
    readerThread = spawn_thread(ReaderThread, "irc reader", B_NORMAL_PRIORITY, this);
    if (readerThread < 0 || resume_thread(readerThread) != B_OK) {
        readerThread = -1;
        {
            std::lock_guard lock(readerLock_);
            readerEnded_ = true;
        }
        CloseLink(0);
        ReportConnectFailure();
        return;
    }

    if (!password.empty())
        SendLine("PASS " + password);
    SendLine("USER " + userName + " * * :" + realName);
    SendLine("NICK " + nickname);
}

void KIRCConnection::ReportConnectFailure() {
    std::fprintf(stderr, "%s\n", kConnectFailure);
    // The alert needs the application's desktop; without an application there is none.
    if (be_app == nullptr)
        return;
    auto* alert =
        new BAlert("", kConnectFailure, "OK", nullptr, nullptr, B_WIDTH_AS_USUAL, B_STOP_ALERT);
    // Modal for the connection: no other message is handled until it is dismissed.
    alert->Go();
}

void KIRCConnection::Disconnect() {
    if (!IsLocked()) {
        PostMessage(kMsgDisconnect);
        return;
    }
    bool wasConnected = connected;
    if (wasConnected) {
        std::string quitMessage;
        {
            KPreference::ReadGuard guard;
            quitMessage = KPreference::Instance()->quitMessage;
        }
        SendLine("QUIT :" + quitMessage);
    }
    CloseLink(wasConnected ? kQuitGrace : 0);
}

void KIRCConnection::CloseLink(bigtime_t grace) {
    {
        std::lock_guard lock(sendLock_);
        connected = false;
        reading = false;
        away = false;
    }
    StopReader(grace);
    {
        std::lock_guard lock(sendLock_);
        socket.reset();
    }
    users.Clear();
}

void KIRCConnection::StopReader(bigtime_t grace) {
    if (readerThread < 0)
        return;
    bool ended;
    {
        std::unique_lock lock(readerLock_);
        ended = readerDone_.wait_for(lock, std::chrono::microseconds(grace),
                                     [this] { return readerEnded_; });
    }
    // A server that neither answers nor closes would keep the receive waiting: shutting the
    // socket down ends it at once, and the descriptor stays ours until the reader is gone.
    if (!ended && socket != nullptr)
        socket->Shutdown();
    wait_for_thread(readerThread, nullptr);
    readerThread = -1;
}

void KIRCConnection::SendLine(const std::string& line) {
    SendTerminatedLine(line, KWireLimit::kLineEnd);
}

void KIRCConnection::SendTerminatedLine(const std::string& line, std::string_view lineEnd) {
    if (line.empty() || !connected)
        return;
    // Whatever was pasted or received, the server sees one line, and one it takes.
    std::string text = KWireLimit::ProtocolLine(line, lineEnd);
    if (text.empty())
        return;
    std::string wire = ConvertToJIS(text.append(lineEnd));
    std::lock_guard lock(sendLock_);
    if (!connected || socket == nullptr)
        return;
    socket->Send(wire);
}

void KIRCConnection::HandleResponse(BMessage* message) {
    const char* text = nullptr;
    if (message->FindString(kFieldText, &text) != B_OK)
        return;
    KIRCMessage line(this, ConvertFromJIS(text));
    wireLimit.NotePrefix(line.prefix, nickname);
    line.Dispatch();
}

void KIRCConnection::HandleLinkLost(BMessage* message) {
    // A report from an earlier link, or one that Disconnect has already closed, is stale.
    if (!connected || message->GetInt32(kFieldReader, -1) != readerThread)
        return;
    std::string error;
    message->FindString(kFieldError, &error);
    CloseLink(0);
    std::string text = error.empty() ? "ERROR :The server closed the link\n"
                                     : "ERROR :The link to the server failed: " + error + "\n";
    BMessage print(kMsgPrint);
    print.AddString(kFieldCode, "ERROR");
    print.AddString(kFieldText, text);
    privateHandle_.SendMessage(&print);
}

int32 KIRCConnection::ReaderThread(void* connection) {
    static_cast<KIRCConnection*>(connection)->ReadServer();
    return 0;
}

void KIRCConnection::ReadServer() {
    BMessenger self(this);
    BMessage response(kMsgResponse);
    response.AddString(kFieldText, "");
    KLineAssembler lines;
    char buffer[kReceiveSize + 1];
    bool lost = false;
    // Cleared when a line could not be handed over: the stop has come, or the connection has
    // gone, and the reader ends without waiting for more.
    bool delivering = true;
    std::string error;

    while (reading && delivering) {
        ssize_t received = socket->Recv(buffer, kReceiveSize);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0) {
            // End of stream, or a link that has failed: receiving again would only spin.
            lost = true;
            if (received < 0)
                error = ErrorText(errno);
            break;
        }
        buffer[received] = '\0';
        lines.Feed(buffer, size_t(received), [&](std::string_view line) {
            if (!delivering)
                return;
            response.ReplaceString(kFieldText, line);
            delivering = PostFromReader(self, &response);
        });
    }

    if (lost && reading) {
        BMessage report(kMsgLinkLost);
        report.AddInt32(kFieldReader, find_thread(nullptr));
        report.AddString(kFieldError, error);
        PostFromReader(self, &report);
    }
    std::lock_guard lock(readerLock_);
    readerEnded_ = true;
    readerDone_.notify_all();
}

bool KIRCConnection::PostFromReader(const BMessenger& self, BMessage* message) {
    // The reader holds no lock, so a full queue makes it wait: no server line is lost. It
    // waits by sleeping rather than on the queue itself, so that the connection taking a
    // message never has to wake it: a full queue is work enough for the connection until the
    // reader looks again. A stop is seen at the next look.
    while (reading) {
        status_t status = self.SendMessage(message, static_cast<BHandler*>(nullptr), 0);
        if (status != B_WOULD_BLOCK)
            return status == B_OK;
        snooze(kReaderRetryPause);
    }
    return false;
}
