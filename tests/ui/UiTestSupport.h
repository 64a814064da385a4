// The chat windows' tests: the program's own application object with the tests running on a
// thread of their own, known preferences, and helpers that read a window's panes under its
// lock and drive it through the display server as the desktop would.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QImage>

#include <app/Message.h>
#include <interface/GraphicsDefs.h>

#include "app/KOrvellApp.h"
#include "connection/KIRCConnection.h"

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
// stamps, "bye" to part and quit, nickname "me", and a server nobody listens on. Call while no
// chat window is open (the windows read the store without a writer's lock).
void ResetPreferences();

// A chat window as the program makes one, with its target, shown; not registered with any
// connection unless one is given.
KOrvellWindow* OpenChatWindow(const char* title, const std::string& target,
                              KIRCConnection* connection = nullptr, BRect frame = BRect());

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

// A connection that runs but never connects: windows register with it as with the real one,
// and the messages that would reach the server ('send', 'conn', 'disc') are kept instead of
// handled. Made with new and Run; ended by End, which takes its windows along.
class RecordingConnection : public KIRCConnection {
public:
    void MessageReceived(BMessage* message) override;

    // The kept messages with this code, in arrival order.
    std::vector<BMessage> Received(uint32 what);
    // Waits until `count` messages with this code have been kept.
    bool WaitForReceived(uint32 what, size_t count);
    void End();

private:
    std::mutex keptLock_;
    std::vector<BMessage> kept_;
};
