// A connection that records what reaches its thread. The text of every server line ('resp') is
// kept, and handed on to the session only when dispatchResponses says so. With keepRequests,
// the windows' requests that would reach the server ('send', 'conn', 'disc') are kept instead of
// handled: windows register with a connection that then never connects.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <app/Message.h>
#include <kernel/OS.h>

#include "connection/KIRCConnection.h"
#include "connection/KWindowFactory.h"
#include "tests/support/WaitUntil.h"

class RecordingConnection : public KIRCConnection {
public:
    // The factory is not owned and must outlive the connection.
    explicit RecordingConnection(KWindowFactory* factory) : KIRCConnection(factory) {}

    void MessageReceived(BMessage* message) override;
    using KIRCConnection::SetWindowBacklog;

    std::vector<std::string> Responses() const;
    size_t ResponseCount() const;
    bool WaitForResponses(size_t count, std::chrono::milliseconds timeout) const;
    // The server lines that hold `part` anywhere.
    size_t CountResponsesHolding(const std::string& part) const;
    // Waits until at least `count` server lines hold `part`.
    bool WaitForResponsesHolding(const std::string& part, size_t count,
                                 std::chrono::milliseconds timeout) const;

    // The kept requests with this code, in arrival order.
    std::vector<BMessage> Requests(uint32 what) const;
    // Waits until `count` requests with this code have been kept.
    bool WaitForRequests(uint32 what, size_t count,
                         std::chrono::milliseconds limit = kWaitLimit) const;

    // Quits the connection from this thread; it takes its windows along.
    void End();

    std::atomic<bool> dispatchResponses{false};
    std::atomic<bool> keepRequests{false};
    // A pause after every hundredth server line, to make the connection the slow end.
    std::atomic<bigtime_t> responseDelay{0};

private:
    void Record(BMessage* response);
    size_t CountHolding(const std::string& part) const; // with lock_ held

    mutable std::mutex lock_;
    mutable std::condition_variable added_;
    std::vector<std::string> responses_;
    std::vector<BMessage> requests_;
};
