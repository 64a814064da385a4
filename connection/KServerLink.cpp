#include "connection/KServerLink.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include <app/Message.h>
#include <support/ErrorText.h>

#include "config/Localized.h"
#include "connection/KLineAssembler.h"
#include "connection/MessageCodes.h"

namespace {

// A receive takes at most this much.
constexpr size_t kReceiveSize = 4096;
// Receives in a row before the link looks at its other work again.
constexpr int kReceivesPerTurn = 16;
// Lines are handed over once this much has come in a turn at the latest, so that a window that
// falls behind gets little more than one receive's lines before the link is held.
constexpr size_t kHandOverBytes = 4 * kReceiveSize;
// Lines that arrive within this long of the last hand-over wait in the socket and go over
// together: the connection, the window and the display then wake once for them all, not once a
// line, and a window draws them in one frame. Lines that keep coming are then shown 30 times a
// second, which reads as smoothly as text scrolls; a line after a quiet moment goes at once.
constexpr bigtime_t kGatherPause = 1000000 / 30;
// A line that finds the owner's queue full is offered again after this long.
constexpr bigtime_t kOfferAgainPause = 200;
// How often a resolution in progress looks for a stop.
constexpr bigtime_t kResolveSlice = 50000;
// TCP keep-alive: probes after a minute of silence, every 10 s, six of them.
constexpr int kKeepAliveIdle = 60;
constexpr int kKeepAliveInterval = 10;
constexpr int kKeepAliveProbes = 6;

// TRANSLATORS: why the link to the server failed, after "The link to the server failed: ".
constexpr const char* kSendStalled =
    Translatable("the server took nothing for 5 seconds; the line could not go out whole");
// TRANSLATORS: why a connection could not be made: the system is out of threads.
constexpr const char* kNoThread = Translatable("no thread could be started for the link");

// The name is the reader's of old: tests and tools look for it.
constexpr const char* kThreadName = "irc reader";

void TakeAddresses(const addrinfo* found, std::vector<KLinkAddress>* addresses) {
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        KLinkAddress address;
        address.length = std::min<socklen_t>(entry->ai_addrlen, sizeof address.address);
        std::memcpy(&address.address, entry->ai_addr, address.length);
        addresses->push_back(address);
    }
}

// One name to resolve, shared by the link and the thread that resolves it, whichever ends
// last.
struct Resolution {
    static void Run(std::shared_ptr<Resolution> job) {
        pthread_setname_np(pthread_self(), "irc resolver");
        addrinfo hints{};
        // Every address, even of a family this host has no route for: such an address fails
        // at once and the next is tried, where AI_ADDRCONFIG would hide ::1 on a host whose
        // only IPv6 is its loopback.
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int result = getaddrinfo(job->host.c_str(), job->service.c_str(), &hints, &found);
        const int error = errno;
        std::lock_guard hold(job->lock);
        job->result = result;
        job->error = error;
        if (result == 0)
            TakeAddresses(found, &job->addresses);
        if (found != nullptr)
            freeaddrinfo(found);
        job->done = true;
        job->finished.notify_all();
    }

    std::string host;
    std::string service;
    std::mutex lock; // guards the rest
    std::condition_variable finished;
    bool done = false;
    int result = 0;
    int error = 0;
    std::vector<KLinkAddress> addresses;
};

KServerLink::Resolver& ResolverOverride() {
    static KServerLink::Resolver resolver;
    return resolver;
}

// "<call>() failed: <text> (errno = <n>)" on standard error, for whoever started the program.
void ReportOnStandardError(const char* call, const std::string& text, int number) {
    std::fprintf(stderr, "%s() failed: %s (errno = %d)\n", call, text.c_str(), number);
}

timespec TimespecOf(bigtime_t microseconds) {
    microseconds = std::max<bigtime_t>(microseconds, 0);
    return {time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000};
}

void SetKeepAlive(int fd) {
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdle, sizeof kKeepAliveIdle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveInterval, sizeof kKeepAliveInterval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
}

short PollEventsFor(KTlsChannel::Wait wait) {
    switch (wait) {
    case KTlsChannel::Wait::kReadable:
        return POLLIN;
    case KTlsChannel::Wait::kWritable:
        return POLLOUT;
    case KTlsChannel::Wait::kNothing:
        break;
    }
    return 0;
}

} // namespace

void KServerLink::SetResolver(Resolver resolver) {
    ResolverOverride() = std::move(resolver);
}

KServerLink::KServerLink(BMessenger owner, int32 id, Target target)
    : owner_(std::move(owner)), id_(id), target_(std::move(target)), response_(kMsgResponse) {
    response_.AddString(kFieldText, "");
}

KServerLink::~KServerLink() {
    Stop(0);
    if (wake_ >= 0)
        ::close(wake_);
}

bool KServerLink::Start() {
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0)
        return false;
    thread_ = spawn_thread(Main, kThreadName, B_NORMAL_PRIORITY, this);
    if (thread_ < 0 || resume_thread(thread_) != B_OK) {
        thread_ = -1;
        return false;
    }
    return true;
}

void KServerLink::Hold(bool held) {
    if (held_.exchange(held, std::memory_order_acq_rel) == held || held || wake_ < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
}

void KServerLink::Send(std::string bytes) {
    {
        std::lock_guard hold(lock_);
        if (stopAsked_)
            return;
        queued_ += bytes;
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
}

void KServerLink::Stop(bigtime_t grace) {
    if (std::exchange(stopped_, true))
        return;
    {
        std::lock_guard hold(lock_);
        stopAsked_ = true;
        stopDeadline_ = system_time() + grace;
    }
    if (thread_ < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(wake_, &one, sizeof one);
    wait_for_thread(thread_, nullptr);
    thread_ = -1;
}

bool KServerLink::StopAsked(bigtime_t* deadline) {
    std::lock_guard hold(lock_);
    if (deadline != nullptr)
        *deadline = stopDeadline_;
    return stopAsked_;
}

void KServerLink::DrainWake() {
    uint64_t count = 0;
    [[maybe_unused]] ssize_t got = ::read(wake_, &count, sizeof count);
}

int32 KServerLink::Main(void* link) {
    static_cast<KServerLink*>(link)->Run();
    return 0;
}

void KServerLink::Run() {
    const bigtime_t deadline = system_time() + target_.connectLimit;
    std::vector<KLinkAddress> addresses;
    if (!Resolve(&addresses) || !ConnectAny(addresses, deadline) ||
        (target_.tls && !Handshake(deadline))) {
        CloseSocket();
        return;
    }
    BMessage opened(kMsgLinkOpened);
    opened.AddInt32(kFieldLink, id_);
    if (Post(&opened))
        Exchange();
    CloseSocket();
}

void KServerLink::CloseSocket() {
    if (tls_ != nullptr)
        tls_->Close();
    tls_.reset();
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        fd_ = -1;
    }
}

bool KServerLink::Resolve(std::vector<KLinkAddress>* addresses) {
    if (ResolverOverride()) {
        *addresses = ResolverOverride()(target_.host, target_.port);
        if (addresses->empty())
            ReportFailure(KLinkFailure::kHostNotFound, gai_strerror(EAI_NONAME));
        return !addresses->empty();
    }
    // A numeric address needs no resolver.
    addrinfo numeric{};
    numeric.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    numeric.ai_socktype = SOCK_STREAM;
    const std::string service = std::to_string(target_.port);
    if (addrinfo* found = nullptr;
        getaddrinfo(target_.host.c_str(), service.c_str(), &numeric, &found) == 0) {
        TakeAddresses(found, addresses);
        freeaddrinfo(found);
        if (in_addr_t dotted = inet_addr(target_.host.c_str()); dotted != INADDR_NONE) {
            std::printf("Server Address = %08X\n", dotted);
            std::fflush(stdout);
        }
        return !addresses->empty();
    }
    // Resolved on a thread of its own, so that a stop need not wait for a slow resolver: an
    // abandoned resolution finishes there and frees what it shares with nobody any more.
    auto job = std::make_shared<Resolution>();
    job->host = target_.host;
    job->service = service;
    try {
        std::thread(Resolution::Run, job).detach();
    } catch (const std::system_error&) {
        ReportFailure(KLinkFailure::kSystem, Localized(kNoThread));
        return false;
    }
    std::unique_lock hold(job->lock);
    while (!job->done) {
        if (StopAsked())
            return false;
        job->finished.wait_for(hold, std::chrono::microseconds(kResolveSlice));
    }
    if (job->result != 0 || job->addresses.empty()) {
        const bool system = job->result == EAI_SYSTEM;
        const int number = system ? job->error : job->result;
        const std::string text = system ? ErrorText(job->error) : gai_strerror(job->result);
        ReportOnStandardError("gethostbyname", text, number);
        ReportFailure(KLinkFailure::kHostNotFound, text);
    }
    *addresses = std::move(job->addresses);
    return !addresses->empty();
}

bool KServerLink::ConnectAny(const std::vector<KLinkAddress>& addresses, bigtime_t deadline) {
    const bigtime_t share =
        std::max(kLeastPerAddress, target_.connectLimit / bigtime_t(addresses.size()));
    int lastError = 0;
    bool timedOut = false;
    for (const KLinkAddress& address : addresses) {
        const bigtime_t now = system_time();
        if (now >= deadline)
            break;
        const int error = ConnectOne(address, std::min(deadline, now + share));
        if (error == 0)
            return true;
        if (error < 0)
            return false; // stopped
        timedOut = timedOut || error == ETIMEDOUT;
        lastError = error;
    }
    if (timedOut || lastError == 0) {
        ReportFailure(KLinkFailure::kTimedOut, ErrorText(ETIMEDOUT));
    } else {
        ReportFailure(KLinkFailure::kRefused, ErrorText(lastError));
    }
    return false;
}

int KServerLink::ConnectOne(const KLinkAddress& address, bigtime_t deadline) {
    CloseSocket();
    const auto* peer = reinterpret_cast<const sockaddr*>(&address.address);
    fd_ = ::socket(peer->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        const int error = errno;
        ReportOnStandardError("socket", ErrorText(error), error);
        return error;
    }
    int error = 0;
    if (::connect(fd_, peer, address.length) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            const int ready = WaitForSocket(POLLOUT, deadline);
            if (ready < 0)
                return -1;
            socklen_t size = sizeof error;
            if (ready == 0)
                error = ETIMEDOUT;
            else if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                error = errno;
        }
    }
    if (error != 0) {
        ReportOnStandardError("connect", ErrorText(error), error);
        CloseSocket();
        return error;
    }
    SetKeepAlive(fd_);
    return 0;
}

bool KServerLink::Handshake(bigtime_t deadline) {
    std::string error;
    tls_ = KTlsChannel::Make(fd_, target_.tlsOptions, &error);
    if (tls_ == nullptr) {
        ReportFailure(KLinkFailure::kTls, error);
        return false;
    }
    KTlsChannel::Wait wait = KTlsChannel::Wait::kNothing;
    while (!tls_->Handshake(&wait, &error)) {
        if (wait == KTlsChannel::Wait::kNothing) {
            ReportFailure(KLinkFailure::kTls, error);
            return false;
        }
        const int ready = WaitForSocket(PollEventsFor(wait), deadline);
        if (ready < 0)
            return false;
        if (ready == 0) {
            ReportFailure(KLinkFailure::kTimedOut, ErrorText(ETIMEDOUT));
            return false;
        }
    }
    std::string detail;
    std::string fingerprint;
    const KCertificateProblem problem = tls_->Verify(&detail, &fingerprint);
    if (problem != KCertificateProblem::kNone) {
        ReportFailure(KLinkFailure::kCertificate, detail, problem, fingerprint);
        return false;
    }
    return true;
}

int KServerLink::WaitForSocket(short events, bigtime_t deadline) {
    while (true) {
        if (StopAsked())
            return -1;
        const bigtime_t left = deadline - system_time();
        if (left <= 0)
            return 0;
        pollfd watched[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
        timespec timeout = TimespecOf(left);
        const int count = ::ppoll(watched, 2, &timeout, nullptr);
        if (count < 0 && errno != EINTR)
            return POLLERR;
        if (watched[1].revents != 0)
            DrainWake();
        if (watched[0].revents != 0)
            return watched[0].revents;
    }
}

void KServerLink::ReportFailure(KLinkFailure failure, const std::string& detail,
                                KCertificateProblem problem, const std::string& fingerprint) {
    BMessage failed(kMsgLinkFailed);
    failed.AddInt32(kFieldLink, id_);
    failed.AddInt32(kFieldFailure, int32(failure));
    failed.AddString(kFieldDetail, detail);
    failed.AddInt32(kFieldProblem, int32(problem));
    failed.AddString(kFieldFingerprint, fingerprint);
    Post(&failed);
}

bool KServerLink::Post(BMessage* message) {
    while (!StopAsked()) {
        const status_t status = owner_.SendMessage(message, static_cast<BHandler*>(nullptr), 0);
        if (status != B_WOULD_BLOCK)
            return status == B_OK;
        snooze(kOfferAgainPause);
    }
    return false;
}

void KServerLink::Exchange() {
    std::string error;
    bool lost = false;
    while (true) {
        bigtime_t stopDeadline = 0;
        const bool stopping = StopAsked(&stopDeadline);
        const bigtime_t now = system_time();
        if (stopping && (now >= stopDeadline || fd_ < 0))
            return;

        // Move what was queued behind what is going out.
        {
            std::lock_guard hold(lock_);
            if (!queued_.empty()) {
                if (outgoingSent_ == outgoing_.size()) {
                    outgoing_.clear();
                    outgoingSent_ = 0;
                    lastProgress_ = now;
                }
                outgoing_ += queued_;
                queued_.clear();
            }
        }
        if (!Write(&error)) {
            lost = true;
            break;
        }
        const bool sending = outgoingSent_ < outgoing_.size();
        if (sending && system_time() - lastProgress_ >= kSendStallLimit) {
            error = Localized(kSendStalled);
            lost = true;
            break;
        }
        const bool waitingForRoom = pendingDelivered_ < pending_.size();
        const bool held = held_.load(std::memory_order_acquire);
        const bool gathering = Gathering(now) && !stopping;
        if ((!waitingForRoom && !held && !gathering) || stopping) {
            if (Read(&error) == Outcome::kEnd) {
                lost = !stopping;
                break;
            }
        }
        if (!stopping && !Deliver())
            return; // the owner has gone
        if (stopping) {
            pending_.clear();
            pendingDelivered_ = 0;
        }

        // Wait for the socket, a wake-up, the stall limit, the stop's deadline or, with lines
        // waiting for room, the moment to offer them again.
        short events = 0;
        const bool blocked = pendingDelivered_ < pending_.size() && !stopping;
        // Held, the socket is not watched for input until the owner lets go (a wake-up):
        // input waiting would wake the poll again and again.
        const bool holding = held && !stopping;
        const bool pausing = Gathering(system_time()) && !stopping;
        const bool reading = !blocked && !holding && !pausing;
        if (!holding && !pausing && (reading || readWaits_ != KTlsChannel::Wait::kNothing))
            events |= readWaits_ == KTlsChannel::Wait::kNothing ? short(POLLIN)
                                                                : PollEventsFor(readWaits_);
        if (outgoingSent_ < outgoing_.size())
            events |= writeWaits_ == KTlsChannel::Wait::kNothing ? short(POLLOUT)
                                                                 : PollEventsFor(writeWaits_);
        bigtime_t wake = system_time() + 3600000000LL;
        if (outgoingSent_ < outgoing_.size())
            wake = std::min(wake, lastProgress_ + kSendStallLimit);
        if (stopping)
            wake = std::min(wake, stopDeadline);
        if (blocked)
            wake = std::min(wake, system_time() + kOfferAgainPause);
        if (pausing)
            wake = std::min(wake, lastHandOver_ + kGatherPause);
        if (tls_ != nullptr && tls_->HasBufferedInput() && reading)
            wake = system_time();
        // With nothing asked of the socket it is left out: a hang-up would wake the poll at
        // once, again and again, while lines wait for room.
        pollfd watched[2] = {{events != 0 ? fd_ : -1, events, 0}, {wake_, POLLIN, 0}};
        timespec timeout = TimespecOf(wake - system_time());
        if (::ppoll(watched, 2, &timeout, nullptr) > 0 && watched[1].revents != 0)
            DrainWake();
    }
    if (lost) {
        BMessage report(kMsgLinkLost);
        report.AddInt32(kFieldLink, id_);
        report.AddString(kFieldError, error);
        Post(&report);
    }
}

bool KServerLink::Write(std::string* error) {
    while (outgoingSent_ < outgoing_.size()) {
        const char* bytes = outgoing_.data() + outgoingSent_;
        const size_t count = outgoing_.size() - outgoingSent_;
        ssize_t moved;
        int number = EPIPE;
        if (tls_ != nullptr) {
            moved = tls_->Write(bytes, count, &writeWaits_, error);
            if (moved < 0 && error->empty())
                *error = ErrorText(EPIPE);
        } else {
            // A peer that has gone must give an error here, not a signal that ends the program.
            moved = ::send(fd_, bytes, count, MSG_NOSIGNAL);
            number = errno;
            if (moved < 0 && (number == EAGAIN || number == EINTR))
                moved = 0;
            else if (moved < 0)
                *error = ErrorText(number);
        }
        if (moved < 0) {
            ReportOnStandardError("send", *error, number);
            return false;
        }
        if (moved == 0)
            return true;
        outgoingSent_ += size_t(moved);
        lastProgress_ = system_time();
    }
    writeWaits_ = KTlsChannel::Wait::kNothing;
    outgoing_.clear();
    outgoingSent_ = 0;
    return true;
}

KServerLink::Outcome KServerLink::Read(std::string* error) {
    if (endRead_)
        return Outcome::kEnd;
    char buffer[kReceiveSize];
    size_t taken = 0;
    for (int turn = 0; turn < kReceivesPerTurn && taken < kHandOverBytes; ++turn) {
        ssize_t received;
        if (tls_ != nullptr) {
            received = tls_->Read(buffer, sizeof buffer, &readWaits_, error);
        } else {
            received = ::recv(fd_, buffer, sizeof buffer, 0);
            const int number = errno;
            if (received < 0 && (number == EAGAIN || number == EINTR)) {
                received = 0;
            } else if (received < 0) {
                *error = ErrorText(number);
                ReportOnStandardError("recv", *error, number);
            } else if (received == 0) {
                error->clear();
                received = -1;
            }
        }
        if (received < 0 && pendingDelivered_ < pending_.size()) {
            // The lines read before the end go over first.
            endRead_ = true;
            drained_ = false;
            return Outcome::kGoOn;
        }
        if (received < 0)
            return Outcome::kEnd;
        if (received == 0) {
            drained_ = true;
            return Outcome::kGoOn;
        }
        if (pendingDelivered_ == pending_.size()) {
            pending_.clear();
            pendingDelivered_ = 0;
        }
        // What the socket holds (up to kHandOverBytes) is read before any of it is handed
        // over, so that the owner wakes once for the lot.
        assembler_.Feed(buffer, size_t(received),
                        [&](std::string_view line) { pending_.emplace_back(line); });
        taken += size_t(received);
    }
    drained_ = false; // more may be waiting: read on without a pause
    return Outcome::kGoOn;
}

bool KServerLink::Gathering(bigtime_t now) const {
    return drained_ && now < lastHandOver_ + kGatherPause;
}

bool KServerLink::Deliver() {
    if (pendingDelivered_ < pending_.size())
        lastHandOver_ = system_time();
    while (pendingDelivered_ < pending_.size()) {
        response_.ReplaceString(kFieldText, pending_[pendingDelivered_]);
        const status_t status = owner_.SendMessage(&response_, static_cast<BHandler*>(nullptr), 0);
        if (status == B_WOULD_BLOCK)
            return true; // offered again soon; the socket is not read meanwhile
        if (status != B_OK)
            return false;
        ++pendingDelivered_;
    }
    return true;
}
