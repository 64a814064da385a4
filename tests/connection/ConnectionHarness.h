// A connection with its private window, set up for tests: settings from a private settings
// folder, channel windows from the application's factory, every display line a window handles
// recorded, server lines recorded as they reach the connection's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <kernel/OS.h>

#include "LoopbackPeer.h"
#include "config/KSettings.h"
#include "config/KSettingsStore.h"
#include "connection/KIRCConnection.h"
#include "connection/KWindowFactory.h"

class KOrvellWindow;

// The settings as the process first read them, inside an empty settings folder made once per
// process.
KSettingsStore::Snapshot TestSettings();
// Puts the test identity in use over those settings: server 127.0.0.1, nick "kei", user
// "keiuser", real name "Kei Tanaka", no password, quit message "see you", part message "later",
// no startup file, built-in templates.
void ResetTestSettings();
// Puts a changed copy of the settings in use; the connection takes it at its next line.
void ChangeSettings(const std::function<void(KSettings&)>& change);

struct PrintedLine {
    KOrvellWindow* window;
    std::string target; // the window's target when it handled the line
    std::string code;
    std::string text;
};

// Every 'prnt' that any chat window handles, in order.
class PrintLog {
public:
    PrintLog();
    ~PrintLog();

    std::vector<PrintedLine> Lines() const;
    // Waits until some line makes `wanted` true; false after the timeout.
    bool WaitFor(const std::function<bool(const PrintedLine&)>& wanted,
                 std::chrono::milliseconds timeout) const;
    // Waits until at least `count` lines have been handled.
    bool WaitForCount(size_t count, std::chrono::milliseconds timeout) const;

private:
    void Add(PrintedLine line);

    mutable std::mutex lock_;
    mutable std::condition_variable added_;
    std::vector<PrintedLine> lines_;
};

// Records the text of every server line that reaches the connection's thread; hands it on
// to the protocol engine only when asked to.
class RecordingConnection : public KIRCConnection {
public:
    explicit RecordingConnection(KWindowFactory* factory) : KIRCConnection(factory) {}

    void MessageReceived(BMessage* message) override;

    std::vector<std::string> Responses() const;
    size_t ResponseCount() const;
    bool WaitForResponses(size_t count, std::chrono::milliseconds timeout) const;
    // The server lines that hold `part` anywhere.
    size_t CountResponsesHolding(const std::string& part) const;
    // Waits until at least `count` server lines hold `part`.
    bool WaitForResponsesHolding(const std::string& part, size_t count,
                                 std::chrono::milliseconds timeout) const;

    std::atomic<bool> dispatchResponses{false};
    // A pause after every hundredth server line, to make the connection the slow end.
    std::atomic<bigtime_t> responseDelay{0};

private:
    size_t CountHolding(const std::string& part) const; // with lock_ held

    mutable std::mutex lock_;
    mutable std::condition_variable added_;
    std::vector<std::string> responses_;
};

class ConnectionHarness {
public:
    // The connection and its private window (target: the NickName setting), both running;
    // the window shown only when asked. Channel windows come from the application's factory.
    explicit ConnectionHarness(bool showPrivateWindow = true);
    // Quits the connection, which quits its windows.
    ~ConnectionHarness();

    // Run on the test thread with the connection locked, as the application's thread does.
    void Locked(const std::function<void(RecordingConnection&)>& step);
    // Connects to 127.0.0.1:port; the line the connection prints meanwhile goes unseen.
    void ConnectTo(uint16_t port);
    // Connects to the listener and hands back the server's end, or null, with the registration
    // lines read (and kept in `registration` when given). The address line is swallowed.
    std::unique_ptr<LoopbackPeer> Open(LoopbackListener& listener,
                                       std::vector<std::string>* registration = nullptr);
    // A connect that is meant to fail: what it reports on stderr, its stdout unseen.
    std::string ConnectReportingErrors();
    bool Connected() const { return connection->Status()->connected; }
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
                                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    PrintLog prints;
    RecordingConnection* connection;
    KOrvellWindow* privateWindow;

private:
    bool shown_;
};

// Presses Escape on every alert that comes up while it lives: a failed connect waits on one.
class AlertDismisser {
public:
    AlertDismisser();
    ~AlertDismisser();
    int Dismissed() const { return dismissed_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> dismissed_{0};
    std::thread thread_;
};

// Reads the registration lines a fresh client sends: every line up to and including NICK.
std::vector<std::string> ReadRegistration(LoopbackPeer& server);

// CPU time this process has used, all threads together.
std::chrono::microseconds ProcessCpuTime();

// The reader threads of connections that are still there (the kernel's thread names).
int ReaderThreadCount();
// This process's descriptor of a TCP socket whose far end is 127.0.0.1:port: the client's end
// of a link to a listener of this process; -1 when there is none.
int ClientSocketTo(uint16_t port);
// This process's TCP sockets, connected or not.
int TcpSocketCount();
