// One IPv4 TCP connection to a server: connect by host name or dotted address, receive into
// the caller's buffer, send whole strings, each send bounded in time. Every failure is one line on
// standard error and the raw result goes back to the caller.
//
// The socket takes no lock: its owner serialises the sends, and one receive may run on
// another thread alongside them.
#pragma once

#include <sys/types.h>

#include <string>

#include <support/SupportDefs.h>

class KSocket {
public:
    KSocket(int32 family, int32 type, int32 protocol);
    virtual ~KSocket();
    KSocket(const KSocket&) = delete;
    KSocket& operator=(const KSocket&) = delete;

    // 0 on success, non-zero on failure. The socket is closed after a failure.
    int32 Connect(const std::string& host, uint16 port);
    // address in network byte order. 0 on success, else the error number of connect().
    int32 Connect(uint32 address, uint16 port);
    // Shuts both directions down and releases the descriptor, once.
    void Close();
    // Shuts both directions down but keeps the descriptor, so that a receive blocked on
    // another thread returns at once while the descriptor cannot be reused under it.
    void Shutdown();

    // Bytes received, 0 at end of stream, negative on error (errno is kept for the caller).
    ssize_t Recv(char* buffer, size_t count);
    // Sends the whole string: its length, or -1 when a send fails or cannot move a byte for
    // five seconds (reported on standard error). Never raises SIGPIPE.
    ssize_t Send(const std::string& bytes);

    bool HasDescriptor() const { return fd >= 0; }

    int32 fd = -1;
    uint16 family = 0;
    std::string host;
};
