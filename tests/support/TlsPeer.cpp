/*
 * Runs the server's side of a TLS link on a non-blocking socket: Drive() repeats each OpenSSL
 * call, with a poll in between, until it succeeds, fails or runs out of time. Accept() finishes
 * the handshake before it hands out a peer, so the other methods start with an established
 * session. Reading goes through Fill(), which appends decrypted bytes to buffer_; ReadLine() takes
 * one line from there and leaves the rest for the next read. Once closed_ is set, Fill() reads no
 * more.
 */
#include "tests/support/TlsPeer.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <poll.h>

#include <utility>

#include "connection/KTlsChannel.h"

namespace {

using Clock = std::chrono::steady_clock;

// Time is cut to whole milliseconds, so 0.4 ms left counts as passed. A hang-up or socket error
// also makes poll() return more than 0; the repeated OpenSSL call then reports it.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return false;
    pollfd watched{fd, events, 0};
    return ::poll(&watched, 1, int(left.count())) > 0;
}

// Runs a non-blocking OpenSSL call until it is done, fails or the deadline passes.
template <typename Call> int Drive(ssl_st* ssl, int fd, Clock::time_point deadline, Call call) {
    while (true) {
        const int result = call();
        if (result > 0)
            return result;
        // SSL_get_error() also looks at the thread's error queue, which is why Accept() and Fill()
        // clear it after a failure.
        const int error = SSL_get_error(ssl, result);
        // The direction comes from the error and not from the call, since a TLS read may have to
        // write first and a write may have to read.
        short events = error == SSL_ERROR_WANT_READ    ? POLLIN
                       : error == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                       : 0;
        // 0 means that the client closed the TLS session properly. A time-out and a failure both
        // give -1, so a caller that must tell them apart looks at the clock.
        if (events == 0 || !WaitFor(fd, events, deadline))
            return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
}

} // namespace

std::unique_ptr<TlsPeer> TlsPeer::Accept(LoopbackListener& listener,
                                         const TestCertificate& certificate,
                                         std::chrono::milliseconds timeout, std::string* error) {
    // One deadline for the handshake, counted from before the wait for a client: time spent
    // waiting there is taken from it.
    const auto deadline = Clock::now() + timeout;
    std::unique_ptr<TlsPeer> peer(new TlsPeer);
    peer->socket_ = listener.Accept(timeout);
    if (peer->socket_ == nullptr) {
        if (error != nullptr)
            *error = "no client";
        return nullptr;
    }
    const int fd = peer->socket_->Descriptor();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    peer->context_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(peer->context_, certificate.certificate.c_str());
    SSL_CTX_use_PrivateKey_file(peer->context_, certificate.key.c_str(), SSL_FILETYPE_PEM);
    // Asks for a client certificate and takes whatever comes, for the test to look at.
    SSL_CTX_set_verify(peer->context_, SSL_VERIFY_PEER, [](int, X509_STORE_CTX*) { return 1; });
    peer->ssl_ = SSL_new(peer->context_);
    SSL_set_fd(peer->ssl_, fd);
    if (Drive(peer->ssl_, fd, deadline, [&] { return SSL_accept(peer->ssl_); }) <= 0) {
        if (error != nullptr) {
            // The text stays as it is when the queue holds no error, as after a time-out.
            char text[256] = "handshake failed";
            if (unsigned long code = ERR_get_error())
                ERR_error_string_n(code, text, sizeof text);
            *error = text;
        }
        ERR_clear_error();
        return nullptr;
    }
    return peer;
}

TlsPeer::~TlsPeer() {
    // Runs before socket_ is destroyed, so the descriptor outlives the session that uses it. Both
    // calls accept null, which is what they get when no client came.
    SSL_free(ssl_);
    SSL_CTX_free(context_);
}

std::string TlsPeer::ClientFingerprint() const {
    // The "get1" form returns a reference of its own, hence the X509_free() below.
    X509* certificate = SSL_get1_peer_certificate(ssl_);
    if (certificate == nullptr)
        return {};
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    std::string fingerprint = KTlsChannel::FingerprintOf(der, size_t(length));
    OPENSSL_free(der);
    X509_free(certificate);
    return fingerprint;
}

int TlsPeer::Descriptor() const {
    return socket_->Descriptor();
}

bool TlsPeer::Send(std::string_view bytes) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    size_t sent = 0;
    while (sent < bytes.size()) {
        // A repeated SSL_write() must be given the same data again. It is, because `sent` moves
        // only after a success. The 30 seconds are for all the bytes together.
        const int moved = Drive(ssl_, Descriptor(), deadline, [&] {
            return SSL_write(ssl_, bytes.data() + sent, int(bytes.size() - sent));
        });
        if (moved <= 0)
            return false;
        sent += size_t(moved);
    }
    return true;
}

bool TlsPeer::Fill(Clock::time_point deadline) {
    if (closed_)
        return false;
    char chunk[16384];
    const int got =
        Drive(ssl_, Descriptor(), deadline, [&] { return SSL_read(ssl_, chunk, sizeof chunk); });
    if (got > 0) {
        buffer_.append(chunk, size_t(got));
        return true;
    }
    // Zero or an error at the end of the stream; a time-out leaves the link open.
    if (got == 0 || Clock::now() < deadline)
        closed_ = true;
    ERR_clear_error();
    return false;
}

std::optional<std::string> TlsPeer::ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        // The buffer is looked at first, so a line that came along with an earlier one is returned
        // without reading the socket.
        if (std::optional<std::string> line = TakeLine(buffer_))
            return line;
        if (!Fill(deadline))
            return std::nullopt;
    }
}

std::string TlsPeer::ReadAll(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Fill(deadline)) {
    }
    // Includes what ReadLine() left behind, and leaves the buffer empty. The result is the same
    // kind of string whether the client closed or time ran out.
    return std::exchange(buffer_, {});
}

bool TlsPeer::WaitForClose(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!closed_ && Clock::now() < deadline) {
        Fill(deadline);
        // Unread bytes are dropped while waiting, so lines that matter must be read before this
        // call.
        buffer_.clear();
    }
    return closed_;
}
