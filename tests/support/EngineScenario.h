// A connection talking to a scripted server, with its windows watched: feed raw server lines in,
// get back which window showed which display lines, what went out on the wire, and the
// connection's state.
//
// The connection is real and connected to a FakeIRCServer on 127.0.0.1; its windows are real
// chat windows, observed through their print observer. The private window is reported under
// the name "Private", every other window under its target name.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/FakeIRCServer.h"

class KIRCConnection;
class KOrvellWindow;

// One display line as a window handled it.
struct Shown {
    std::string code;
    std::string text;

    bool operator==(const Shown&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Shown& line);

// The lines each window showed, in the order it showed them.
using Windows = std::map<std::string, std::vector<Shown>>;
std::ostream& operator<<(std::ostream& out, const Windows& windows);

// One user record: its nickname and its channels in their set's order.
struct UserRecord {
    std::string nick;
    std::vector<std::string> channels;

    bool operator==(const UserRecord&) const = default;
};
std::ostream& operator<<(std::ostream& out, const UserRecord& user);

// The connection's state between two lines.
struct EngineState {
    std::string nickname;
    bool away = false;
    bool connected = false;
    std::vector<UserRecord> users;
    // The target of each occupied window slot, in slot order.
    std::vector<std::string> windows;
};

class EngineScenario {
public:
    static constexpr std::chrono::milliseconds kDeadline{10000};
    static constexpr const char* kOwnNick = "me";
    static constexpr const char* kPrivate = "Private";

    // Connects a new connection, with its private window, to a new server, and waits for the
    // registration lines, which are dropped.
    EngineScenario();
    // Stops the connection and its windows, then the server.
    ~EngineScenario();
    EngineScenario(const EngineScenario&) = delete;
    EngineScenario& operator=(const EngineScenario&) = delete;

    // Sends the lines from the server and waits until the connection has handled them and
    // every window has handled what it was sent. Returns what the windows showed meanwhile.
    Windows Feed(const std::vector<std::string>& lines);
    // A line typed in the window of `target`, as its input filter sends it; it is handled
    // before the lines of the next Feed.
    void Type(const std::string& target, const std::string& text);
    // The lines the client sent since the last call, in order.
    std::vector<std::string> Wire();
    // The lines the client sent when it connected.
    const std::vector<std::string>& Registration() const { return registration_; }
    // Read under the connection's lock, between two lines.
    EngineState State();
    // Replaces the template for key, or with no text takes the key out of the table, until
    // the next scenario starts. Call between two Feeds.
    static void SetTemplate(const std::string& key, const std::optional<std::string>& text);

    KIRCConnection* Connection() const { return connection_; }
    FakeIRCServer& Server() { return server_; }

private:
    void Observe(KOrvellWindow* window, const std::string& code, const std::string& text);
    // Everything the connection posted to itself and to its windows so far has been handled.
    void Settle();

    FakeIRCServer server_;
    KIRCConnection* connection_ = nullptr; // ends with its loop
    KOrvellWindow* privateWindow_ = nullptr;
    std::mutex shownLock_;
    Windows shown_;
    std::vector<std::string> registration_;
    std::vector<std::string> wire_;
    int syncs_ = 0;
};
