/*
 * Runs the real application and its windows under test and stands in for the desktop and the user.
 * The application object holds back its normal start-up until a test asks for it, and refuses to
 * quit until the test runner is done. Tests then either start the whole program against a scripted
 * server, or build an offline connection and feed it server lines as messages. Preferences must be
 * set before the program or a window is created. Windows and connections run in threads of their
 * own, so helpers send a message or event and then wait for its effect.
 */
#include "UiTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include <QCloseEvent>

#include <app/Messenger.h>
#include <interface/Font.h>

#include "connection/KIRCConnection.h"
#include "connection/KWindowSlots.h"
#include "connection/MessageCodes.h"
#include "display/DisplayServer.h"
#include "display/DisplayTestCalls.h"
#include "protocol/KIRCSession.h"
#include "tests/support/ConnectionWindows.h"
#include "tests/support/Desktop.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WaitUntil.h"
#include "ui/KOrvellWindow.h"

namespace {

constexpr uint32 kMsgStartProgram = FourCC("tst0");

// A default BRect is invalid, which is how callers say that no frame was given.
BRect FrameOrDefault(BRect frame) {
    return frame.IsValid() ? frame : BRect(100, 100, 600, 400);
}

} // namespace

void UiTestApp::ReadyToRun() {
    // The base class's ReadyToRun is not called here; it runs later, each time StartProgram sends
    // its message.
    runner_.Start(this);
}

void UiTestApp::MessageReceived(BMessage* message) {
    if (message->what == kMsgStartProgram) {
        KOrvellApp::ReadyToRun();
        return;
    }
    KOrvellApp::MessageReceived(message);
}

bool UiTestApp::QuitRequested() {
    if (runner_.Done())
        return KOrvellApp::QuitRequested();
    // Refusing keeps the application alive between tests, and the count lets a test see that the
    // program would have ended.
    quitRequests_++;
    return false;
}

void UiTestApp::StartProgram() {
    BMessage start(kMsgStartProgram);
    BMessage reply;
    // The same limit, in microseconds, applies to delivery and to the reply. Waiting for the reply
    // means start-up has been handled on return, so this must be called from a thread other than
    // the application's own.
    const bigtime_t limit = std::chrono::microseconds(kWaitLimit).count();
    BMessenger(this).SendMessage(&start, &reply, limit, limit);
}

UiTestApp* TestApp() {
    return dynamic_cast<UiTestApp*>(orvellApp);
}

void ResetPreferences() {
    // A font chosen from the menus in an earlier test is written into the file; none is left.
    std::filesystem::remove(KSettings::SettingsFolder() + KSettings::kConfigFileName);
    // Tests that need other values, such as a server's port, must change them after this call, or
    // they are overwritten.
    ChangeSettings([](KSettings& settings) {
        settings.font = *be_plain_font;
        settings.font.SetSize(kFontSize);
        settings.showTime = false;
        settings.textColor = kTextColor;
        settings.backgroundColor = kBackgroundColor;
        settings.errorColor = kErrorColor;
        settings.systemColor = kSystemColor;
        settings.timeColor = kTimeColor;
        settings.awayMessage = "gone";
        settings.partMessage = "bye";
        settings.quitMessage = "bye";
        settings.nickName = "me";
        settings.server = "127.0.0.1";
        settings.port = 1;
        settings.startupFile.clear();
        settings.scrollbackLines = 100000;
    });
}

KOrvellWindow* OpenChatWindow(const char* title, const std::string& target, BRect frame) {
    auto* window = new KOrvellWindow(FrameOrDefault(frame), title);
    // Set before Show, which starts the window's loop; from then on access needs the window's
    // lock.
    window->SetTarget(target);
    window->Show();
    return window;
}

void PostPrint(KOrvellWindow* window, const char* code, const char* text) {
    BMessage print(kMsgPrint);
    // A null leaves the field out of the message altogether, which differs from sending an empty
    // string.
    if (code != nullptr)
        print.AddString(kFieldCode, code);
    if (text != nullptr)
        print.AddString(kFieldText, text);
    BMessenger(window).SendMessage(&print);
}

void PostKeyFromDesktop(KOrvellWindow* window, int32 rawChar, uint32 modifiers,
                        const std::string& bytes) {
    BMessage key(B_KEY_DOWN);
    key.AddInt64("when", system_time());
    key.AddInt32("modifiers", int32(modifiers));
    key.AddInt32("raw_char", rawChar);
    // One "byte" entry for each UTF-8 byte, stored signed: "あ" is E3 81 82 and gives -29, -127,
    // -126. The whole string follows in "bytes".
    for (char c : bytes)
        key.AddInt8("byte", int8(c));
    key.AddString("bytes", bytes);
    int32 id = window->DisplayId();
    OnGuiThread([&] { DisplayServer::Instance().Post(id, key, true); });
}

bool ActivateAndWait(BWindow* window) {
    // The request is repeated if the window isn't active after a second, up to five times, so
    // failure takes about five seconds.
    for (int attempt = 0; attempt < 5; attempt++) {
        Locked(window, [&] { window->Activate(true); });
        if (WaitUntil([&] { return window->IsActive(); }, 1s))
            return true;
    }
    return false;
}

bool CloseFromDesktop(KOrvellWindow* window) {
    // The close event takes the same way through the widget as a click on the close box, so the
    // window's own closing rules apply.
    SendToWidget(window, [] { return new QCloseEvent; });
    return WaitUntil([&] { return Gone(window); });
}

bool Gone(KOrvellWindow* window) {
    // Once this is true the pointer may be compared but not used. The connection can free the
    // window's slot slightly later.
    return !BMessenger(window).IsValid();
}

int CountNear(const QImage& image, rgb_color color, BRect area, int tolerance) {
    int count = 0;
    // The area is cut to the image and both edges count. An invalid area such as (0, 0, -1, -1),
    // or a null image, gives 0.
    int left = std::max(0, int(area.left));
    int top = std::max(0, int(area.top));
    int right = std::min(image.width() - 1, int(area.right));
    int bottom = std::min(image.height() - 1, int(area.bottom));
    for (int y = top; y <= bottom; y++) {
        for (int x = left; x <= right; x++) {
            QRgb pixel = image.pixel(x, y);
            // The three channel differences are added up: with tolerance 90, (30, 30, 30) still
            // counts as near black and (31, 30, 30) doesn't.
            if (std::abs(qRed(pixel) - color.red) + std::abs(qGreen(pixel) - color.green) +
                    std::abs(qBlue(pixel) - color.blue) <=
                tolerance)
                count++;
        }
    }
    return count;
}

BWindow* FramedWindowFactory::MakeChannelWindow(const std::string& channel,
                                                const KChatWindowLink& link) {
    BRect frame;
    {
        std::lock_guard lock(frameLock_);
        // Taking the frame also clears it, so it serves one window and the next gets the default.
        // The lock is needed because a test sets the frame from another thread.
        frame = std::exchange(nextFrame_, BRect());
    }
    auto* window = new KOrvellWindow(FrameOrDefault(frame), channel.c_str());
    window->SetTarget(channel);
    window->SetConnection(link);
    return window;
}

void FramedWindowFactory::SetNextFrame(BRect frame) {
    std::lock_guard lock(frameLock_);
    nextFrame_ = frame;
}

OfflineConnection::OfflineConnection()
    : RecordingConnection(static_cast<FramedWindowFactory*>(this)) {
    // Server lines reach the session, which opens the channel windows; requests stay here.
    dispatchResponses = true;
    keepRequests = true;
}

KOrvellWindow* OfflineConnection::OpenPrivateWindow(const char* title, const std::string& target,
                                                    BRect frame) {
    auto* window = new KOrvellWindow(FrameOrDefault(frame), title);
    window->SetTarget(target);
    window->SetConnection(Link());
    // The slot list belongs to the connection, so it is changed under its lock. The window is
    // shown only after its target, link and slot are set.
    if (!Lock())
        return nullptr;
    SetPrivateWindow(window, target);
    Unlock();
    window->Show();
    return window;
}

KOrvellWindow* OfflineConnection::Join(const std::string& channel, BRect frame) {
    std::string nick;
    if (!Lock())
        return nullptr;
    // A JOIN from the user's own nickname is what opens a window, so the current one is read,
    // giving for example ":me!user@host JOIN :#a".
    nick = Session().Nickname();
    Unlock();
    // Must come before the message is sent, or the connection could build the window with the
    // default frame.
    SetNextFrame(frame);
    BMessage join(kMsgResponse);
    join.AddString(kFieldText, ":" + nick + "!user@host JOIN :" + channel);
    BMessenger(this).SendMessage(&join);
    return WaitForWindow(*this, channel);
}

void ConnectedProgramTest::StartConnected(const std::function<void(KSettings&)>& change,
                                          const std::vector<std::string>& after) {
    ResetPreferences();
    ChangeSettings([&](KSettings& settings) {
        change(settings);
        // Set after the caller's change, so the port is the scripted server's whatever the change
        // did.
        settings.port = server.Port();
    });
    TestApp()->StartProgram();
    ASSERT_FALSE(TestApp()->Connections().empty());
    connection = TestApp()->Connections().back();
    for (const KWindowSlots::Slot& slot : connection->SharedWindows()->Copy()) {
        if (slot.isPrivate)
            privateWindow = static_cast<KOrvellWindow*>(slot.window);
    }
    ASSERT_NE(privateWindow, nullptr);
    // As the Connect menu item does.
    BMessenger(privateWindow).SendMessage(kMsgConnect);
    ASSERT_TRUE(server.Accept(kDeadline));
    ASSERT_TRUE(server.WaitForLine("NICK me", kDeadline));
    server.Send(":irc.test 001 me :Welcome to the test network");
    server.Send(":irc.test 376 me :End of /MOTD command.");
    for (const std::string& line : after)
        server.Send(line);
    Sync();
    // Drops the login lines and the PONG, so a test sees only the traffic it causes.
    server.TakeLines();
}

void ConnectedProgramTest::TearDown() {
    if (privateWindow != nullptr && !Gone(privateWindow)) {
        EXPECT_TRUE(CloseFromDesktop(privateWindow));
    }
    // Closing the private window ends the connection; waiting until it is off the list keeps it
    // out of the next test.
    EXPECT_TRUE(WaitUntil([&] {
        std::vector<KIRCConnection*> left = TestApp()->Connections();
        return std::find(left.begin(), left.end(), connection) == left.end();
    }));
}

void ConnectedProgramTest::Sync() {
    // A new token each time, so an earlier PONG can't be taken for this one. Lines are handled in
    // order, so the answer shows that the connection has read everything sent before; windows may
    // still have messages queued.
    std::string token = "sync-" + std::to_string(++syncs);
    server.Send("PING :" + token);
    ASSERT_TRUE(server.WaitForLine("PONG :" + token, kDeadline));
}

KOrvellWindow* ConnectedProgramTest::WaitForWindow(const std::string& target) {
    // The leading :: is needed, since the member of the same name hides the free function.
    return ::WaitForWindow(*connection, target);
}
