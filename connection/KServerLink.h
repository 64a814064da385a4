// The link to the server, driven by one thread of its own: it resolves the host, tries each
// address in turn without blocking, does the TLS handshake and certificate check when asked,
// and then moves bytes both ways. Lines received go to the owner as 'resp' messages, whole
// lines queued by Send go out in order, and what becomes of the link is reported by message.
// Received lines go over in batches: all the socket holds at once, and lines that follow soon
// after a hand-over wait for the next one, at most a frame's time, so that a steady trickle
// wakes the owner a few dozen times a second instead of once a line.
//
// Promises: every line leaves whole or the link ends: a send that moves nothing for
// kSendStallLimit ends it, so that a line is never started after a part of one. No line
// received is lost: when the owner's queue is full, the thread stops reading the socket and
// offers the line again a moment later, holding no lock meanwhile. Stop returns within its
// grace and a moment, whatever the server or the resolver does.
//
// Threads: Send and Stop from the owner's thread (or any one thread at a time); everything
// else on the link's thread, which is the only one to touch the socket and the TLS state.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <app/Message.h>
#include <app/Messenger.h>
#include <kernel/OS.h>
#include <support/SupportDefs.h>

#include "connection/KLineAssembler.h"
#include "connection/KTlsChannel.h"

// The link is up (connected, and the certificate accepted over TLS). "link": int32.
constexpr uint32 kMsgLinkOpened = FourCC("lkop");
// No link could be made. "link": int32; "failure": int32, a KLinkFailure; "detail": string,
// the system's or OpenSSL's words; with kCertificate also "problem": int32, a
// KCertificateProblem, and "fingerprint": string, the server certificate's SHA-256.
constexpr uint32 kMsgLinkFailed = FourCC("lkfl");
// The link has ended on its own. "link": int32; "error": string, empty when the server closed
// it.
constexpr uint32 kMsgLinkLost = FourCC("lost");
inline constexpr const char* kFieldLink = "link";
inline constexpr const char* kFieldFailure = "failure";
inline constexpr const char* kFieldDetail = "detail";
inline constexpr const char* kFieldProblem = "problem";
inline constexpr const char* kFieldFingerprint = "fingerprint";
inline constexpr const char* kFieldError = "error";

enum class KLinkFailure : int32 {
    kHostNotFound,
    kRefused,     // every address refused or could not be reached
    kTimedOut,    // no address answered in time
    kTls,         // the TLS set-up or handshake failed
    kCertificate, // the server's certificate was not accepted
    kSystem,      // no socket or thread could be had
};

// One address to try.
struct KLinkAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
};

class KServerLink {
public:
    // A send that moves no byte for this long ends the link.
    static constexpr bigtime_t kSendStallLimit = 5000000;
    // Each address gets at least this long, within the overall limit.
    static constexpr bigtime_t kLeastPerAddress = 2000000;

    struct Target {
        std::string host;
        uint16 port = 0;
        bool tls = false;
        KTlsChannel::Options tlsOptions;
        bigtime_t connectLimit = 20000000; // for all addresses and the handshake together
    };
    // Replaces name resolution, for tests that need a host with particular addresses. Null
    // restores getaddrinfo. Set while no link is resolving.
    using Resolver = std::function<std::vector<KLinkAddress>(const std::string& host, uint16 port)>;
    static void SetResolver(Resolver resolver);

    KServerLink(BMessenger owner, int32 id, Target target);
    // Stops without grace.
    ~KServerLink();
    KServerLink(const KServerLink&) = delete;
    KServerLink& operator=(const KServerLink&) = delete;

    // Starts the thread; false when it could not be started (nothing is reported then).
    bool Start();
    // Queues bytes to go out after those queued before. Never waits.
    void Send(std::string bytes);
    // While held, the thread reads nothing more from the server (lines already read are
    // still handed over); the owner holds it while a window is behind. Never waits.
    void Hold(bool held);
    // Ends the link: what is queued still goes out and the server may close first, for at
    // most `grace`; then the thread is joined. Once only; later calls return at once.
    void Stop(bigtime_t grace);

    int32 Id() const { return id_; }

private:
    enum class Outcome { kGoOn, kEnd };

    static int32 Main(void* link);
    void Run();
    // Connecting: each step reports its own failure.
    bool Resolve(std::vector<KLinkAddress>* addresses);
    bool ConnectAny(const std::vector<KLinkAddress>& addresses, bigtime_t deadline);
    int ConnectOne(const KLinkAddress& address, bigtime_t deadline);
    bool Handshake(bigtime_t deadline);
    // Waits until the socket is ready for `events`, the deadline passes or a stop is asked.
    // The poll's result for the socket, 0 after a timeout, -1 after a stop.
    int WaitForSocket(short events, bigtime_t deadline);
    void Exchange();
    bool Write(std::string* error);
    Outcome Read(std::string* error);
    bool Deliver();
    // Whether the socket is left unread for now, so that lines arriving soon after the last
    // hand-over go over with the next ones.
    bool Gathering(bigtime_t now) const;

    bool StopAsked(bigtime_t* deadline = nullptr);
    void DrainWake();
    void ReportFailure(KLinkFailure failure, const std::string& detail,
                       KCertificateProblem problem = KCertificateProblem::kNone,
                       const std::string& fingerprint = {});
    // Posts without waiting on the owner's queue, offering again while no stop is asked.
    bool Post(BMessage* message);
    void CloseSocket();

    BMessenger owner_;
    const int32 id_;
    const Target target_;
    thread_id thread_ = -1;
    int wake_ = -1;
    int fd_ = -1;
    std::unique_ptr<KTlsChannel> tls_;

    std::mutex lock_; // guards the two below
    std::string queued_;
    bool stopAsked_ = false;
    bigtime_t stopDeadline_ = 0;
    bool stopped_ = false; // Stop's own, on the owner's thread
    std::atomic<bool> held_{false};

    // The link thread's own.
    std::string outgoing_;
    size_t outgoingSent_ = 0;
    bigtime_t lastProgress_ = 0;
    KLineAssembler assembler_;
    BMessage response_;                // the 'resp' message, refilled for each line
    std::vector<std::string> pending_; // received, waiting for room in the owner's queue
    size_t pendingDelivered_ = 0;
    bigtime_t lastHandOver_ = 0; // when lines last went to the owner
    bool drained_ = false;       // the last read found the socket empty
    bool endRead_ = false;       // the stream has ended behind the lines still pending
    KTlsChannel::Wait readWaits_ = KTlsChannel::Wait::kNothing;
    KTlsChannel::Wait writeWaits_ = KTlsChannel::Wait::kNothing;
};
