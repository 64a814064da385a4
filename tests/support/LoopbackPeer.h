// Both ends of loopback TCP links for tests: a listener on 127.0.0.1 and a peer that reads
// lines with a deadline and writes raw bytes. Nothing here listens beyond loopback.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

using namespace std::chrono_literals;

class LoopbackPeer {
public:
    explicit LoopbackPeer(int fd);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // A client link to 127.0.0.1:port, or null.
    static std::unique_ptr<LoopbackPeer> ConnectTo(uint16_t port);

    // Writes all of the bytes; false if the link has failed.
    bool Send(std::string_view bytes);
    // The next line, without its CR LF (LF alone also ends one); nothing when the deadline
    // passes or the link closes first.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // Reads lines until one makes `wanted` true and returns it.
    std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& wanted,
                                           std::chrono::milliseconds timeout);
    // Lines that start with `start`, waited for as above.
    std::optional<std::string> WaitForLineStarting(std::string_view start,
                                                   std::chrono::milliseconds timeout);
    // True when the other end closes within the timeout; data meanwhile is read and dropped.
    bool WaitForClose(std::chrono::milliseconds timeout);
    // Everything that arrives until the other end closes or the timeout passes.
    std::string ReadAll(std::chrono::milliseconds timeout);
    // Nothing arrives within the timeout (the link may stay open).
    bool StaysQuiet(std::chrono::milliseconds timeout);
    // Closes with a reset instead of an orderly close.
    void Reset();
    void Close();

    int Descriptor() const { return fd_; }

private:
    // Appends what arrives before the deadline; false at end of stream, error or time-out.
    bool Fill(std::chrono::steady_clock::time_point deadline);

    int fd_;
    std::string buffer_;
    bool closed_ = false;
};

class LoopbackListener {
public:
    // Listens on 127.0.0.1, on the given port or on a free one.
    explicit LoopbackListener(uint16_t port = 0);
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    uint16_t Port() const { return port_; }
    std::unique_ptr<LoopbackPeer> Accept(std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// The first line of the buffer without its LF (and a CR before it), taken out of it; nothing
// while the buffer holds no whole line.
std::optional<std::string> TakeLine(std::string& buffer);

// A port on 127.0.0.1 that nothing listens on right now.
uint16_t FreeLoopbackPort();
