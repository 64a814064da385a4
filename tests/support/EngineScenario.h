// A session driven in process, with its output recorded: feed raw server lines in, get back
// which window showed which display lines, what went out on the wire, and the session's state.
//
// No socket, thread or display: the session's output is a recorder that keeps the lines sent,
// the lines shown by window and the windows open, as the connection would. The private window is
// reported under the name "Private", every other window under its channel's name.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "config/KSettings.h"
#include "protocol/KSessionOutput.h"

class KIRCSession;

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

// The session's state between two lines.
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
    static constexpr const char* kOwnNick = "me";
    static constexpr const char* kPrivate = "Private";
    // How the server answers the capability list at registration.
    enum class Cap {
        kAnswered,   // an empty list: the negotiation ends at once, with CAP END
        kUnanswered, // not yet: the test answers
    };

    // A new session with the same settings every time (changed by `settings`, when given),
    // linked, its registration lines kept apart.
    explicit EngineScenario(Cap cap = Cap::kAnswered,
                            const std::function<void(KSettings&)>& settings = nullptr);
    ~EngineScenario();
    EngineScenario(const EngineScenario&) = delete;
    EngineScenario& operator=(const EngineScenario&) = delete;

    // Hands the lines to the session, then every tick its pacing asks for, at once, taken to
    // come when asked for; the other timers (liveness, the time limit of the capabilities)
    // wait for Advance. Returns what the windows showed meanwhile.
    Windows Feed(const std::vector<std::string>& lines);
    // A line typed in the window of `target`; it is handled before the lines of the next Feed.
    void Type(const std::string& target, const std::string& text);
    // The user disconnects: QUIT, and the link closes.
    void Disconnect();
    // The link is lost without a word; then a new one comes up and registers as the first did
    // (its registration lines go to Registration()).
    void LoseLink();
    void Relink(Cap cap = Cap::kAnswered);
    // Time passes: every tick that comes meanwhile runs at its time. Returns what the windows
    // showed.
    Windows Advance(bigtime_t time);
    // Why the session last asked for the link to end; nothing while it has not.
    std::optional<KLinkEnd> LinkEnd() const;
    // How long until the tick the session asked for; nothing when it waits for none.
    std::optional<bigtime_t> NextTick() const;
    // The lines sent since the last call, in order, as the server receives them without their
    // line ends.
    std::vector<std::string> Wire();
    // The lines sent when the link came up.
    const std::vector<std::string>& Registration() const { return registration_; }
    EngineState State() const;
    // Puts in use the settings in use, changed by `change`; the next line sees them.
    static void ChangeSettings(const std::function<void(KSettings&)>& change);
    // Replaces the template of a key of the format table.
    static void SetTemplate(const std::string& key, const std::string& text);

    KIRCSession& Session() { return *session_; }
    // Highlights: the windows whose lines called for the user since the last call, and why.
    std::vector<std::pair<std::string, KAttention>> TakeAttention();

    // Member lists as the windows were told of them: for each channel told anything, its
    // members as "status symbols + nickname", by rank then byte order of the name.
    std::map<std::string, std::vector<std::string>> Members() const;
    // What the windows were told since the last call, one entry each: "#x join @ann",
    // "#x leave ann", "#x rename ann bob", "#x status @+ann", "#x spoke ann", "#x names 3".
    std::vector<std::string> MemberLog();

private:
    class Recorder;

    void Register(Cap cap);
    // Runs the ticks due by `until`, and ends the link as the connection does when asked.
    void RunTicks(bigtime_t until);

    std::unique_ptr<Recorder> recorder_;
    std::unique_ptr<KIRCSession> session_;
    std::vector<std::pair<std::string, std::string>> typed_;
    std::vector<std::string> registration_;
};
