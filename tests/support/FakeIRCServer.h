// A scripted IRC server for one client, on 127.0.0.1 only: it accepts one connection, keeps
// every line the client sends (without CR LF, in arrival order), sends raw lines on request
// and, as servers do, closes the link when the client sends QUIT.
// Every wait has a deadline, so a client that never connects or never answers fails the test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeIRCServer {
public:
    // Listens on an ephemeral loopback port.
    FakeIRCServer();
    // Closes the client and the listening socket and ends the receiving thread.
    ~FakeIRCServer();
    FakeIRCServer(const FakeIRCServer&) = delete;
    FakeIRCServer& operator=(const FakeIRCServer&) = delete;

    uint16_t Port() const { return port_; }

    // Waits for the client; false when none came before the deadline.
    bool Accept(std::chrono::milliseconds deadline);
    // Sends the line followed by CR LF.
    void Send(const std::string& line);
    // Waits until the client has sent a line equal to `line`; false at the deadline.
    bool WaitForLine(const std::string& line, std::chrono::milliseconds deadline);
    // Waits for such a line or for the end of the link, whichever comes first; false at the
    // deadline.
    bool WaitForLineOrClose(const std::string& line, std::chrono::milliseconds deadline);
    // Every line received so far, and then forgets them.
    std::vector<std::string> TakeLines();
    // Closes the link to the client, as a server does after an ERROR.
    void DropClient();

private:
    void Receive();

    int listener_ = -1;
    int client_ = -1;
    uint16_t port_ = 0;
    std::thread receiver_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
    bool closed_ = false;
};
