// The protocol state of one connection: the nickname, the away flag, the user records, the
// channels that have a window, what fits on the wire, the CTCP answer ration and the commands of
// the startup file still to send. It takes the lines the server sends and the lines the user
// types, and does everything else through its output.
//
// Threads: a session belongs to the thread that drives it (the connection's); every call must
// come from there. It never blocks and never sleeps: pacing is asked of the output as a tick.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/KSettingsStore.h"
#include "protocol/HandlerRow.h"
#include "protocol/KOutgoingEncoding.h"
#include "protocol/KSessionOutput.h"
#include "protocol/KTemplatePlans.h"
#include "protocol/KTokenBucket.h"
#include "protocol/KUserList.h"
#include "protocol/KWireLimit.h"

class KIRCSession {
public:
    // The pause after each line of the startup file: servers throttle a burst of commands.
    static constexpr bigtime_t kStartupPause = 500000;
    // Typed messages are paced by the reckoning of ircd-irc2, the strictest of the servers:
    // each line puts the sender 2 seconds and a second per 120 bytes ahead of the clock, and
    // a sender more than 10 seconds ahead waits.
    static constexpr bigtime_t kLinePenalty = 2000000;
    static constexpr bigtime_t kPenaltyPerByte = 1000000 / 120;
    static constexpr bigtime_t kPenaltyAllowance = 10000000;

    // Starts with the settings in use and their nickname.
    explicit KIRCSession(KSessionOutput& output);
    KIRCSession(const KIRCSession&) = delete;
    KIRCSession& operator=(const KIRCSession&) = delete;

    // The link.
    // The link is up: registers (PASS when a password is set, USER, NICK).
    void LinkOpened();
    // The link has gone: the away flag, the user records and the startup commands still to send
    // go with it.
    void LinkClosed();
    bool Linked() const { return linked_; }

    // One line as the server sent it, in its wire form, without its line end.
    void HandleLine(std::string_view wire);
    // A line typed in the window of target (the private window's target is the nickname).
    void HandleTyped(std::string_view text, std::string_view target);
    // The user closed a channel's window: the channel is left with the part message.
    void WindowClosed(std::string_view channel);
    // QUIT with the quit message, before the link closes.
    void SendQuit();
    // Away with the away message, or back.
    void ToggleAway();
    // The tick the session asked for.
    void Tick();

    // For the handlers of the protocol tables, on the session's thread.
    // The one path of protocol lines to the server: cut to what a server takes, the line end
    // added, converted for the wire. Nothing is sent while there is no link.
    bool SendLine(std::string_view line, std::string_view lineEnd = KWireLimit::kLineEnd);
    // A display line for the window named: a channel that has a window, else the private window
    // (the nickname names it too). With `open`, a channel without a window gets one first.
    void Print(std::string_view code, std::string text, std::string_view name, bool open);
    // A display line in every window where the user is known to be; the user's own lines go to
    // the private window as well. Lines about a user without a record go to the private window.
    void PrintToUser(std::string_view code, std::string text, std::string_view nick);
    void PrintToPrivate(std::string_view code, std::string text);
    void SetNickname(std::string_view nick);
    void SetAway(bool away) { away_ = away; }
    // Leaves a channel: its window closes without a word to the server.
    void CloseChannelWindow(std::string_view channel);
    bool HasWindow(std::string_view channel) const;
    void EndLink() { output_.EndLink(); }
    // The server has ended its greeting: the nickname is confirmed and the startup commands
    // begin.
    void EndGreeting(std::string_view nick);
    // The text of a CTCP answer fits when there is room for it; rationed.
    bool TakeCtcpAnswer();

    const std::string& Nickname() const { return nickname_; }
    bool Away() const { return away_; }
    KUserList& Users() { return users_; }
    const KUserList& Users() const { return users_; }
    // The channels with a window, in the order they were opened.
    const std::vector<std::string>& Channels() const { return channels_; }
    KWireLimit& WireLimit() { return wireLimit_; }
    // The encoding of each line sent; the server's greeting may choose it.
    KOutgoingEncoding& OutgoingEncoding() { return encoding_; }
    const KOutgoingEncoding& OutgoingEncoding() const { return encoding_; }
    // The settings the session works with; refreshed between two lines when they change.
    const KSettings& Settings() const { return *settings_; }
    KTemplatePlans& Plans() { return plans_; }
    // Room for the values a row puts together while it makes its line.
    using ValueStorage = std::array<std::string, row::Fills::kMax>;
    ValueStorage& Storage() { return valueStorage_; }

private:
    void RefreshSettings();
    // A line in UTF-8, parsed and handled by its row.
    void Dispatch(std::string_view line);
    void SendText(std::string_view text, std::string_view target);
    // A message the user sends: its command and recipient, whether it is an action, and the
    // template and window of its echo.
    struct Outgoing {
        std::string_view command;
        std::string_view to;
        bool action;
        TemplateId echo;
        std::string_view echoIn;
    };
    void SendMessage(const Outgoing& message, std::string_view text);
    void WarnOfCutChannelNames(std::string_view channels, std::string_view window);
    void Echo(std::string_view text, TemplateId id, std::string_view window, WireEncoding encoding);
    // A line of the program's own in the window named.
    void Say(std::string_view window, std::string_view text);
    KDisplayTarget TargetOf(std::string_view name) const;
    void LoadStartupCommands();
    void SendNextStartupCommand();
    // Typed messages waiting for the server's pace, each with its echo.
    struct QueuedMessage {
        std::string line;
        std::string piece;
        TemplateId echo;
        std::string echoIn;
        WireEncoding encoding;
    };
    void SendQueued(bool onTick, bool first = false);
    void AskForTick(bigtime_t delay);

    KSessionOutput& output_;
    // The last line converted from JIS; its room serves the next one.
    std::string decoded_;
    KSettingsStore::Snapshot settings_;
    uint64_t settingsGeneration_ = 0;
    KTemplatePlans plans_;
    ValueStorage valueStorage_;
    std::string nickname_;
    bool away_ = false;
    bool linked_ = false;
    KUserList users_;
    std::vector<std::string> channels_;
    // What fits into the lines sent; knows the user's prefix as the server last showed it.
    KWireLimit wireLimit_;
    KOutgoingEncoding encoding_;
    // The windows (by channel, empty for the private one) told that a line lost characters.
    std::set<std::string> lossShown_;
    // CTCP answers: a few at once, then one every two seconds. The server holds each client to
    // a few lines a second, so answers to a burst of queries from many senders would otherwise
    // queue the user's own lines behind them.
    KTokenBucket ctcpAnswers_{3, 2000000};
    // Startup commands not yet sent, each with the line end it goes out with.
    struct StartupCommand {
        std::string line;
        std::string_view lineEnd;
    };
    std::deque<StartupCommand> startup_;
    std::deque<QueuedMessage> queued_;
    // How far ahead of the server's clock the messages sent have put the user, as of
    // lastSent_; and the tick last asked for.
    bigtime_t ahead_ = 0;
    bigtime_t lastSent_ = 0;
    bigtime_t tickAskedAt_ = 0;
    bigtime_t tickDelay_ = 0;
};
