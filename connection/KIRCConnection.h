// The link to the IRC server: a looper that owns the socket and the reader thread, sends every
// protocol line, keeps the nickname and the away state, the chat windows and the known users.
//
// Threads: everything runs on the connection's own thread except SendLine (any thread),
// Disconnect (which posts 'disc' when the caller does not hold the connection's lock) and the
// window-list readers WindowAt, WindowSlots, WindowTargets and MinimizeOthers (window threads).
// Two leaf locks: the send lock around `connected` and `socket`, and the window-list lock (in
// KWindowSlots). Windows are reached only through the list's messengers, never by a pointer
// that a window may have outlived.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <app/Looper.h>

#include <app/Messenger.h>

#include "connection/KWindowSlots.h"
#include "connection/KWireLimit.h"
#include "protocol/KTokenBucket.h"
#include "protocol/KUserList.h"

class BMenu;
class BMessenger;
class KIRCUser;
class KOrvellWindow;
class KSocket;

class KIRCConnection : public BLooper {
public:
    // The looper's queue: a burst of server lines waits here, the reader waits for room.
    static constexpr int32 kPortCapacity = 100;
    // How long Disconnect waits for the server to close the link after QUIT.
    static constexpr bigtime_t kQuitGrace = 2000000;
    // The pause after each line of the startup file.
    static constexpr bigtime_t kStartupPause = 500000;

    KIRCConnection();
    ~KIRCConnection() override;

    void MessageReceived(BMessage* message) override;
    void Quit() override;
    bool QuitRequested() override;

    // Lifecycle.
    void Connect();
    void Disconnect();
    // The one path by which protocol lines reach the server: cut to what a server takes
    // (KWireLimit::ProtocolLine), CR LF appended, converted to JIS, one socket send under the
    // send lock. Does nothing while not connected.
    void SendLine(const std::string& line);

    // Outgoing text.
    void SendText(const std::string& text, const std::string& target);
    void SendStartup();

    // Window routing.
    void AddWindow(KOrvellWindow* window);
    void RemoveWindow(KOrvellWindow* window);
    // For comparison only; the window may have quit. Post to it with PrivateMessenger.
    KOrvellWindow* PrivateWindow() const { return privateWindow; }
    const BMessenger& PrivateMessenger() const { return privateHandle_; }
    // True only for the live private window itself, never for a window at its old address.
    bool IsPrivateWindow(const KOrvellWindow* window) const;
    void SetPrivateWindow(KOrvellWindow* window);
    KOrvellWindow* WindowAt(int32 index) const;
    // The messenger of a window in the list that is still there; empty otherwise.
    BMessenger WindowMessenger(const KOrvellWindow* window) const;
    KOrvellWindow* FindWindow(const std::string& name, bool create);
    // The text is handed on in the 'prnt' itself: pass it by moving when it is not needed after.
    void Print(std::string_view code, std::string text, std::string_view target, bool create);
    void PrintToUser(std::string_view code, std::string text, std::string_view nick);
    void MinimizeOthers(KOrvellWindow* window);
    void BuildChannelMenu(BMenu* menu);
    void SetNickname(const std::string& nick);
    KIRCUser* FindUser(const std::string& nick, bool create);
    std::unique_ptr<KIRCUser> RemoveUser(const std::string& nick);
    // A copy of the window slots, taken under the window-list lock, for other threads; a
    // window that has quit shows as a free slot (null).
    std::vector<KOrvellWindow*> WindowSlots() const;
    // The target name of each slot (empty for a free slot), copied under the same lock. The
    // names are the connection's own record, so a window that is closing is never followed.
    std::vector<std::string> WindowTargets() const;
    // The list itself, which outlives the connection for readers that hold it.
    std::shared_ptr<const KWindowSlots> SharedWindows() const { return windows; }

    // Read by the windows and the handlers.
    KOrvellWindow* privateWindow = nullptr;
    std::unique_ptr<KSocket> socket;
    thread_id readerThread = -1;
    std::atomic<bool> reading{false};
    std::atomic<bool> connected{false};
    std::string nickname;
    std::atomic<bool> away{false};
    std::shared_ptr<KWindowSlots> windows = std::make_shared<KWindowSlots>();
    KUserList users;
    // What fits into the lines sent; knows the user's prefix as the server last showed it.
    KWireLimit wireLimit;
    // CTCP answers: a few at once, then one every two seconds. The server holds each client to
    // a few lines a second, so answers to a burst of queries from many senders would otherwise
    // queue the user's own lines behind them.
    KTokenBucket ctcpAnswers{3, 2000000};

protected:
    // Hands a display line to its window, which may have quit meanwhile (the line is then
    // dropped). Benchmarks stand in for the windows here.
    virtual void DeliverPrint(const BMessenger& window, std::unique_ptr<BMessage> print);

private:
    static int32 ReaderThread(void* connection);
    void ReadServer();
    bool PostFromReader(const BMessenger& self, BMessage* message);
    void HandleResponse(BMessage* message);
    void HandleLinkLost(BMessage* message);
    // SendLine with the line end given: a startup line keeps the CR it ends with.
    void SendTerminatedLine(const std::string& line, std::string_view lineEnd);

    // Clears the flags, stops the reader, drops the socket and the users: what Disconnect
    // does after its QUIT. `grace` is how long the server may take to close first.
    void CloseLink(bigtime_t grace);
    void StopReader(bigtime_t grace);
    void ReportConnectFailure();
    KOrvellWindow* CreateWindow(const std::string& name);

    // Guards `connected` and `socket`; never held while another lock is taken.
    mutable std::mutex sendLock_;
    // The private window's own handle: fails cleanly once the window has quit.
    BMessenger privateHandle_;

    // Set by the reader as its last act, so that a stop can wait for it with a deadline.
    std::mutex readerLock_;
    std::condition_variable readerDone_;
    bool readerEnded_ = true;
};
