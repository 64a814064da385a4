// The link to the IRC server: a looper that owns the socket and the reader thread, sends every
// protocol line, keeps the nickname and the away state, the chat windows and the known users.
//
// Threads: everything runs on the connection's own thread except SendLine (any thread),
// Disconnect (which posts 'disc' when the caller does not hold the connection's lock) and the
// window-list readers WindowAt, WindowSlots, WindowTargets and MinimizeOthers (window threads).
// Two leaf locks: the send lock around `connected` and `socket`, and the window-list lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <app/Looper.h>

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
    // The one path by which protocol lines reach the server: CR LF appended, converted to
    // JIS, one socket send under the send lock. Does nothing while not connected.
    void SendLine(const std::string& line);

    // Outgoing text.
    void SendText(const std::string& text, const std::string& target);
    void SendStartup();

    // Window routing.
    void AddWindow(KOrvellWindow* window);
    void RemoveWindow(KOrvellWindow* window);
    KOrvellWindow* PrivateWindow() const { return privateWindow; }
    void SetPrivateWindow(KOrvellWindow* window);
    KOrvellWindow* WindowAt(int32 index) const;
    KOrvellWindow* FindWindow(const std::string& name, bool create);
    void Print(const std::string& code, const std::string& text, const std::string& target,
               bool create);
    void PrintToUser(const std::string& code, const std::string& text, const std::string& nick);
    void MinimizeOthers(KOrvellWindow* window);
    void BuildChannelMenu(BMenu* menu);
    void SetNickname(const std::string& nick);
    KIRCUser* FindUser(const std::string& nick, bool create);
    std::unique_ptr<KIRCUser> RemoveUser(const std::string& nick);
    // A copy of the window slots, taken under the window-list lock, for other threads.
    std::vector<KOrvellWindow*> WindowSlots() const;
    // The target name of each slot (empty for a free slot), copied under the same lock. The
    // names are the connection's own record, so a window that is closing is never followed.
    std::vector<std::string> WindowTargets() const;

    // Read by the windows and the handlers.
    KOrvellWindow* privateWindow = nullptr;
    std::unique_ptr<KSocket> socket;
    thread_id readerThread = -1;
    std::atomic<bool> reading{false};
    std::atomic<bool> connected{false};
    std::string nickname;
    std::atomic<bool> away{false};
    std::vector<KOrvellWindow*> windows;
    KUserList users;

protected:
    // Hands a display line to its window, which may have quit meanwhile. Benchmarks stand in
    // for the windows here.
    virtual void DeliverPrint(KOrvellWindow* window, BMessage* print);

private:
    static int32 ReaderThread(void* connection);
    void ReadServer();
    bool PostFromReader(const BMessenger& self, BMessage* message);
    void HandleResponse(BMessage* message);
    void HandleLinkLost(BMessage* message);

    // Clears the flags, stops the reader, drops the socket and the users: what Disconnect
    // does after its QUIT. `grace` is how long the server may take to close first.
    void CloseLink(bigtime_t grace);
    void StopReader(bigtime_t grace);
    void ReportConnectFailure();
    KOrvellWindow* CreateWindow(const std::string& name);
    void SetSlotTarget(KOrvellWindow* window, const std::string& name);

    // Guards `connected` and `socket`; never held while another lock is taken.
    mutable std::mutex sendLock_;
    // Guards `windows` and `targets_` for readers on other threads; held only while the list
    // is touched.
    mutable std::mutex windowsLock_;
    std::vector<std::string> targets_;

    // Set by the reader as its last act, so that a stop can wait for it with a deadline.
    std::mutex readerLock_;
    std::condition_variable readerDone_;
    bool readerEnded_ = true;
};
