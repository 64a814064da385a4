// The connection's lifecycle: connect and register, disconnect, the send path, the reader
// thread and what happens when the link is lost.
#include "connection/KIRCConnection.h"

#include <sys/socket.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include <app/Application.h>
#include <app/Message.h>
#include <app/MessageRunner.h>
#include <app/Messenger.h>
#include <interface/Alert.h>
#include <interface/Window.h>
#include <support/ErrorText.h>

#include "connection/MessageCodes.h"
#include "config/KSettingsStore.h"
#include "config/Localized.h"
#include "connection/KLineAssembler.h"
#include "connection/KSocket.h"
#include "log/KConversationLog.h"
#include "protocol/KIRCSession.h"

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

// TRANSLATORS: alert shown when the connection to the IRC server cannot be made.
constexpr const char* kConnectFailure = Translatable("Can't open IRC connection");
// TRANSLATORS: the button of an alert.
constexpr const char* kAlertOk = Translatable("OK");
// TRANSLATORS: a line in the private window when the server has closed the link. "ERROR :"
// stays as it is: it reads like the server's own ERROR line.
constexpr const char* kLinkClosed = Translatable("ERROR :The server closed the link");
// TRANSLATORS: a line in the private window when the link failed; %s is the system's reason.
constexpr const char* kLinkFailed = Translatable("ERROR :The link to the server failed: %s");

} // namespace

KIRCConnection::KIRCConnection(KWindowFactory* factory)
    : BLooper("KIRCConnection", B_NORMAL_PRIORITY, kPortCapacity), factory_(factory),
      session_(std::make_unique<KIRCSession>(static_cast<KSessionOutput&>(*this))),
      log_(std::make_unique<KConversationLog>(
          [self = BMessenger(static_cast<const BLooper*>(this))](std::string line) {
              // From the log's writer, which must not wait: a full queue drops the line.
              BMessage failed(kMsgLogFailed);
              failed.AddString(kFieldText, std::move(line));
              self.SendMessage(&failed, static_cast<BHandler*>(nullptr), bigtime_t(0));
          })) {}

KIRCConnection::~KIRCConnection() {
    tick_.reset();
    CloseLink(0);
    for (const KWindowSlots::Slot& slot : windows_->Copy()) {
        // Only a window that is still there locks; Quit then waits for its loop to end.
        if (slot.window != nullptr && slot.handle.LockTarget())
            slot.window->Quit();
    }
}

const KIRCSession& KIRCConnection::Session() const {
    AssertLocked();
    return *session_;
}

KChatWindowLink KIRCConnection::Link() const {
    return {BMessenger(static_cast<const BLooper*>(this)), windows_, status_};
}

void KIRCConnection::MessageReceived(BMessage* message) {
    switch (message->what) {
    case kMsgConnect:
        Connect();
        break;
    case kMsgLogFailed: {
        // Straight to the window: a line about the log is not itself logged.
        auto print = std::make_unique<BMessage>(kMsgPrint);
        print->AddString(kFieldCode, "ERROR");
        print->AddString(kFieldText, message->GetString(kFieldText, ""));
        DeliverPrint(privateHandle_, std::move(print));
        break;
    }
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
        NoteTypedJoin(text);
        session_->HandleTyped(text, channel);
        break;
    }
    case kMsgAway:
        session_->ToggleAway();
        break;
    case kMsgWindowClosed:
        HandleWindowClosed(message);
        break;
    case kMsgSessionTick:
        session_->Tick();
        break;
    case kMsgLinkLost:
        HandleLinkLost(message);
        break;
    default:
        BLooper::MessageReceived(message);
        return;
    }
    SyncStatus();
}

void KIRCConnection::SyncStatus() {
    status_->connected.store(connected_, std::memory_order_relaxed);
    status_->away.store(session_->Away(), std::memory_order_relaxed);
}

bool KIRCConnection::QuitRequested() {
    // The private window's part of a quit: QUIT to the server. Channel windows would send
    // their PART to a link that has closed by then, so they send nothing.
    Disconnect();
    if (be_app != nullptr) {
        BMessage closed(kMsgConnectionClosed);
        closed.AddPointer(kFieldConnection, this);
        BMessenger(be_app).SendMessage(&closed);
    }
    return BLooper::QuitRequested();
}

void KIRCConnection::Connect() {
    AssertLocked();
    if (connected_)
        return;
    KSettingsStore::Snapshot settings = KSettingsStore::Current();

    auto attempt = std::make_unique<KSocket>(AF_INET, SOCK_STREAM, 0);
    if (attempt->Connect(settings->server, settings->port) != 0) {
        ReportConnectFailure();
        return;
    }
    socket_ = std::move(attempt);
    connected_ = true;
    reading_ = true;
    {
        std::lock_guard lock(readerLock_);
        readerEnded_ = false;
    }
    readerThread_ = spawn_thread(ReaderThread, "irc reader", B_NORMAL_PRIORITY, this);
    if (readerThread_ < 0 || resume_thread(readerThread_) != B_OK) {
        readerThread_ = -1;
        {
            std::lock_guard lock(readerLock_);
            readerEnded_ = true;
        }
        CloseLink(0);
        ReportConnectFailure();
        return;
    }
    SyncStatus();
    session_->LinkOpened();
}

void KIRCConnection::ReportConnectFailure() {
    // Standard error is for whoever started the program: it says the same in the same words.
    std::fprintf(stderr, "%s\n", Localized(kConnectFailure));
    // The alert needs the application's desktop; without an application there is none.
    if (be_app == nullptr)
        return;
    auto* alert = new BAlert("", Localized(kConnectFailure), Localized(kAlertOk), nullptr, nullptr,
                             B_WIDTH_AS_USUAL, B_STOP_ALERT);
    // Modal for the connection: no other message is handled until it is dismissed.
    alert->Go();
}

void KIRCConnection::Disconnect() {
    if (!IsLocked()) {
        PostMessage(kMsgDisconnect);
        return;
    }
    const bool wasConnected = connected_;
    if (wasConnected)
        session_->SendQuit();
    CloseLink(wasConnected ? kQuitGrace : 0);
}

void KIRCConnection::CloseLink(bigtime_t grace) {
    connected_ = false;
    reading_ = false;
    StopReader(grace);
    socket_.reset();
    session_->LinkClosed();
    SyncStatus();
}

void KIRCConnection::StopReader(bigtime_t grace) {
    if (readerThread_ < 0)
        return;
    bool ended;
    {
        std::unique_lock lock(readerLock_);
        ended = readerDone_.wait_for(lock, std::chrono::microseconds(grace),
                                     [this] { return readerEnded_; });
    }
    // A server that neither answers nor closes would keep the receive waiting: shutting the
    // socket down ends it at once, and the descriptor stays ours until the reader is gone.
    if (!ended && socket_ != nullptr)
        socket_->Shutdown();
    wait_for_thread(readerThread_, nullptr);
    readerThread_ = -1;
}

bool KIRCConnection::SendLine(std::string wire) {
    AssertLocked();
    return connected_ && socket_ != nullptr && socket_->Send(wire) > 0;
}

void KIRCConnection::HandleResponse(BMessage* message) {
    const char* text = nullptr;
    if (message->FindString(kFieldText, &text) != B_OK)
        return;
    session_->HandleLine(text);
    if (std::exchange(linkEndAsked_, false))
        Disconnect();
}

void KIRCConnection::HandleLinkLost(BMessage* message) {
    // A report from an earlier link, or one that Disconnect has already closed, is stale.
    if (!connected_ || message->GetInt32(kFieldReader, -1) != readerThread_)
        return;
    std::string error;
    message->FindString(kFieldError, &error);
    CloseLink(0);
    std::string text = error.empty() ? std::string(Localized(kLinkClosed))
                                     : LocalizedWith(kLinkFailed, error);
    text += '\n';
    Show(KDisplayTarget::Private(), "ERROR", std::move(text));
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

    while (reading_ && delivering) {
        ssize_t received = socket_->Recv(buffer, kReceiveSize);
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

    if (lost && reading_) {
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
    while (reading_) {
        status_t status = self.SendMessage(message, static_cast<BHandler*>(nullptr), 0);
        if (status != B_WOULD_BLOCK)
            return status == B_OK;
        snooze(kReaderRetryPause);
    }
    return false;
}
