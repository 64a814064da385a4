#include "connection/KSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <support/ErrorText.h>

namespace {

// A send that cannot move a single byte for this long fails, so that a server that has
// stopped reading cannot hold the send lock, and with it Disconnect and Quit, forever.
constexpr time_t kSendStallSeconds = 5;

// "<call>() failed: <text> (errno = <n>)", keeping errno for the caller.
void ReportFailure(const char* call, int error) {
    std::fprintf(stderr, "%s() failed: %s (errno = %d)\n", call, ErrorText(error).c_str(), error);
    errno = error;
}

// The first IPv4 address of the host, in network byte order; false after reporting.
bool LookUp(const std::string& host, uint32* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int result = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (result != 0 || found == nullptr) {
        if (result == EAI_SYSTEM)
            ReportFailure("gethostbyname", errno);
        else
            std::fprintf(stderr, "gethostbyname() failed: %s (errno = %d)\n", gai_strerror(result),
                         result);
        if (found != nullptr)
            freeaddrinfo(found);
        return false;
    }
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

} // namespace

KSocket::KSocket(int32 family, int32 type, int32 protocol) {
    int descriptor = ::socket(family, type, protocol);
    if (descriptor < 0) {
        int error = errno;
        std::fprintf(stderr, "socket() failed: %s (%d)\n", ErrorText(error).c_str(), error);
        return;
    }
    fd = descriptor;
    this->family = uint16(family);
}

KSocket::~KSocket() {
    Close();
}

int32 KSocket::Connect(const std::string& hostText, uint16 port) {
    uint32 address = inet_addr(hostText.c_str());
    bool dotted = address != INADDR_NONE;
    if (!dotted && !LookUp(hostText, &address)) {
        Close();
        return -1;
    }
    if (dotted) {
        std::printf("Server Address = %08X\n", address);
        std::fflush(stdout);
    }
    host = hostText;
    return Connect(address, port);
}

int32 KSocket::Connect(uint32 address, uint16 port) {
    sockaddr_in peer{};
    peer.sin_family = family;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        int error = errno;
        ReportFailure("connect", error);
        Close();
        return error;
    }
    // Set only now: on Linux the same limit would also cut a slow connect short.
    timeval stall{kSendStallSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
    return 0;
}

void KSocket::Close() {
    if (fd < 0)
        return;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    fd = -1;
}

void KSocket::Shutdown() {
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

ssize_t KSocket::Recv(char* buffer, size_t count) {
    ssize_t received = ::recv(fd, buffer, count, 0);
    if (received < 0)
        ReportFailure("recv", errno);
    return received;
}

ssize_t KSocket::Send(const std::string& bytes) {
    // The whole line or a failure: a part of a line left alone on the wire would have the
    // next line glued to it. Each send waits at most the stall time for room.
    size_t sent = 0;
    while (sent < bytes.size()) {
        // A peer that has gone must give an error here, not a signal that ends the program.
        ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            ReportFailure("send", count < 0 ? errno : EPIPE);
            return -1;
        }
        sent += size_t(count);
    }
    return ssize_t(sent);
}
