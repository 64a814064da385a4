// A second IRC client on a raw socket, for tests against a real server. It answers the server's
// PING on its own while it waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/LoopbackPeer.h"

class RawClient {
public:
    // Connects and registers; null if that fails within the deadline.
    static std::unique_ptr<RawClient> Register(uint16_t port, const std::string& nick);
    ~RawClient();

    bool Send(const std::string& line); // CR LF added
    // The next line that contains `part`, waited for with a deadline.
    std::optional<std::string> WaitFor(const std::string& part, std::chrono::milliseconds timeout);
    // QUIT, then waits for the server to close the link.
    bool Quit();

private:
    explicit RawClient(std::unique_ptr<LoopbackPeer> peer) : peer_(std::move(peer)) {}

    std::unique_ptr<LoopbackPeer> peer_;
    bool quit_ = false;
};
