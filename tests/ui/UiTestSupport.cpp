#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include <QCloseEvent>

#include <app/Messenger.h>
#include <interface/Font.h>
#include <interface/InlineTextView.h>
#include <interface/TextView.h>

#include "../interface/InterfaceTestSupport.h"
#include "config/KSettingsStore.h"
#include "connection/MessageCodes.h"
#include "display/DisplayServer.h"
#include "protocol/KIRCSession.h"
#include "ui/KOrvellView.h"
#include "ui/KOrvellWindow.h"

namespace {

constexpr uint32 kMsgStartProgram = FourCC("tst0");

} // namespace

void UiTestApp::ReadyToRun() {
    runner_ = std::thread([this] {
        result_ = RUN_ALL_TESTS();
        testsDone_ = true;
        if (Lock())
            Quit();
    });
}

void UiTestApp::MessageReceived(BMessage* message) {
    if (message->what == kMsgStartProgram) {
        KOrvellApp::ReadyToRun();
        return;
    }
    KOrvellApp::MessageReceived(message);
}

bool UiTestApp::QuitRequested() {
    if (testsDone_)
        return KOrvellApp::QuitRequested();
    quitRequests_++;
    return false;
}

int UiTestApp::Finish() {
    if (runner_.joinable())
        runner_.join();
    return result_;
}

void UiTestApp::StartProgram() {
    BMessage start(kMsgStartProgram);
    BMessage reply;
    BMessenger(this).SendMessage(&start, &reply, kWaitLimit, kWaitLimit);
}

UiTestApp* TestApp() {
    return dynamic_cast<UiTestApp*>(orvellApp);
}

void ResetPreferences() {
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
    });
}

void ChangeSettings(const std::function<void(KSettings&)>& change) {
    KSettings settings = *KSettingsStore::Current();
    change(settings);
    KSettingsStore::Install(std::move(settings));
}

namespace {

BRect FrameOrDefault(BRect frame) {
    return frame.IsValid() ? frame : BRect(100, 100, 600, 400);
}

} // namespace

KOrvellWindow* OpenChatWindow(const char* title, const std::string& target, BRect frame) {
    auto* window = new KOrvellWindow(FrameOrDefault(frame), title);
    window->SetTarget(target);
    window->Show();
    return window;
}

KOrvellWindow* WindowOf(const KIRCConnection* connection, const std::string& target) {
    BWindow* window = nullptr;
    connection->SharedWindows()->Find(target, &window);
    // Every window a connection of the program lists is a chat window; the cast does not follow
    // the pointer, which may have quit meanwhile.
    return static_cast<KOrvellWindow*>(window);
}

std::vector<BWindow*> SlotsOf(const KIRCConnection* connection) {
    return connection->SharedWindows()->Windows();
}

BTextView* OutputOf(KOrvellWindow* window) {
    return dynamic_cast<BTextView*>(window->FindView(KOrvellView::kOutputName));
}

InlineTextView* InputOf(KOrvellWindow* window) {
    return dynamic_cast<InlineTextView*>(window->FindView(KOrvellView::kInputName));
}

KOrvellView* ChatViewOf(KOrvellWindow* window) {
    return dynamic_cast<KOrvellView*>(window->FindView(kChatViewName));
}

std::string OutputText(KOrvellWindow* window) {
    std::string text;
    Locked(window, [&] { text = OutputOf(window)->Text(); });
    return text;
}

std::string InputText(KOrvellWindow* window) {
    std::string text;
    Locked(window, [&] { text = InputOf(window)->Text(); });
    return text;
}

std::string FocusName(KOrvellWindow* window) {
    std::string name;
    Locked(window, [&] {
        BView* focus = window->CurrentFocus();
        name = focus != nullptr && focus->Name() != nullptr ? focus->Name() : "";
    });
    return name;
}

void PostPrint(KOrvellWindow* window, const char* code, const char* text) {
    BMessage print(kMsgPrint);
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
    for (char c : bytes)
        key.AddInt8("byte", int8(c));
    key.AddString("bytes", bytes);
    int32 id = window->DisplayId();
    OnGuiThread([&] { DisplayServer::Instance().Post(id, key, true); });
}

bool ActivateAndWait(BWindow* window) {
    for (int attempt = 0; attempt < 5; attempt++) {
        Locked(window, [&] { window->Activate(true); });
        if (WaitUntil([&] { return window->IsActive(); }, 1000000))
            return true;
    }
    return false;
}

bool CloseFromDesktop(KOrvellWindow* window) {
    SendToWidget(window, [] { return new QCloseEvent; });
    return WaitUntil([&] { return Gone(window); });
}

bool Gone(KOrvellWindow* window) {
    return !BMessenger(window).IsValid();
}

int CountNear(const QImage& image, rgb_color color, BRect area, int tolerance) {
    int count = 0;
    int left = std::max(0, int(area.left));
    int top = std::max(0, int(area.top));
    int right = std::min(image.width() - 1, int(area.right));
    int bottom = std::min(image.height() - 1, int(area.bottom));
    for (int y = top; y <= bottom; y++) {
        for (int x = left; x <= right; x++) {
            QRgb pixel = image.pixel(x, y);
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

RecordingConnection::RecordingConnection()
    : KIRCConnection(static_cast<FramedWindowFactory*>(this)) {}

KOrvellWindow* RecordingConnection::OpenPrivateWindow(const char* title, const std::string& target,
                                                      BRect frame) {
    auto* window = new KOrvellWindow(FrameOrDefault(frame), title);
    window->SetTarget(target);
    window->SetConnection(Link());
    if (!Lock())
        return nullptr;
    SetPrivateWindow(window, target);
    Unlock();
    window->Show();
    return window;
}

KOrvellWindow* RecordingConnection::Join(const std::string& channel, BRect frame) {
    std::string nick;
    if (!Lock())
        return nullptr;
    nick = Session().Nickname();
    Unlock();
    SetNextFrame(frame);
    BMessage join(kMsgResponse);
    join.AddString(kFieldText, ":" + nick + "!user@host JOIN :" + channel);
    BMessenger(this).SendMessage(&join);
    KOrvellWindow* window = nullptr;
    WaitUntil([&] { return (window = WindowOf(this, channel)) != nullptr; });
    return window;
}

void RecordingConnection::MessageReceived(BMessage* message) {
    switch (message->what) {
    case kMsgSend:
    case kMsgConnect:
    case kMsgDisconnect: {
        std::lock_guard lock(keptLock_);
        kept_.push_back(*message);
        return;
    }
    default:
        KIRCConnection::MessageReceived(message);
        return;
    }
}

std::vector<BMessage> RecordingConnection::Received(uint32 what) {
    std::lock_guard lock(keptLock_);
    std::vector<BMessage> found;
    for (const BMessage& message : kept_) {
        if (message.what == what)
            found.push_back(message);
    }
    return found;
}

bool RecordingConnection::WaitForReceived(uint32 what, size_t count) {
    return WaitUntil([&] { return Received(what).size() >= count; });
}

void RecordingConnection::End() {
    if (Lock())
        Quit();
}
