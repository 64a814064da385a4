// The link to the IRC server: a looper that owns the server link (its own thread, see
// KServerLink), the window slots and one protocol session, and makes the link again after it
// was lost. It is the session's output: it sends the session's
// lines, delivers its display lines to the windows, and opens and closes the windows of its
// channels through the factory the application gave it.
//
// Threads: everything that touches the session, the link or the slots runs with the
// connection's lock held (on its own thread, or on a thread that locked it, as the application
// does at quit); such calls assert it. Windows talk to the connection only by message. Readable
// from any thread: the window list (SharedWindows) and the status (Status). Windows are reached
// only through the slots' messengers, never by a pointer that a window may have outlived.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include <app/LineSender.h>
#include <app/Looper.h>
#include <app/Messenger.h>

#include "connection/KConnectionStatus.h"
#include "connection/KWindowFactory.h"
#include "connection/KWindowSlots.h"
#include "protocol/KSessionOutput.h"

class BMessageRunner;
class BWindow;
class KConversationLog;
class KIRCSession;
class KServerLink;

class KIRCConnection : public BLooper, private KSessionOutput {
public:
    // The looper's queue: a burst of server lines waits here, the reader waits for room.
    static constexpr int32 kPortCapacity = 100;
    // A window with more lines than this still to draw holds the link until it is down to
    // half: deep enough that the window draws long batches and never runs dry while the link
    // starts again, yet a few MiB at most.
    static constexpr int32 kWindowBacklog = 10000;
    // How long Disconnect waits for the server to close the link after QUIT.
    static constexpr bigtime_t kQuitGrace = 2000000;

    // The factory is not owned and must outlive the connection. Without one, channel lines
    // go to the private window.
    explicit KIRCConnection(KWindowFactory* factory);
    ~KIRCConnection() override;

    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;

    // The first wait before making a lost link again, doubled after each failed attempt up to
    // the longest, each with up to a tenth more or less.
    static constexpr bigtime_t kFirstReconnectWait = 2000000;
    static constexpr bigtime_t kLongestReconnectWait = 300000000;

    // Lifecycle, with the lock held. Connect starts an attempt and returns; its outcome comes
    // by message. Disconnect ends the link or the attempt, and stops making it again; from a
    // thread without the lock it posts 'disc'.
    void Connect();
    void Disconnect();

    // The private window, registered before the connection runs (or with its lock held).
    void SetPrivateWindow(BWindow* window, const std::string& target);
    // What a window of this connection keeps of it. Any thread.
    KChatWindowLink Link() const;
    // The window list, which outlives the connection for readers that hold it. Any thread.
    std::shared_ptr<const KWindowSlots> SharedWindows() const { return windows_; }
    std::shared_ptr<const KConnectionStatus> Status() const { return status_; }

    // The session, for tests that read its state; with the lock held.
    const KIRCSession& Session() const;

protected:
    // Hands a line to a window's line ring: a display line (kPrintLineFields) or a member
    // change (kMemberLineFields), as the sender's fields say. B_BAD_PORT_ID when the window has
    // quit (the line is not shown there). Benchmarks stand in for the windows here.
    virtual status_t DeliverLine(const BLineSender& window, std::string_view tag,
                                 std::string_view text, int32 value);
    // A shallower backlog than kWindowBacklog, for tests whose windows draw slowly (with the
    // lock held).
    void SetWindowBacklog(int32 lines) {
        AssertLocked();
        windowBacklog_ = lines;
    }

private:
    // The session's tick. No fields. Private to the connection.
    static constexpr uint32 kMsgSessionTick = FourCC("tick");
    // The conversation log could not write: "text", its line for the private window.
    static constexpr uint32 kMsgLogFailed = FourCC("lgfl");
    // Time for the next attempt at a lost link. No fields.
    static constexpr uint32 kMsgReconnect = FourCC("rcon");
    // The window the link was held for has drained its queue, or quit. No fields.
    static constexpr uint32 kMsgWindowDrained = FourCC("wdrn");

    // The session's output.
    bool SendLine(std::string wire) override;
    void Show(KDisplayTarget target, std::string_view code, std::string text) override;
    bool OpenChannel(std::string_view channel) override;
    void CloseChannel(std::string_view channel) override;
    void NicknameChanged(std::string_view nick) override;
    void Registered() override;
    void EndLink(KLinkEnd why) override;
    void ScheduleTick(bigtime_t delay) override;
    // Member lists go to their channel's window, by message.
    void MembersReplaced(std::string_view channel, std::vector<KMember> members) override;
    void MemberChanged(std::string_view channel, const KMemberChange& change) override;
    void PostToChannel(std::string_view channel, std::unique_ptr<BMessage> message);

    // Where the lines of each channel window go, by the window's target: the connection's own
    // copy of the slots, read without the slots' lock and without a string made per line.
    struct Route {
        const BWindow* window; // compared with, never followed
        BMessenger handle;
        BLineSender lines;
        BLineSender members;
    };
    struct TargetHash {
        using is_transparent = void;
        size_t operator()(std::string_view target) const {
            return std::hash<std::string_view>()(target);
        }
    };
    void AddRoute(BWindow* window, const std::string& target);
    void DropRoute(const BWindow* window, std::string_view target);
    // The route of a channel's target, null when it has no window.
    const Route* RouteOf(std::string_view target) const;
    std::unordered_map<std::string, Route, TargetHash, std::equal_to<>> routes_;
    // The member of a change as its line carries it, kept so that its buffer is made once.
    std::string packedMember_;
    // A line in the private window: the channel gets no window, and why.
    void SayNoWindow(const char* why, std::string_view channel);
    void ShowForAttention(KDisplayTarget target, std::string_view code, std::string text,
                          KAttention why) override;
    void ShowLine(KDisplayTarget target, std::string_view code, std::string text, KAttention why);

    // A window whose queue is over its capacity holds the link: no more server lines are
    // read until that window has drawn what it was sent. The lines already read still come.
    void HoldLinkWhileBehind(const BLineSender& window);
    void HandleWindowDrained();

    void HandleResponse(BMessage* message);
    void HandleWindowClosed(BMessage* message);
    void SyncStatus();

    // The link's reports, each ignored when it comes from a link that has been let go.
    void HandleLinkOpened(BMessage* message);
    void HandleLinkFailed(BMessage* message);
    void HandleLinkLost(BMessage* message);
    bool IsCurrentLink(BMessage* message) const;

    // Starts an attempt: by the user (a failure is an alert) or after a lost link (a failure
    // is a line, and the next attempt is set).
    void StartAttempt(bool byUser);
    void EndAskedLink(KLinkEnd why);
    void ScheduleReconnect();
    void HandleReconnectTime();
    void StopReconnecting();

    // Clears the flags, stops the link and drops the session's link state: what Disconnect
    // does after its QUIT. `grace` is how long the server may take to close first.
    void CloseLink(bigtime_t grace);
    void ReportConnectFailure(const std::string& reason);

    KWindowFactory* factory_; // not owned
    std::unique_ptr<KIRCSession> session_;
    std::shared_ptr<KWindowSlots> windows_ = std::make_shared<KWindowSlots>();
    std::shared_ptr<KConnectionStatus> status_ = std::make_shared<KConnectionStatus>();
    // The private window's own handle: fails cleanly once the window has quit.
    BMessenger privateHandle_;
    BLineSender privateLines_;
    std::string privateTarget_;
    BWindow* privateWindow_ = nullptr; // compared with, never followed

    std::unique_ptr<KServerLink> link_;
    // The connection's own handle, the watcher of a window that is behind.
    BMessenger selfHandle_;
    bool heldForWindow_ = false;
    int32 windowBacklog_ = kWindowBacklog;
    // Names the link at hand, so that reports of links let go can be told apart.
    int32 linkId_ = 0;
    bool connecting_ = false;
    bool attemptByUser_ = false;
    bool connected_ = false;
    // The session asked for the link to end; done once the message at hand has been handled.
    bool linkEndAsked_ = false;
    KLinkEnd linkEndReason_ = KLinkEnd::kServerError;
    // Making the link again: the timer of the next attempt, its wait and its number.
    std::unique_ptr<BMessageRunner> reconnect_;
    bigtime_t reconnectWait_ = kFirstReconnectWait;
    int32 reconnectAttempt_ = 0;
    std::unique_ptr<BMessageRunner> tick_;
    // Fed with every display line; writes only with the setting Log on.
    std::unique_ptr<KConversationLog> log_;

    // Windows the user opens take the focus, windows the server opens do not: the channels of
    // the user's own /join lines, by JoinKey, until their window opens.
    void NoteTypedJoin(std::string_view text);
    bool TakeTypedJoin(std::string_view channel);
    std::set<std::string> typedJoins_;
};
