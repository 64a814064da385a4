// The connection's lifecycle: connect and register, disconnect, the send path, what happens
// when the link is lost, and making it again.
#include "connection/KIRCConnection.h"

#include <cstdio>
#include <iterator>
#include <random>
#include <string_view>
#include <utility>

#include <app/Application.h>
#include <app/Message.h>
#include <app/MessageRunner.h>
#include <app/Messenger.h>
#include <interface/Alert.h>
#include <interface/Window.h>

#include "config/KSettingsStore.h"
#include "config/Localized.h"
#include "connection/KServerLink.h"
#include "connection/MessageCodes.h"
#include "log/KConversationLog.h"
#include "protocol/KIRCSession.h"

namespace {

// TRANSLATORS: alert shown when the connection to the IRC server cannot be made.
constexpr const char* kConnectFailure = Translatable("Can't open IRC connection");
// TRANSLATORS: the button of an alert.
constexpr const char* kAlertOk = Translatable("OK");
// TRANSLATORS: a line in the private window when the server has closed the link. "ERROR :"
// stays as it is: it reads like the server's own ERROR line.
constexpr const char* kLinkClosed = Translatable("ERROR :The server closed the link");
// TRANSLATORS: a line in the private window when the link failed; %s is the system's reason.
constexpr const char* kLinkFailed = Translatable("ERROR :The link to the server failed: %s");

// Why a connect failed, after "Can't open IRC connection". %s is the system's words.
// TRANSLATORS: why a connection could not be made: the server's name is not known.
constexpr const char* kWhyHostNotFound = Translatable("The server's name was not found (%s).");
// TRANSLATORS: why a connection could not be made; %s is the system's reason.
constexpr const char* kWhyRefused = Translatable("The server could not be reached (%s).");
// TRANSLATORS: why a connection could not be made.
constexpr const char* kWhyTimedOut = Translatable("The server did not answer in time.");
// TRANSLATORS: why a connection could not be made; %s is OpenSSL's reason.
constexpr const char* kWhyTls = Translatable("The TLS connection failed: %s");

// Why the server's certificate was refused, in the order of KCertificateProblem.
constexpr const char* kWhyCertificate[] = {
    "",
    // TRANSLATORS: why the server's TLS certificate was refused.
    Translatable("The server's certificate has expired."),
    // TRANSLATORS: why the server's TLS certificate was refused.
    Translatable("The server's certificate is not valid yet."),
    // TRANSLATORS: why the server's TLS certificate was refused; %s is the server's name.
    Translatable("The server's certificate is not for %s."),
    // TRANSLATORS: why the server's TLS certificate was refused. TLS.Fingerprint is a setting.
    Translatable("The server's certificate is self-signed; TLS.Fingerprint can pin it."),
    // TRANSLATORS: why the server's TLS certificate was refused.
    Translatable("The server's certificate is not signed by a trusted authority."),
    // TRANSLATORS: why the server's TLS certificate was refused. TLS.Fingerprint is a setting.
    Translatable("The server's certificate is not the one TLS.Fingerprint names."),
    // TRANSLATORS: why the server's TLS certificate was refused.
    Translatable("The server sent no certificate."),
    // TRANSLATORS: why the server's TLS certificate was refused; %s is OpenSSL's reason.
    Translatable("The server's certificate was refused: %s"),
};
// TRANSLATORS: follows the reason a certificate was refused; %s is its SHA-256 fingerprint.
constexpr const char* kCertificateFingerprint = Translatable("SHA-256 fingerprint: %s");

// TRANSLATORS: a line in the private window; %s is "host port".
constexpr const char* kConnectFailed = Translatable("Can't open IRC connection to %s:");
// TRANSLATORS: a line in the private window when Connect is chosen during an attempt.
constexpr const char* kAttemptUnderWay = Translatable("A connection attempt is already under way.");
// TRANSLATORS: a line in the private window: an attempt to make a lost link again. %s is its
// number.
constexpr const char* kReconnecting = Translatable("Connecting again (attempt %s)...");
// TRANSLATORS: a line in the private window after a failed attempt; %s is the next wait in
// seconds.
constexpr const char* kNextAttempt = Translatable("Next attempt in %s seconds.");

// TRANSLATORS: why a connection could not be made: the system is out of threads.
constexpr const char* kNoLinkThread = Translatable("no thread could be started for the link");

// The reason of a failed attempt, in the user's words.
std::string FailureReason(BMessage* failed, const std::string& host) {
    const auto failure = KLinkFailure(failed->GetInt32(kFieldFailure, 0));
    const std::string detail = failed->GetString(kFieldDetail, "");
    switch (failure) {
    case KLinkFailure::kHostNotFound:
        return LocalizedWith(kWhyHostNotFound, detail);
    case KLinkFailure::kRefused:
        return LocalizedWith(kWhyRefused, detail);
    case KLinkFailure::kTimedOut:
        return Localized(kWhyTimedOut);
    case KLinkFailure::kTls:
        return LocalizedWith(kWhyTls, detail);
    case KLinkFailure::kSystem:
        return detail;
    case KLinkFailure::kCertificate:
        break;
    }
    const int32 problem = failed->GetInt32(kFieldProblem, 0);
    const auto count = int32(std::size(kWhyCertificate));
    const char* why = kWhyCertificate[problem > 0 && problem < count ? problem : count - 1];
    const auto kind = KCertificateProblem(problem);
    std::string reason = kind == KCertificateProblem::kWrongName ? LocalizedWith(why, host)
                         : kind == KCertificateProblem::kOther   ? LocalizedWith(why, detail)
                                                                 : std::string(Localized(why));
    const std::string fingerprint = failed->GetString(kFieldFingerprint, "");
    if (!fingerprint.empty())
        reason += "\n" + LocalizedWith(kCertificateFingerprint, fingerprint);
    return reason;
}

// The wait before the next attempt, with up to a tenth more or less so that many clients of
// one server that went down do not all come back at the same moment.
bigtime_t Jittered(bigtime_t wait) {
    static thread_local std::minstd_rand random(std::random_device{}());
    std::uniform_int_distribution<bigtime_t> spread(-wait / 10, wait / 10);
    return wait + spread(random);
}

KServerLink::Target TargetOf(const KSettings& settings) {
    KServerLink::Target target;
    target.host = settings.server;
    target.port = settings.ServerPort();
    target.tls = settings.tls;
    target.tlsOptions = {settings.server, settings.tlsFingerprint, settings.tlsCertificate,
                         settings.tlsKey};
    target.connectLimit = bigtime_t(settings.connectTimeout) * 1000000;
    return target;
}

} // namespace

KIRCConnection::KIRCConnection(KWindowFactory* factory)
    : BLooper("KIRCConnection", B_NORMAL_PRIORITY, kPortCapacity), factory_(factory),
      session_(std::make_unique<KIRCSession>(static_cast<KSessionOutput&>(*this))),
      selfHandle_(static_cast<const BLooper*>(this)),
      log_(std::make_unique<KConversationLog>(
          [self = BMessenger(static_cast<const BLooper*>(this))](std::string line) {
              // From the log's writer, which must not wait: a full queue drops the line.
              BMessage failed(kMsgLogFailed);
              failed.AddString(kFieldText, std::move(line));
              self.SendMessage(&failed, static_cast<BHandler*>(nullptr), bigtime_t(0));
          })) {}

KIRCConnection::~KIRCConnection() {
    tick_.reset();
    reconnect_.reset();
    session_->WindowsClosing();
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
        const char* text = "";
        message->FindString(kFieldText, &text);
        DeliverLine(privateLines_, "ERROR", text, int32(KAttention::kNone));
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
    case kMsgLinkOpened:
        HandleLinkOpened(message);
        break;
    case kMsgLinkFailed:
        HandleLinkFailed(message);
        break;
    case kMsgLinkLost:
        HandleLinkLost(message);
        break;
    case kMsgReconnect:
        HandleReconnectTime();
        break;
    case kMsgWindowDrained:
        HandleWindowDrained();
        break;
    default:
        BLooper::MessageReceived(message);
        return;
    }
    // What the session asked for while it handled the message.
    if (std::exchange(linkEndAsked_, false))
        EndAskedLink(linkEndReason_);
    SyncStatus();
}

void KIRCConnection::SyncStatus() {
    status_->connected.store(connected_, std::memory_order_relaxed);
    status_->away.store(session_->Away(), std::memory_order_relaxed);
    status_->connecting.store(connecting_, std::memory_order_relaxed);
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
    if (connecting_) {
        Show(KDisplayTarget::Private(), "ERROR", std::string(Localized(kAttemptUnderWay)) + "\n");
        return;
    }
    // A Connect during the wait for the next attempt makes it at once, as the user's own.
    StopReconnecting();
    StartAttempt(true);
}

void KIRCConnection::StartAttempt(bool byUser) {
    KSettingsStore::Snapshot settings = KSettingsStore::Current();
    link_ = std::make_unique<KServerLink>(BMessenger(this), ++linkId_, TargetOf(*settings));
    link_->Hold(heldForWindow_);
    connecting_ = true;
    attemptByUser_ = byUser;
    SyncStatus();
    if (!link_->Start()) {
        link_.reset();
        BMessage failed(kMsgLinkFailed);
        failed.AddInt32(kFieldLink, linkId_);
        failed.AddInt32(kFieldFailure, int32(KLinkFailure::kSystem));
        failed.AddString(kFieldDetail, Localized(kNoLinkThread));
        HandleLinkFailed(&failed);
    }
}

void KIRCConnection::HoldLinkWhileBehind(const BLineSender& window) {
    // The line went in without waiting, beyond the window's capacity when it came as a
    // message, as a lock-holder's must; what stops the backlog from growing is the link, whose
    // thread waits holding no lock.
    if (heldForWindow_)
        return;
    if (!window.NoticeWhenDrained(selfHandle_, kMsgWindowDrained, windowBacklog_))
        return;
    heldForWindow_ = true;
    if (link_ != nullptr)
        link_->Hold(true);
}

void KIRCConnection::HandleWindowDrained() {
    heldForWindow_ = false;
    if (link_ != nullptr)
        link_->Hold(false);
}

bool KIRCConnection::IsCurrentLink(BMessage* message) const {
    return message->GetInt32(kFieldLink, -1) == linkId_;
}

void KIRCConnection::HandleLinkOpened(BMessage* message) {
    if (!IsCurrentLink(message) || !connecting_)
        return;
    connecting_ = false;
    connected_ = true;
    SyncStatus();
    session_->LinkOpened();
}

void KIRCConnection::HandleLinkFailed(BMessage* message) {
    if (!IsCurrentLink(message) || !connecting_)
        return;
    // The thread has ended or is about to: it posts nothing after its failure.
    link_.reset();
    KSettingsStore::Snapshot settings = KSettingsStore::Current();
    const std::string reason = FailureReason(message, settings->server);
    std::string line = LocalizedWith(kConnectFailed, settings->server + " " +
                                                         std::to_string(settings->ServerPort()));
    line += "\n" + reason + "\n";
    if (!attemptByUser_ && settings->reconnect)
        line +=
            LocalizedWith(kNextAttempt, std::to_string((reconnectWait_ + 500000) / 1000000)) + "\n";
    Show(KDisplayTarget::Private(), "ERROR", std::move(line));
    if (attemptByUser_)
        ReportConnectFailure(reason);
    else
        ScheduleReconnect();
    connecting_ = false;
    SyncStatus();
}

void KIRCConnection::ReportConnectFailure(const std::string& reason) {
    // Standard error is for whoever started the program: it says the same in the same words.
    std::fprintf(stderr, "%s\n", Localized(kConnectFailure));
    // The alert needs the application's desktop; without an application there is none.
    if (be_app == nullptr)
        return;
    const std::string text = std::string(Localized(kConnectFailure)) + "\n" + reason;
    auto* alert = new BAlert("", text.c_str(), Localized(kAlertOk), nullptr, nullptr,
                             B_WIDTH_AS_USUAL, B_STOP_ALERT);
    // Modal for the connection: no other message is handled until it is dismissed. The line
    // above shows meanwhile.
    BLineBatch::WakeNow();
    alert->Go();
}

void KIRCConnection::Disconnect() {
    if (!IsLocked()) {
        PostMessage(kMsgDisconnect);
        return;
    }
    StopReconnecting();
    const bool wasConnected = connected_;
    if (wasConnected)
        session_->SendQuit();
    CloseLink(wasConnected ? kQuitGrace : 0);
}

void KIRCConnection::EndAskedLink(KLinkEnd why) {
    const bool again = why == KLinkEnd::kServerError || why == KLinkEnd::kNoAnswer;
    if (why == KLinkEnd::kNoAnswer) {
        // Nothing comes back from a server that stopped answering: no QUIT, no grace.
        CloseLink(0);
    } else {
        if (connected_)
            session_->SendQuit();
        CloseLink(kQuitGrace);
    }
    if (again)
        ScheduleReconnect();
    else
        StopReconnecting();
}

void KIRCConnection::ScheduleReconnect() {
    if (!KSettingsStore::Current()->reconnect)
        return;
    BMessage time(kMsgReconnect);
    reconnect_ =
        std::make_unique<BMessageRunner>(BMessenger(this), time, Jittered(reconnectWait_), 1);
    reconnectWait_ = std::min(reconnectWait_ * 2, kLongestReconnectWait);
}

void KIRCConnection::HandleReconnectTime() {
    reconnect_.reset();
    if (connected_ || connecting_)
        return;
    ++reconnectAttempt_;
    Show(KDisplayTarget::Private(), "ERROR",
         LocalizedWith(kReconnecting, std::to_string(reconnectAttempt_)) + "\n");
    StartAttempt(false);
}

void KIRCConnection::StopReconnecting() {
    reconnect_.reset();
    reconnectWait_ = kFirstReconnectWait;
    reconnectAttempt_ = 0;
}

void KIRCConnection::CloseLink(bigtime_t grace) {
    connected_ = false;
    connecting_ = false;
    if (link_ != nullptr) {
        // Stop may wait for the server for a while: the windows show what they were sent first.
        BLineBatch::WakeNow();
        link_->Stop(grace);
        link_.reset();
    }
    session_->LinkClosed();
    SyncStatus();
}

bool KIRCConnection::SendLine(std::string wire) {
    AssertLocked();
    if (!connected_ || link_ == nullptr)
        return false;
    link_->Send(std::move(wire));
    return true;
}

void KIRCConnection::HandleResponse(BMessage* message) {
    const char* text = nullptr;
    if (message->FindString(kFieldText, &text) != B_OK)
        return;
    session_->HandleLine(text);
}

void KIRCConnection::HandleLinkLost(BMessage* message) {
    // A report from an earlier link, or one that Disconnect has already closed, is stale.
    if (!connected_ || !IsCurrentLink(message))
        return;
    std::string error;
    message->FindString(kFieldError, &error);
    CloseLink(0);
    std::string text =
        error.empty() ? std::string(Localized(kLinkClosed)) : LocalizedWith(kLinkFailed, error);
    text += '\n';
    Show(KDisplayTarget::Private(), "ERROR", std::move(text));
    ScheduleReconnect();
}
