// Server lines of any bytes, taken as the connection takes them from its reader: framed,
// converted from JIS, parsed and dispatched to the handlers of a real connection with its
// private window. The connection's link is one end of a socket pair; whatever the handlers
// send (PONG, CTCP answers, WHOWAS, QUIT) is read back from the other end, and every line
// of it must be one protocol line: CR LF at its end only, no zero byte, at most 512 bytes,
// 7-bit and back in ASCII at its end.
// Every display line must be valid UTF-8 ending in a line feed.
//
// Chat windows need the display on the main thread, so this target has a main of its own:
// the application and its headless display as in the program, libFuzzer on a thread.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <app/Application.h>
#include <app/Message.h>
#include <app/Messenger.h>

#include "FuzzChecks.h"
#include "connection/MessageCodes.h"
#include "config/KPreference.h"
#include "connection/KIRCConnection.h"
#include "connection/KLineAssembler.h"
#include "connection/KSocket.h"
#include "display/DisplayServer.h"
#include "encoding/JISConversion.h"
#include "protocol/KIRCMessage.h"
#include "ui/KOrvellWindow.h"

extern "C" int LLVMFuzzerRunDriver(int* argc, char*** argv,
                                   int (*callback)(const uint8_t* data, size_t size));

namespace {

constexpr size_t kLongestLine = 512; // CR LF included
constexpr const char* kOwnNick = "kei";

void CheckDisplayLine(BMessage* print) {
    std::string text;
    print->FindString(kFieldText, &text);
    fuzz::Require(text.ends_with('\n'), "a display line ends in a line feed");
    fuzz::Require(fuzz::IsValidUTF8(text), "a display line is valid UTF-8");
}

// Display lines are checked and dropped, both those routed to a window and those posted
// straight to the private window: what the windows draw is not under test here.
class FuzzConnection : public KIRCConnection {
protected:
    void DeliverPrint(const BMessenger&, std::unique_ptr<BMessage> print) override {
        CheckDisplayLine(print.get());
    }
};

class FuzzPrivateWindow : public KOrvellWindow {
public:
    FuzzPrivateWindow() : KOrvellWindow(BRect(0, 0, 499, 299), "Private") {}

    void MessageReceived(BMessage* message) override {
        if (message->what == kMsgPrint)
            CheckDisplayLine(message);
        else
            KOrvellWindow::MessageReceived(message);
    }
};

std::string gSettingsFolder;
FuzzConnection* gConnection = nullptr;
KOrvellWindow* gPrivateWindow = nullptr;
int gServerEnd = -1; // the server's end of the current link

// A fresh link whenever the last one was closed (an ERROR line disconnects).
void EnsureLink() {
    if (gConnection->socket != nullptr)
        return;
    if (gServerEnd >= 0)
        close(gServerEnd);
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        std::abort();
    auto link = std::make_unique<KSocket>(AF_UNIX, SOCK_STREAM, 0);
    dup2(ends[0], link->fd);
    close(ends[0]);
    gServerEnd = ends[1];
    fcntl(gServerEnd, F_SETFL, O_NONBLOCK);
    gConnection->socket = std::move(link);
    gConnection->connected = true;
}

std::string DrainWire() {
    std::string wire;
    char buffer[4096];
    ssize_t got;
    while ((got = read(gServerEnd, buffer, sizeof buffer)) > 0)
        wire.append(buffer, size_t(got));
    return wire;
}

void CheckWire(std::string_view wire) {
    while (!wire.empty()) {
        size_t end = wire.find("\r\n");
        fuzz::Require(end != std::string_view::npos, "every line sent ends in CR LF");
        const std::string_view line = wire.substr(0, end);
        fuzz::Require(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos,
                      "no line sent holds CR, LF or NUL");
        fuzz::Require(end + 2 <= kLongestLine, "no line sent is longer than 512 bytes");
        fuzz::Require(std::none_of(line.begin(), line.end(), [](char c) { return c & 0x80; }),
                      "a line sent is 7-bit JIS");
        const size_t twoByte = line.rfind("\x1b$");
        fuzz::Require(twoByte == std::string_view::npos ||
                          line.find("\x1b(", twoByte) != std::string_view::npos,
                      "a line sent is back in ASCII at its end");
        wire.remove_prefix(end + 2);
    }
}

// Back to the own nickname, no users and no away flag, so that each input starts from the
// same state. Channel windows are dear to make (each has its loop and its frame on the
// display) and change nothing of what is sent, so they stay for later inputs up to a few.
void ResetSession() {
    constexpr size_t kWindowsKept = 8;
    std::vector<KOrvellWindow*> windows = gConnection->WindowSlots();
    if (windows.size() > kWindowsKept) {
        for (KOrvellWindow* window : windows) {
            if (window == nullptr || window == gPrivateWindow)
                continue;
            gConnection->RemoveWindow(window);
            if (BMessenger(window).LockTarget())
                window->Quit();
        }
    }
    if (gConnection->nickname != kOwnNick)
        gConnection->SetNickname(kOwnNick);
    gConnection->users.Clear();
    gConnection->away = false;
}

// The private window has taken what it was sent, so that its queue never grows.
void WaitForPrivateWindow() {
    while (gPrivateWindow->CountQueuedMessages() > 0)
        snooze(50);
}

// libFuzzer ends the process itself, with its own status, while the display and the windows
// still run: nothing is left to tear down in order. Exit handlers run newest first, and Qt
// adds its own as it goes, so this one is added again and again to stay the newest.
void ExitWithoutTearDown() {
    on_exit(
        [](int status, void*) {
            std::error_code ignored;
            std::filesystem::remove_all(gSettingsFolder, ignored);
            std::fflush(nullptr);
            _exit(status);
        },
        nullptr);
}

int DispatchLines(const uint8_t* data, size_t size) {
    ExitWithoutTearDown();
    if (!gConnection->Lock())
        std::abort();
    EnsureLink();
    KLineAssembler lines;
    lines.Feed(reinterpret_cast<const char*>(data), size, [](std::string_view line) {
        KIRCMessage message(gConnection, ConvertFromJIS(line));
        message.Dispatch();
    });
    if (gServerEnd >= 0)
        CheckWire(DrainWire());
    ResetSession();
    gConnection->Unlock();
    WaitForPrivateWindow();
    return 0;
}

struct Arguments {
    int* argc;
    char*** argv;
};

class FuzzApplication : public BApplication {
public:
    explicit FuzzApplication(Arguments arguments)
        : BApplication("application/x-vnd.brannoch-orvellan-fuzz"), arguments_(arguments) {}

    void ReadyToRun() override {
        gConnection = new FuzzConnection;
        gPrivateWindow = new FuzzPrivateWindow;
        gPrivateWindow->SetTarget(kOwnNick);
        gConnection->AddWindow(gPrivateWindow);
        gConnection->SetPrivateWindow(gPrivateWindow);
        gPrivateWindow->Show();
        gConnection->Run();
        fuzzing_ = std::thread([this] {
            ExitWithoutTearDown();
            LLVMFuzzerRunDriver(arguments_.argc, arguments_.argv, DispatchLines);
        });
        fuzzing_.detach();
    }

private:
    Arguments arguments_;
    std::thread fuzzing_;
};

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    char folder[] = "/tmp/orvellan-dispatch-fuzz-XXXXXX";
    if (mkdtemp(folder) != nullptr) {
        gSettingsFolder = folder;
        setenv("XDG_CONFIG_HOME", folder, 1);
    }
    KPreference::Instance()->nickName = kOwnNick;
    FuzzApplication app({&argc, &argv});
    DisplayServer::Instance().OpenDisplay();
    if (BApplication::DisplayHost() == nullptr)
        BApplication::SetDisplayHost(&DisplayServer::Instance());
    app.Run();
    return 0;
}
