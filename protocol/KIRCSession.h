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
#include "protocol/KCapNegotiation.h"
#include "protocol/KChannelList.h"
#include "protocol/KHighlighter.h"
#include "protocol/KLiveness.h"
#include "protocol/KOutgoingEncoding.h"
#include "protocol/KServerFeatures.h"
#include "protocol/KSessionOutput.h"
#include "protocol/KTemplatePlans.h"
#include "protocol/KTokenBucket.h"
#include "protocol/KUserList.h"
#include "protocol/KWireLimit.h"

class KIRCSession {
public:
    // The pause after each line of the startup file: servers throttle a burst of commands.
    static constexpr bigtime_t kStartupPause = 500000;
    // Nicknames tried by the session itself while the server refuses them at registration.
    static constexpr int kNicknameTries = 10;
    // The length of a nickname before the server has said: what IRCnet takes.
    static constexpr size_t kNickLengthUnknown = 9;
    // Typed messages are paced by the reckoning of ircd-irc2, the strictest of the servers:
    // each line puts the sender 2 seconds and a second per 120 bytes ahead of the clock, and
    // a sender more than 10 seconds ahead waits.
    static constexpr bigtime_t kLinePenalty = 2000000;
    static constexpr bigtime_t kPenaltyPerByte = 1000000 / 120;
    static constexpr bigtime_t kPenaltyAllowance = 10000000;
    // The code of the program's own lines about the link: the error colour.
    static constexpr std::string_view kLinkLineCode = "ERROR";

    // The clock of the session's times: the kernel's coarse monotonic clock, or a test's.
    using Clock = bigtime_t (*)();

    // Starts with the settings in use and their nickname.
    explicit KIRCSession(KSessionOutput& output, Clock clock = nullptr);
    KIRCSession(const KIRCSession&) = delete;
    KIRCSession& operator=(const KIRCSession&) = delete;

    // The link.
    // The link is up: asks for the server's capabilities and registers (PASS when a password
    // is set, USER, NICK), unless a required login holds registration back.
    void LinkOpened();
    // The link has gone: the away flag, the user records and the startup commands still to send
    // go with it. Each channel window says so, and is joined again on the next registration.
    void LinkClosed();
    bool Linked() const { return linked_; }
    // The windows are going with the connection: the end of the link is not shown in them.
    void WindowsClosing() { windowsClosing_ = true; }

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
    // Startup commands or typed messages wait for a tick.
    bool PacingPending() const { return pacingDue_ != 0; }

    // For the handlers of the protocol tables, on the session's thread.
    // The one path of protocol lines to the server: cut to what a server takes, the line end
    // added, converted for the wire. Nothing is sent while there is no link.
    bool SendLine(std::string_view line, std::string_view lineEnd = KWireLimit::kLineEnd);
    // A display line for the window named: a channel that has a window, else the private window
    // (the nickname names it too). With `open`, a channel without a window gets one first, and
    // one the user was kicked out of is joined again.
    void Print(std::string_view code, std::string text, std::string_view name, bool open);
    // A display line in every window where the user is known to be; the user's own lines go to
    // the private window as well. Lines about a user without a record go to the private window.
    void PrintToUser(std::string_view code, std::string text, std::string_view nick);
    void PrintToPrivate(std::string_view code, std::string text);
    void SetNickname(std::string_view nick);
    void SetAway(bool away) { away_ = away; }
    // Leaves a channel: its window closes without a word to the server, and the channel goes
    // from every user record.
    void CloseChannelWindow(std::string_view channel);
    // The user was kicked out: the window stays, the channel goes from every user record.
    void KickedOut(std::string_view channel);
    bool HasWindow(std::string_view channel) const;
    // The channel's window, found by the server's case rules; null when it has none.
    const KChannelWindow* ChannelWindow(std::string_view channel) const;
    // The nickname in use, by the server's case rules.
    bool IsOwnNick(std::string_view nick) const;
    void EndLink(KLinkEnd why) {
        endAsked_ = true;
        output_.EndLink(why);
    }
    // True once QUIT has gone out on this link.
    bool QuitSent() const { return quitSent_; }
    // The server has accepted the user under this nickname.
    void Welcome(std::string_view nick);
    bool Registered() const { return registered_; }
    // The server has ended its greeting: the startup commands begin, once a link.
    void EndGreeting(std::string_view nick);
    // The nickname the session tries next while registration is refused; empty once it has
    // tried as often as it will.
    std::string NextNickname() const;
    void TryNextNickname();
    // One token of a 005 reply.
    void ReadFeature(std::string_view token);
    // The registration lines: PASS (unless the password is the login's), USER and NICK.
    void SendRegistration();
    KCapNegotiation& Capabilities() { return capabilities_; }
    // A line of the program's own in the private window, through a template with one value.
    void Announce(TemplateId id, std::string_view placeholder, std::string_view value);
    const KServerFeatures& Features() const { return features_; }

    // The user records as the handlers change them. The channel is named as the server sent
    // it; the records keep the spelling of its window.
    void AddMember(std::string_view nick, std::string_view channel);
    // A user has left a channel (PART or KICK); a record that shares no channel with us goes.
    void RemoveMember(std::string_view nick, std::string_view channel);
    void RenameUser(std::string_view from, std::string_view to);
    // The text of a CTCP answer fits when there is room for it; rationed.
    bool TakeCtcpAnswer();

    // Member lists of channel windows, kept beside the user records and told to the output.
    // A JOIN, with the mode letters of the status some servers append to its channel.
    void MemberJoined(std::string_view nick, std::string_view channel, std::string_view modes);
    // One entry of a names reply, its status symbols in front ("@+nick").
    void NameListed(std::string_view entry, std::string_view channel);
    void NamesEnded(std::string_view channel);
    // A channel status mode set or taken away.
    void StatusChanged(std::string_view channel, std::string_view nick, char mode, bool on);
    // A message from nick to the channel.
    void MemberSpoke(std::string_view nick, std::string_view channel);
    // The user has quit: gone from every list and from the user records.
    void UserQuit(std::string_view nick);
    // Channel windows at most; the JOIN of one more shows a line in the private window.
    size_t ChannelWindowCap() const;

    const std::string& Nickname() const { return nickname_; }
    bool Away() const { return away_; }
    KUserList& Users() { return users_; }
    const KUserList& Users() const { return users_; }
    // The channels with a window, in the order they were opened.
    std::vector<std::string> Channels() const;
    KWireLimit& WireLimit() { return wireLimit_; }
    // The encoding of each line sent; the server's greeting may choose it.
    KOutgoingEncoding& OutgoingEncoding() { return encoding_; }
    const KOutgoingEncoding& OutgoingEncoding() const { return encoding_; }
    // The settings the session works with; refreshed between two lines when they change.
    const KSettings& Settings() const { return *settings_; }
    KTemplatePlans& Plans() { return plans_; }
    // Room for the values a row puts together while it makes its line, and for the views of
    // all its values, which each row sets anew.
    using ValueStorage = std::array<std::string, row::Fills::kMax>;
    ValueStorage& Storage() { return valueStorage_; }
    KTemplatePlan::Values& Values() { return values_; }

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
    // A message typed in the window of target, to that window's channel or person.
    void SendToWindow(std::string_view text, std::string_view target, bool action);
    void SendMessage(const Outgoing& message, std::string_view text);
    void SendRaw(std::string_view line);
    void WarnOfCutChannelNames(std::string_view channels, std::string_view window);
    void Echo(std::string_view text, TemplateId id, std::string_view window, WireEncoding encoding);
    // A line of the program's own in the window named.
    void Say(std::string_view window, std::string_view text);
    // The typed text did not go out: the user is not on the window's channel.
    void ShowNotSent(std::string_view text, const KChannelWindow& channel);
    // The title of a new channel window: a masked channel shows as its short form.
    std::string TitleFor(std::string_view channel) const;
    // A name as the user types it, in the form the server takes: "%name" is a masked channel.
    std::string Unmasked(std::string_view name) const;
    // A typed command with the masked channels of its first parameter unmasked.
    std::string WithChannelsUnmasked(std::string_view typed) const;
    // The spelling the user records keep for a channel: its window's, or as given.
    std::string_view MemberChannel(std::string_view channel) const;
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
    // The pacing of the startup commands and the typed messages wants a tick after delay.
    void AskForTick(bigtime_t delay);
    // The JOIN of a channel beyond the window cap: one line in the private window.
    void ShowOverCap(std::string_view channel);
    void TellMemberChange(const KChannelWindow& channel, KMemberChange change);
    void TellLeave(KChannelWindow& channel, std::string_view nick);
    void ClearMembers(KChannelWindow& channel);
    // The one tick the session asks of its output: the earliest of what waits for one.
    void ScheduleNextTick(bool later = false);
    void CheckLiveness(bigtime_t now);
    // Channel windows and the link.
    // The channels are left with the link, to be joined again on the next one.
    void MarkChannelsLeft();
    void ShowLinkDown();
    void Rejoin();
    // The keys a JOIN sent by the user gave, for the windows its channels open.
    void NoteJoinKeys(std::string_view line);
    void TakeJoinKey(KChannelWindow& channel);

    KSessionOutput& output_;
    Clock clock_;
    // The last line converted from JIS; its room serves the next one.
    std::string decoded_;
    std::string_view wire_; // the received line being handled, as it came (KChannelWire)
    KSettingsStore::Snapshot settings_;
    uint64_t settingsGeneration_ = 0;
    KTemplatePlans plans_;
    ValueStorage valueStorage_;
    KTemplatePlan::Values values_;
    std::string nickname_;
    bool away_ = false;
    bool linked_ = false;
    bool quitSent_ = false;
    bool registered_ = false;
    bool greetingEnded_ = false;
    int nicknameTries_ = 0;
    // NICKLEN of the last server that named it, for the tries at the next registration.
    size_t knownNickLength_ = 0;
    KServerFeatures features_;
    // Highlights: what the line being handled asks of the user.
    KAttention AttentionOf(const KIRCMessage& message);
    KAttention attention_ = KAttention::kNone;
    // Made again only when the nickname, the words or the case rules change.
    std::unique_ptr<KHighlighter> highlighter_;
    // The first run: the settings' nickname when the session last took it.
    std::string configuredNick_;
    KUserList users_;
    KChannelList channels_;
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
    // Capabilities, liveness and rejoining after a new link.
    KCapNegotiation capabilities_{*this};
    KLiveness liveness_;
    // When the pacing wants its tick (0: it does not), and when the tick asked for comes.
    bigtime_t pacingDue_ = 0;
    bigtime_t tickDue_ = 0;
    // Keys given in the JOINs sent, by channel name as sent; kept until the channel's window
    // opens.
    std::vector<std::pair<std::string, std::string>> sentKeys_;
    // A registration on this link is not the first: the windows still open are joined again.
    bool rejoinDue_ = false;
    bool windowsClosing_ = false;
    // The session asked for this link's end (the server's ERROR, no answer, a refused login).
    bool endAsked_ = false;
};
