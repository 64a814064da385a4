// A connection with its private window, set up for tests: the tests' settings, channel windows
// from the application's factory, every display line a window handles recorded, server lines
// recorded as they reach the connection's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/LoopbackPeer.h"
#include "tests/support/PrintLog.h"
#include "tests/support/RecordingConnection.h"
#include "tests/support/WaitUntil.h"

class BMessage;
class BWindow;
class KOrvellWindow;

class ConnectionHarness {
public:
    // The connection and its private window (target: the NickName setting), both running;
    // the window shown only when asked. Channel windows come from the application's factory.
    explicit ConnectionHarness(bool showPrivateWindow = true);
    // Quits the connection, which quits its windows.
    ~ConnectionHarness();
    ConnectionHarness(const ConnectionHarness&) = delete;
    ConnectionHarness& operator=(const ConnectionHarness&) = delete;

    // Run on the test thread with the connection locked, as the application's thread does.
    void Locked(const std::function<void(RecordingConnection&)>& step);
    // Connects to 127.0.0.1:port; the line the connection prints meanwhile goes unseen.
    void ConnectTo(uint16_t port);
    // Connects to the listener and hands back the server's end, or null, with the registration
    // lines read (and kept in `registration` when given). The address line is swallowed.
    std::unique_ptr<LoopbackPeer> Open(LoopbackListener& listener,
                                       std::vector<std::string>* registration = nullptr);
    // A connect that is meant to fail: what it reports on stderr once the attempt is over,
    // its stdout unseen.
    std::string ConnectReportingErrors();
    bool Connected() const;
    // Waits for the state to settle on `connected`.
    bool WaitForConnected(bool connected, std::chrono::milliseconds timeout) const;
    // Posts a message to the connection as a window would.
    void Post(BMessage* message);
    // Posts a server line to the connection as its reader would.
    void Receive(const std::string& line);
    // A line typed into the window of `target`, posted as the window posts it.
    void Type(const std::string& text, const std::string& target);

    // The window list of the connection, and its present channel window of `target` (null
    // when there is none).
    std::vector<BWindow*> Slots() const;
    std::vector<std::string> Targets() const;
    KOrvellWindow* WindowOf(const std::string& target) const;
    // Waits until the connection has a present window for `target`; null after the timeout.
    KOrvellWindow* WaitForWindow(const std::string& target,
                                 std::chrono::milliseconds timeout = kWaitLimit) const;

    PrintLog prints;
    RecordingConnection* connection;
    KOrvellWindow* privateWindow;

private:
    bool shown_;
};

// Reads the registration lines a fresh client sends: every line up to and including NICK.
std::vector<std::string> ReadRegistration(LoopbackPeer& server);
