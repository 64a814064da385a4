// Debian's ngircd for tests: on 127.0.0.1 and a free port, with a configuration and a MOTD
// written into a folder of its own, in the foreground, its log capped. Stopped (or killed) by
// the test; the destructor stops it if the test has not, and a test process that dies takes
// its server with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

struct NgircdOptions {
    std::string password{}; // empty: none asked for
    int pingTimeout = 120; // seconds; ngircd takes nothing below 5
    int pongTimeout = 20;
    // ngircd's own flood limits (penalty times without a cap) instead of none.
    bool floodLimits = false;
    // The link's tests: the address to listen on, a fixed port (0: a free one), and a TLS
    // port beside the plain one when a certificate is given.
    std::string listen = "127.0.0.1";
    uint16_t port = 0;
    std::string tlsCertificate{};
    std::string tlsKey{};
};

class NgircdServer {
public:
    static constexpr const char* kName = "irc.test";

    explicit NgircdServer(NgircdOptions options = {});
    ~NgircdServer();
    NgircdServer(const NgircdServer&) = delete;
    NgircdServer& operator=(const NgircdServer&) = delete;

    // Empty when the server is ready; otherwise why it is not, with its log.
    const std::string& Failure() const { return failure_; }
    uint16_t Port() const { return port_; }
    // The TLS port, 0 without a certificate.
    uint16_t TlsPort() const { return tlsPort_; }
    std::string Log() const;

    // Ends the server and waits until it has gone.
    void Stop();
    // Kills the server (SIGKILL): its links drop without a word.
    void Kill();

private:
    bool WaitUntilListening(std::chrono::milliseconds timeout);

    std::string folder_;
    uint16_t port_ = 0;
    uint16_t tlsPort_ = 0;
    pid_t keeper_ = -1; // the child that runs ngircd and ends it with us
    int control_ = -1;  // closing it ends the server
    std::string failure_;
};
