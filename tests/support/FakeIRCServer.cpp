/*
 * Plays the server's side of one TCP connection on the loopback address. The constructor listens;
 * Accept takes the client and starts a thread in Receive, which cuts the incoming bytes into
 * lines. The test answers with Send and looks at the lines through the waiting calls and
 * TakeLines. Both threads use lines_ and closed_ under mutex_, and changed_ wakes a waiting test.
 */
#include "tests/support/FakeIRCServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

FakeIRCServer::FakeIRCServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        throw std::runtime_error("socket() failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back below.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listener_);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
}

FakeIRCServer::~FakeIRCServer() {
    // The shutdown makes a blocked recv return, so that the join can finish; the descriptor is
    // closed only after the thread has stopped using it.
    DropClient();
    if (receiver_.joinable())
        receiver_.join();
    if (client_ >= 0)
        close(client_);
    close(listener_);
}

bool FakeIRCServer::Accept(std::chrono::milliseconds deadline) {
    pollfd waiting{listener_, POLLIN, 0};
    if (poll(&waiting, 1, int(deadline.count())) != 1)
        return false;
    client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client_ < 0)
        return false;
    receiver_ = std::thread(&FakeIRCServer::Receive, this);
    return true;
}

void FakeIRCServer::Send(const std::string& line) {
    const std::string wire = line + "\r\n";
    size_t sent = 0;
    while (sent < wire.size()) {
        // It may take just part of the line, hence the loop. MSG_NOSIGNAL turns a closed peer into
        // an error return instead of a SIGPIPE.
        ssize_t n = send(client_, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += size_t(n);
    }
}

void FakeIRCServer::Receive() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t n = recv(client_, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        pending.append(buffer, size_t(n));
        std::lock_guard lock(mutex_);
        size_t end;
        // One recv may bring several lines or part of one: "PING a" stays in pending until its
        // CRLF arrives.
        while ((end = pending.find("\r\n")) != std::string::npos) {
            lines_.push_back(pending.substr(0, end));
            pending.erase(0, end + 2);
            if (lines_.back().starts_with("QUIT"))
                shutdown(client_, SHUT_RDWR);
        }
        changed_.notify_all();
    }
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

bool FakeIRCServer::WaitForLine(const std::string& line, std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] {
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    });
}

bool FakeIRCServer::WaitForLineOrClose(const std::string& line,
                                       std::chrono::milliseconds deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [&] {
        return closed_ || std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    });
}

// Lines taken here are no longer found by WaitForLine, so wait first and take afterwards.
std::vector<std::string> FakeIRCServer::TakeLines() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
}

void FakeIRCServer::DropClient() {
    if (client_ >= 0)
        shutdown(client_, SHUT_RDWR);
}
