// The server's end of one TLS link, for tests: accepted from a loopback listener with the
// certificate given, then read and written in whole blocking calls, each with a deadline.
// OpenSSL from the test's side, so that what the client sends can be seen decrypted.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/LoopbackPeer.h"
#include "tests/support/TestCertificates.h"

struct ssl_st;
struct ssl_ctx_st;

class TlsPeer {
public:
    // The next link of the listener after its handshake, or null (with the reason in `error`
    // when given).
    static std::unique_ptr<TlsPeer> Accept(LoopbackListener& listener,
                                           const TestCertificate& certificate,
                                           std::chrono::milliseconds timeout,
                                           std::string* error = nullptr);
    ~TlsPeer();
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    bool Send(std::string_view bytes);
    // The next line without its line end; nothing after the deadline or at the end.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // Everything until the client closes or the deadline passes.
    std::string ReadAll(std::chrono::milliseconds timeout);
    // The client has closed (or reset) the link within the timeout.
    bool WaitForClose(std::chrono::milliseconds timeout);
    // The raw socket, to fill it behind OpenSSL's back or watch it.
    int Descriptor() const;
    // The SHA-256 fingerprint of the certificate the client offered (any is taken), or empty.
    std::string ClientFingerprint() const;

private:
    TlsPeer() = default;
    // Decrypted bytes appended until the deadline; false at the end or after the deadline.
    bool Fill(std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<LoopbackPeer> socket_;
    ssl_ctx_st* context_ = nullptr;
    ssl_st* ssl_ = nullptr;
    std::string buffer_;
    bool closed_ = false;
};
