/*
 * Asks the kernel about this process: its CPU clock, and /proc/self for memory, thread names and
 * descriptors. Nothing is kept between calls, so a result is a snapshot that other threads can
 * outdate. Both socket functions share one walk over the descriptors.
 */
#include "tests/support/ProcessUsage.h"
#include "tests/support/WaitUntil.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

std::chrono::microseconds ProcessCpuTime() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::microseconds(used.tv_nsec / 1000);
}

long StatusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string name;
    long value = 0;
    while (status >> name) {
        // Names end in a colon there: "VmRSS: 5120 kB" gives 5120. Other lines are dropped whole,
        // so only a line's first word is taken for a name.
        if (name == field + ":" && status >> value)
            return value;
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

long ResidentKilobytes() {
    return StatusKilobytes("VmRSS");
}

long PeakResidentKilobytes() {
    return StatusKilobytes("VmHWM");
}

int ReaderThreadCount() {
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // A thread that ends during the walk leaves the name empty and is not counted.
        count += name == "irc reader";
    }
    return count;
}

bool NoReaderThreadLeft() {
    return WaitUntil([] { return ReaderThreadCount() == 0; }, std::chrono::seconds(1));
}

namespace {

// Calls `each` with every descriptor of this process that is a TCP socket.
template <typename Each> void ForEachTcpSocket(Each each) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = std::atoi(entry.path().filename().c_str());
        int type = 0;
        int protocol = 0;
        socklen_t size = sizeof type;
        // Descriptors that are not sockets, the walk's own directory among them, fail here and are
        // passed over.
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
            continue;
        size = sizeof protocol;
        // Unix stream sockets are SOCK_STREAM too; the protocol sets TCP apart.
        if (getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) != 0 ||
            protocol != IPPROTO_TCP)
            continue;
        each(fd);
    }
}

} // namespace

int ClientSocketTo(uint16_t port) {
    int found = -1;
    ForEachTcpSocket([&](int fd) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        // A listening socket has no peer, so the call fails for it. The accepted end of the link
        // has the client's own port as its peer, so it does not match.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == port &&
            ntohl(peer.sin_addr.s_addr) == INADDR_LOOPBACK)
            found = fd;
    });
    return found;
}

int TcpSocketCount() {
    int count = 0;
    ForEachTcpSocket([&](int) { count++; });
    return count;
}
