/*
 * Opens loopback TCP links and reads them against deadlines. Received bytes go through Fill into
 * one buffer, and the line readers take whole lines off its front, so a partial line waits there
 * for the next read. A timeout becomes a steady-clock deadline once, at the start of a call, so
 * repeated reads share one limit. Once closed_ is set, Fill reads no more, but lines already
 * buffered can still be taken.
 */
#include "tests/support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Rounds down, so 1.9 ms gives 1. A deadline that has passed gives 0, because poll takes a
// negative time as no limit.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : int(left.count());
}

bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        pollfd watched{fd, POLLIN, 0};
        int ready = poll(&watched, 1, MillisecondsLeft(deadline));
        if (ready > 0)
            return true;
        // A signal restarts the wait with the time that is left.
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

LoopbackPeer::LoopbackPeer(int fd) : fd_(fd) {
    int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

LoopbackPeer::~LoopbackPeer() {
    Close();
}

std::unique_ptr<LoopbackPeer> LoopbackPeer::ConnectTo(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return nullptr;
    sockaddr_in address = Loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<LoopbackPeer>(fd);
}

bool LoopbackPeer::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        // With MSG_NOSIGNAL a closed link gives an error here instead of SIGPIPE, which would end
        // the test process. send may take only some of the bytes; the rest goes round again.
        ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(size_t(sent));
    }
    return true;
}

bool LoopbackPeer::Fill(std::chrono::steady_clock::time_point deadline) {
    if (closed_ || !WaitReadable(fd_, deadline))
        return false;
    char chunk[65536];
    ssize_t received = recv(fd_, chunk, sizeof chunk, 0);
    if (received <= 0) {
        closed_ = true;
        return false;
    }
    buffer_.append(chunk, size_t(received));
    return true;
}

// From "PING x\r\nNI" this returns "PING x" and leaves "NI" for the bytes still to come.
std::optional<std::string> TakeLine(std::string& buffer) {
    size_t end = buffer.find('\n');
    if (end == std::string::npos)
        return std::nullopt;
    std::string line = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::optional<std::string> LoopbackPeer::ReadLine(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The buffer comes before the socket: one read can bring several lines, and they are still
        // handed out after the link has closed.
        if (std::optional<std::string> line = TakeLine(buffer_))
            return line;
        if (!Fill(deadline))
            return std::nullopt;
    }
}

std::optional<std::string>
LoopbackPeer::WaitForLine(const std::function<bool(const std::string&)>& wanted,
                          std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return std::nullopt;
        std::optional<std::string> line = ReadLine(left);
        // Lines that are not wanted are consumed, so a later wait does not see them.
        if (!line || wanted(*line))
            return line;
    }
}

std::optional<std::string> LoopbackPeer::WaitForLineStarting(std::string_view start,
                                                             std::chrono::milliseconds timeout) {
    return WaitForLine([start](const std::string& line) { return line.starts_with(start); },
                       timeout);
}

bool LoopbackPeer::WaitForClose(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closed_) {
        // Fill is false both at a time-out and at a close; closed_ tells which it was.
        if (!Fill(deadline) && !closed_)
            return false;
        buffer_.clear();
    }
    return true;
}

std::string LoopbackPeer::ReadAll(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (Fill(deadline)) {
    }
    return std::exchange(buffer_, {});
}

// Bytes already buffered count as noise, and so does a close by the other end, since poll reports
// end of stream as readable.
bool LoopbackPeer::StaysQuiet(std::chrono::milliseconds timeout) {
    if (!buffer_.empty())
        return false;
    return !WaitReadable(fd_, std::chrono::steady_clock::now() + timeout);
}

void LoopbackPeer::Reset() {
    // Lingering switched on with zero seconds makes close drop unsent data and send a reset.
    linger abort{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    Close();
}

// Can be called again: fd_ is -1 after the first time, so the destructor does not close the
// descriptor twice.
void LoopbackPeer::Close() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    closed_ = true;
}

LoopbackListener::LoopbackListener(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = Loopback(port);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd_, 8) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    socklen_t length = sizeof address;
    // For port 0 the kernel picked the number at bind, so it has to be read back.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
    if (fd_ >= 0)
        close(fd_);
}

std::unique_ptr<LoopbackPeer> LoopbackListener::Accept(std::chrono::milliseconds timeout) {
    if (fd_ < 0 || !WaitReadable(fd_, std::chrono::steady_clock::now() + timeout))
        return nullptr;
    int fd = accept(fd_, nullptr, nullptr);
    return fd < 0 ? nullptr : std::make_unique<LoopbackPeer>(fd);
}

uint16_t FreeLoopbackPort() {
    // The number is read before the probe's destructor closes the listener and frees the port for
    // the caller.
    LoopbackListener probe;
    return probe.Port();
}
