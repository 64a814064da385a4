// The link to the IRC server: a looper that owns the socket, the reader thread and the window
// slots, and drives one protocol session. It is the session's output: it sends the session's
// lines, delivers its display lines to the windows, and opens and closes the windows of its
// channels through the factory the application gave it.
//
// Threads: everything that touches the session, the socket or the slots runs with the
// connection's lock held (on its own thread, or on a thread that locked it, as the application
// does at quit); such calls assert it. Windows talk to the connection only by message. Readable
// from any thread: the window list (SharedWindows) and the status (Status). Windows are reached
// only through the slots' messengers, never by a pointer that a window may have outlived.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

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
class KSocket;

class KIRCConnection : public BLooper, private KSessionOutput {
public:
    // The looper's queue: a burst of server lines waits here, the reader waits for room.
    static constexpr int32 kPortCapacity = 100;
    // How long Disconnect waits for the server to close the link after QUIT.
    static constexpr bigtime_t kQuitGrace = 2000000;

    // The factory is not owned and must outlive the connection. Without one, channel lines
    // go to the private window.
    explicit KIRCConnection(KWindowFactory* factory);
    ~KIRCConnection() override;

    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;

    // Lifecycle, with the lock held. Disconnect from a thread without the lock posts 'disc'.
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
    // Hands a display line to its window, which may have quit meanwhile (the line is then
    // dropped). Benchmarks stand in for the windows here.
    virtual void DeliverPrint(const BMessenger& window, std::unique_ptr<BMessage> print);

private:
    // The session's tick. No fields. Private to the connection.
    static constexpr uint32 kMsgSessionTick = FourCC("tick");
    // The conversation log could not write: "text", its line for the private window.
    static constexpr uint32 kMsgLogFailed = FourCC("lgfl");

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
    // A line in the private window: the channel gets no window, and why.
    void SayNoWindow(const char* why, std::string_view channel);
    void ShowForAttention(KDisplayTarget target, std::string_view code, std::string text,
                          KAttention why) override;
    void ShowLine(KDisplayTarget target, std::string_view code, std::string text,
                  KAttention why);

    static int32 ReaderThread(void* connection);
    void ReadServer();
    bool PostFromReader(const BMessenger& self, BMessage* message);
    void HandleResponse(BMessage* message);
    void HandleLinkLost(BMessage* message);
    void HandleWindowClosed(BMessage* message);
    void SyncStatus();

    // Clears the flags, stops the reader, drops the socket and the session's link state: what
    // Disconnect does after its QUIT. `grace` is how long the server may take to close first.
    void CloseLink(bigtime_t grace);
    void StopReader(bigtime_t grace);
    void ReportConnectFailure();

    KWindowFactory* factory_; // not owned
    std::unique_ptr<KIRCSession> session_;
    std::shared_ptr<KWindowSlots> windows_ = std::make_shared<KWindowSlots>();
    std::shared_ptr<KConnectionStatus> status_ = std::make_shared<KConnectionStatus>();
    // The private window's own handle: fails cleanly once the window has quit.
    BMessenger privateHandle_;
    BWindow* privateWindow_ = nullptr; // compared with, never followed

    std::unique_ptr<KSocket> socket_;
    thread_id readerThread_ = -1;
    // Cleared to stop the reader; read by it between receives.
    std::atomic<bool> reading_{false};
    bool connected_ = false;
    // The session asked for the link to end; done once the line at hand has been handled.
    bool linkEndAsked_ = false;
    KLinkEnd linkEndReason_ = KLinkEnd::kServerError;
    std::unique_ptr<BMessageRunner> tick_;
    // Fed with every display line; writes only with the setting Log on.
    std::unique_ptr<KConversationLog> log_;

    // Windows the user opens take the focus, windows the server opens do not: the channels of
    // the user's own /join lines, by JoinKey, until their window opens.
    void NoteTypedJoin(std::string_view text);
    bool TakeTypedJoin(std::string_view channel);
    std::set<std::string> typedJoins_;

    // Set by the reader as its last act, so that a stop can wait for it with a deadline.
    std::mutex readerLock_;
    std::condition_variable readerDone_;
    bool readerEnded_ = true;
};
