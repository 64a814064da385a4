// The chat windows' tests: the program's own application object with the tests running on a
// thread of their own, known preferences, and helpers that read a window's panes under its
// lock and drive it through the display server as the desktop would.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include <app/Message.h>
#include <interface/GraphicsDefs.h>

#include "app/KOrvellApp.h"
#include "config/KSettings.h"
#include "connection/KIRCConnection.h"
#include "connection/KWindowFactory.h"

class BTextView;
class InlineTextView;
class KOrvellView;
class KOrvellWindow;

// The application object of the test executable: ReadyToRun starts the tests instead of the
// program, a request to quit (the program ending) is counted and refused while they run, and
// StartProgram runs the program's own start-up on the application's thread.
class UiTestApp : public KOrvellApp {
public:
    void ReadyToRun() override;
    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;

    // Waits for the tests and gives their result.
    int Finish();
    // KOrvellApp::ReadyToRun, on the application's thread; returns once it has run.
    void StartProgram();
    int32 QuitRequests() const { return quitRequests_.load(); }

private:
    std::thread runner_;
    int result_ = 1;
    std::atomic<bool> testsDone_{false};
    std::atomic<int32> quitRequests_{0};
};

UiTestApp* TestApp();

// Colours the tests can tell apart on screen.
constexpr rgb_color kTextColor = {0, 0, 0, 255};
constexpr rgb_color kBackgroundColor = {255, 255, 255, 255};
constexpr rgb_color kErrorColor = {220, 0, 0, 255};
constexpr rgb_color kSystemColor = {0, 140, 0, 255};
constexpr rgb_color kTimeColor = {0, 0, 230, 255};
constexpr float kFontSize = 12;

// Known settings for every test: the desktop's plain font at 12, the colours above, no time
// stamps, "bye" to part and quit, nickname "me", and a server nobody listens on. Installed as the
// settings in use; a connection made afterwards starts with the nickname.
void ResetPreferences();
// Copies the settings in use, lets the change edit the copy and puts it in use: windows and
// sessions take it with their next line.
void ChangeSettings(const std::function<void(KSettings&)>& change);

// A chat window as the program makes one, with its target, shown, and registered with no
// connection.
KOrvellWindow* OpenChatWindow(const char* title, const std::string& target, BRect frame = BRect());
// The chat window the connection lists for this target, or null. Any thread.
KOrvellWindow* WindowOf(const KIRCConnection* connection, const std::string& target);
// Every slot of the connection's window list, a free slot as null. Any thread.
std::vector<BWindow*> SlotsOf(const KIRCConnection* connection);

BTextView* OutputOf(KOrvellWindow* window);
InlineTextView* InputOf(KOrvellWindow* window);
KOrvellView* ChatViewOf(KOrvellWindow* window);

// The panes' texts and the focus, read under the window's lock.
std::string OutputText(KOrvellWindow* window);
std::string InputText(KOrvellWindow* window);
std::string FocusName(KOrvellWindow* window);

// Posts a display line ('prnt') to the window; a null code or text leaves the field out.
void PostPrint(KOrvellWindow* window, const char* code, const char* text);

// A key as the display server posts it, for keys the offscreen desktop cannot send (lock
// keys): handed to the display server on its own thread, which posts it to the focus view.
void PostKeyFromDesktop(KOrvellWindow* window, int32 rawChar, uint32 modifiers,
                        const std::string& bytes);

// Asks for the window to be activated until the desktop says it is. (Under load the offscreen
// desktop now and then drops an activation that a test only needs as its starting point.)
bool ActivateAndWait(BWindow* window);

// Closes a window the way its close box does, and waits until it has gone.
bool CloseFromDesktop(KOrvellWindow* window);
// Whether the window has quit.
bool Gone(KOrvellWindow* window);

// Counts pixels of a frame that are close to a colour (antialiased text comes near it).
int CountNear(const QImage& image, rgb_color color, BRect area, int tolerance = 60);

// Makes the channel windows of a RecordingConnection at the frame the test asked for (the
// default frame when none), titled with the channel.
class FramedWindowFactory : public KWindowFactory {
public:
    BWindow* MakeChannelWindow(const std::string& channel, const KChatWindowLink& link) override;
    void SetNextFrame(BRect frame);

private:
    std::mutex frameLock_;
    BRect nextFrame_;
};

// A connection that runs but never connects: its windows are registered as the program
// registers them (the private window by the test, channel windows by the session when the
// server's JOIN for the user arrives), and the messages that would reach the server ('send',
// 'conn', 'disc') are kept instead of handled. Made with new and Run; ended by End, which takes
// its windows along.
class RecordingConnection : private FramedWindowFactory, public KIRCConnection {
public:
    RecordingConnection();

    void MessageReceived(BMessage* message) override;

    // The private window, registered with the connection as the application does and shown.
    // Any thread without the connection's lock, or the constructing one before Run.
    KOrvellWindow* OpenPrivateWindow(const char* title, const std::string& target,
                                     BRect frame = BRect());
    // The window of a channel the user has joined: the JOIN goes to the session as a server
    // line, and the window it opens is waited for. Null when none came. While running.
    KOrvellWindow* Join(const std::string& channel, BRect frame = BRect());

    // The kept messages with this code, in arrival order.
    std::vector<BMessage> Received(uint32 what);
    // Waits until `count` messages with this code have been kept.
    bool WaitForReceived(uint32 what, size_t count);
    void End();

private:
    std::mutex keptLock_;
    std::vector<BMessage> kept_;
};
