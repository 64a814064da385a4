// The chat windows' tests: the program's own application object with the tests running on a
// thread of their own, known settings, and helpers that open, feed and close chat windows as
// the program and the desktop do.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QImage>

#include <gtest/gtest.h>

#include <app/Message.h>
#include <interface/GraphicsDefs.h>
#include <interface/Rect.h>

#include "app/KOrvellApp.h"
#include "config/KSettings.h"
#include "connection/KWindowFactory.h"
#include "display/DisplayTestMain.h"
#include "tests/support/FakeIRCServer.h"
#include "tests/support/RecordingConnection.h"

class BWindow;
class KIRCConnection;
class KOrvellWindow;

// The application object of the test executable: ReadyToRun starts the tests instead of the
// program, a request to quit (the program ending) is counted and refused while they run, and
// StartProgram runs the program's own start-up on the application's thread.
class UiTestApp : public KOrvellApp {
public:
    explicit UiTestApp(TestRunner& runner) : runner_(runner) {}

    void ReadyToRun() override;
    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;

    // KOrvellApp::ReadyToRun, on the application's thread; returns once it has run.
    void StartProgram();
    int32 QuitRequests() const { return quitRequests_.load(); }

private:
    TestRunner& runner_;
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
// settings in use; a connection made afterwards starts with the nickname. No configuration file.
void ResetPreferences();

// A chat window as the program makes one, with its target, shown, and registered with no
// connection.
KOrvellWindow* OpenChatWindow(const char* title, const std::string& target, BRect frame = BRect());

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

// Makes the channel windows of an OfflineConnection at the frame the test asked for (the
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
// 'conn', 'disc') are kept instead of handled (Requests). Made with new and Run; ended by End,
// which takes its windows along.
class OfflineConnection : private FramedWindowFactory, public RecordingConnection {
public:
    OfflineConnection();

    // The private window, registered with the connection as the application does and shown.
    // Any thread without the connection's lock, or the constructing one before Run.
    KOrvellWindow* OpenPrivateWindow(const char* title, const std::string& target,
                                     BRect frame = BRect());
    // The window of a channel the user has joined: the JOIN goes to the session as a server
    // line, and the window it opens is waited for. Null when none came. While running.
    KOrvellWindow* Join(const std::string& channel, BRect frame = BRect());
};

// The program started as a user starts it and connected, as the Connect menu item does, to a
// scripted server that greets it as "me". Tests of the running program derive from it.
class ConnectedProgramTest : public ::testing::Test {
protected:
    static constexpr std::chrono::milliseconds kDeadline{10000};

    // With the known settings changed by `change` and the scripted server's port, the program
    // starts and connects; the server's greeting, then `after`, reach it. Call under
    // ASSERT_NO_FATAL_FAILURE.
    void StartConnected(const std::function<void(KSettings&)>& change,
                        const std::vector<std::string>& after = {});
    // Closes the private window, which ends the program's connection, and waits for the end.
    void TearDown() override;

    // Every line sent so far has been handled by the connection.
    void Sync();
    // The window of a target once the connection has made it.
    KOrvellWindow* WaitForWindow(const std::string& target);

    FakeIRCServer server;
    KIRCConnection* connection = nullptr;
    KOrvellWindow* privateWindow = nullptr;
    int syncs = 0;
};
