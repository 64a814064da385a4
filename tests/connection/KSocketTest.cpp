/*
 * Checks KSocket against real loopback sockets: connecting, sending, receiving, and what it
 * reports and gives up on failure. The helpers make a fresh TCP socket and connect it while the
 * standard streams are captured, so the printed text can be compared and stays out of the test
 * log. Tests that need a live peer take the server's end from ConnectToListener and must check it
 * for null first.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "connection/KSocket.h"
#include "tests/support/LoopbackPeer.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

KSocket NewSocket() {
    return KSocket(AF_INET, SOCK_STREAM, 0);
}

struct ConnectOutcome {
    int32 result;
    std::string out;
    std::string err;
};

// A connect with what it prints on stdout and stderr.
ConnectOutcome ConnectCapturing(KSocket& socket, const char* host, uint16_t port) {
    CaptureStdout();
    CaptureStderr();
    int32 result = socket.Connect(host, port);
    // Both captures end before the return, so a failing assertion in the caller prints normally
    // and the next capture can start.
    std::string err = GetCapturedStderr();
    return {result, GetCapturedStdout(), err};
}

// Connects the socket to the listener and hands back the server's end, or null.
std::unique_ptr<LoopbackPeer> ConnectToListener(KSocket& socket, LoopbackListener& listener) {
    CaptureStdout();
    int32 result = socket.Connect("127.0.0.1", listener.Port());
    GetCapturedStdout();
    // EXPECT, not ASSERT: a fatal assertion can't be used in a function that returns a value. The
    // caller gets null instead.
    EXPECT_EQ(result, 0);
    return result == 0 ? listener.Accept(2s) : nullptr;
}

} // namespace

TEST(KSocket, DottedLoopbackConnectsWithoutLookupAndPrintsTheAddress) {
    LoopbackListener listener;
    KSocket socket = NewSocket();
    auto [result, out, err] = ConnectCapturing(socket, "127.0.0.1", listener.Port());
    EXPECT_EQ(result, 0);
    // The address bytes 7F 00 00 01, in network order, read as a little-endian 32-bit number give
    // 0100007F.
    EXPECT_EQ(out, "Server Address = 0100007F\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(socket.host, "127.0.0.1");
    EXPECT_NE(listener.Accept(2s), nullptr);
}

TEST(KSocket, UnknownHostReportsTheLookupAndTriesNoConnect) {
    KSocket socket = NewSocket();
    // The .invalid domain is reserved and never resolves, so the lookup fails with or without a
    // network.
    auto [result, out, err] = ConnectCapturing(socket, "no-such-host.invalid", 6667);
    EXPECT_NE(result, 0);
    EXPECT_TRUE(err.starts_with("gethostbyname() failed: ")) << err;
    EXPECT_NE(err.find(" (errno = "), std::string::npos) << err;
    EXPECT_EQ(err.find("connect()"), std::string::npos) << err;
    EXPECT_EQ(out, "");
    EXPECT_FALSE(socket.HasDescriptor());
}

TEST(KSocket, RefusedPortReportsAndReturnsTheErrorNumber) {
    uint16_t port = FreeLoopbackPort();
    KSocket socket = NewSocket();
    auto [result, out, err] = ConnectCapturing(socket, "127.0.0.1", port);
    // The result is the error number itself, not the -1 that connect() returns.
    EXPECT_EQ(result, ECONNREFUSED);
    EXPECT_EQ(err, "connect() failed: " + std::string(std::strerror(ECONNREFUSED)) +
                       " (errno = " + std::to_string(ECONNREFUSED) + ")\n");
    EXPECT_FALSE(socket.HasDescriptor());
}

TEST(KSocket, ClosesItsDescriptorOnlyOnce) {
    uint16_t port = FreeLoopbackPort();
    auto socket = std::make_unique<KSocket>(AF_INET, SOCK_STREAM, 0);
    // Noted before Connect, since the failed attempt gives the descriptor up.
    int descriptor = socket->fd;
    CaptureStderr();
    socket->Connect("127.0.0.1", port);
    GetCapturedStderr();
    // The freed number goes to the next descriptor opened; a second close would take it.
    int reused = open("/dev/null", O_RDONLY);
    // open() takes the lowest free number, so equality shows that the failed Connect has already
    // closed the socket. Without it the check after the reset would prove nothing.
    ASSERT_EQ(reused, descriptor);
    socket.reset();
    EXPECT_NE(fcntl(reused, F_GETFD), -1)
        << "the destructor closed a descriptor it no longer owned";
    close(reused);
}

TEST(KSocket, SendsWholeStringsAndNothingForAnEmptyOne) {
    LoopbackListener listener;
    KSocket socket = NewSocket();
    auto server = ConnectToListener(socket, listener);
    ASSERT_NE(server, nullptr);

    CaptureStderr();
    EXPECT_EQ(socket.Send(""), 0);
    // Seven characters plus CR and LF make 9. The peer then reads this line and nothing more, so
    // the empty string put no bytes on the wire.
    EXPECT_EQ(socket.Send("PING :a\r\n"), 9);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(server->ReadLine(2s), "PING :a");
    EXPECT_TRUE(server->StaysQuiet(50ms));
}

TEST(KSocket, EndOfStreamIsZeroAndSendingToAClosedPeerFailsWithoutASignal) {
    LoopbackListener listener;
    KSocket socket = NewSocket();
    auto server = ConnectToListener(socket, listener);
    ASSERT_NE(server, nullptr);
    server->Reset();

    char buffer[16];
    CaptureStderr();
    ssize_t received = socket.Recv(buffer, sizeof buffer);
    // The reset may be seen as an error or, once consumed, as the end of the stream.
    EXPECT_LE(received, 0);
    ssize_t sent = -1;
    // A send may still succeed locally before the broken link is noticed, so only the last of
    // three has to fail. A SIGPIPE would end the test program here.
    for (int i = 0; i < 3; i++)
        sent = socket.Send("PRIVMSG #a :x\r\n");
    std::string err = GetCapturedStderr();
    EXPECT_EQ(sent, -1);
    EXPECT_NE(err.find("send() failed: "), std::string::npos) << err;
}

TEST(KSocket, FailedCreationReportsAndLeavesNoDescriptorToConnect) {
    CaptureStderr();
    KSocket socket(-1, SOCK_STREAM, 0);
    // This capture has to end before ConnectCapturing starts its own: googletest allows one stderr
    // capture at a time.
    std::string created = GetCapturedStderr();
    // The number stands alone in the parentheses here, while connect() reports put "errno = "
    // before it.
    EXPECT_EQ(created, "socket() failed: " + std::string(std::strerror(EAFNOSUPPORT)) + " (" +
                           std::to_string(EAFNOSUPPORT) + ")\n");
    EXPECT_FALSE(socket.HasDescriptor());
    auto [result, out, err] = ConnectCapturing(socket, "127.0.0.1", 6667);
    EXPECT_NE(result, 0);
    EXPECT_TRUE(err.starts_with("connect() failed: ")) << err;
}
