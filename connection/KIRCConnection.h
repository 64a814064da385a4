// The link to the IRC server: a looper that owns the socket and the reader thread, sends every
// protocol line, keeps the nickname and the away state, the chat windows and the known users.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <app/Looper.h>

#include "protocol/KUserList.h"

class BMenu;
class KIRCUser;
class KOrvellWindow;
class KSocket;

class KIRCConnection : public BLooper {
public:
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

private:
    static int32 ReaderThread(void* connection);
    void HandleResponse(BMessage* message);

    // Guards `connected` and `socket`; never held while another lock is taken.
    mutable std::mutex sendLock_;
    // Guards `windows` for readers on other threads; held only while the list is touched.
    mutable std::mutex windowsLock_;
};
