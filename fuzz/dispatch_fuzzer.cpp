// Server lines of any bytes, taken as the connection takes them from its reader: framed, then
// handed to a session, which converts them from JIS, parses them and dispatches them to its
// handlers. The session's output is a recorder, as in the engine tests: no socket, thread or
// display. Whatever the handlers send (PONG, CTCP answers, WHOWAS, QUIT, the registration of a
// new link) must be one protocol line: CR LF at its end only, no zero byte, at most 512 bytes,
// 7-bit and back in ASCII at its end.
// Every display line must be valid UTF-8 ending in a line feed, and go to the private window or
// to a channel that has a window.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "FuzzChecks.h"
#include "config/KSettingsStore.h"
#include "connection/KLineAssembler.h"
#include "protocol/KIRCSession.h"
#include "protocol/KSessionOutput.h"
#include "tests/support/SettingsFolder.h"

namespace {

constexpr size_t kLongestLine = 512; // CR LF included
constexpr const char* kOwnNick = "kei";

// A server that announced UTF8ONLY is sent UTF-8: valid, and without ESC.
void CheckUTF8Line(std::string_view line) {
    fuzz::Require(fuzz::IsValidUTF8(line), "a line sent in UTF-8 is valid UTF-8");
    fuzz::Require(line.find('\x1b') == std::string_view::npos, "a line sent in UTF-8 has no ESC");
}

// The line without its channel's name when that goes out as the server's echo of our JOIN
// gave it (KChannelWire, a rejoin's JOIN among others): those bytes are the server's own,
// whatever they are; the rest of the line is the session's.
std::string WithoutEchoedName(std::string_view line, const KIRCSession* session) {
    const size_t space = line.find(' ');
    if (session == nullptr || space == std::string_view::npos)
        return std::string(line);
    const std::string_view rest = line.substr(space + 1);
    for (const std::string& name : session->Channels()) {
        const KChannelWindow* window = session->ChannelWindow(name);
        if (window == nullptr || window->wire.empty() || !rest.starts_with(window->wire))
            continue;
        const size_t after = space + 1 + window->wire.size();
        // The name ends where a list of names goes on, as it does at a space.
        if (after == line.size() || line[after] == ' ' || line[after] == ',')
            return std::string(line.substr(0, space + 1)).append(line.substr(after));
    }
    return std::string(line);
}

void CheckWireLine(std::string_view wire, bool utf8, const KIRCSession* session) {
    const size_t end = wire.find("\r\n");
    fuzz::Require(end != std::string_view::npos && end + 2 == wire.size(),
                  "every line sent ends in CR LF, and only there");
    fuzz::Require(wire.substr(0, end).find_first_of(std::string_view("\r\n\0", 3)) ==
                      std::string_view::npos,
                  "no line sent holds CR, LF or NUL");
    fuzz::Require(wire.size() <= kLongestLine, "no line sent is longer than 512 bytes");
    const std::string checked = WithoutEchoedName(wire.substr(0, end), session);
    const std::string_view line = checked;
    if (utf8)
        return CheckUTF8Line(line);
    fuzz::Require(std::none_of(line.begin(), line.end(), [](char c) { return c & 0x80; }),
                  "a line sent is 7-bit JIS");
    const size_t twoByte = line.rfind("\x1b$");
    fuzz::Require(twoByte == std::string_view::npos ||
                      line.find("\x1b(", twoByte) != std::string_view::npos,
                  "a line sent is back in ASCII at its end");
}

// The connection's part, kept to what the properties need: the link's state, the channels with
// a window, the tick asked for. Display lines and sent lines are checked as they come.
class CheckingOutput : public KSessionOutput {
public:
    bool SendLine(std::string wire) override {
        CheckWireLine(wire, session != nullptr && session->OutgoingEncoding().ServerUTF8Only(),
                      session);
        return linked;
    }
    void Show(KDisplayTarget target, std::string_view, std::string text) override {
        fuzz::Require(text.ends_with('\n'), "a display line ends in a line feed");
        fuzz::Require(fuzz::IsValidUTF8(text), "a display line is valid UTF-8");
        fuzz::Require(target.kind == KDisplayTarget::Kind::kPrivate ||
                          std::find(windows.begin(), windows.end(), target.channel) !=
                              windows.end(),
                      "a channel's display line goes to a window of the channel");
    }
    bool OpenChannel(std::string_view channel) override {
        windows.emplace_back(channel);
        return true;
    }
    void CloseChannel(std::string_view channel) override {
        auto found = std::find(windows.begin(), windows.end(), channel);
        if (found != windows.end())
            windows.erase(found);
    }
    void NicknameChanged(std::string_view) override {}
    void Registered() override {}
    void EndLink(KLinkEnd) override { linkEnded = true; }
    // The pacing's ticks run at once; the timers of minutes (liveness, capabilities) never
    // come within one input.
    void ScheduleTick(bigtime_t delay) override { tickDue = delay < 10000000; }

    bool linked = false;
    bool linkEnded = false;
    bool tickDue = false;
    std::vector<std::string> windows;
    const KIRCSession* session = nullptr;
};

CheckingOutput* gOutput = nullptr;
KIRCSession* gSession = nullptr;

// A fresh link whenever the last one was closed (an ERROR line disconnects).
void EnsureLink() {
    if (gOutput->linked)
        return;
    gOutput->linked = true;
    gSession->LinkOpened();
}

// What the connection does once the line at hand asked for the link to end.
void EndLinkIfAsked() {
    if (!std::exchange(gOutput->linkEnded, false) || !gOutput->linked)
        return;
    gSession->SendQuit();
    gOutput->linked = false;
    gSession->LinkClosed();
}

// Back to the own nickname, no users and no away flag, so that each input starts from the
// same state. Channel windows change nothing of what is sent, so they stay for later inputs up
// to a few, as the connection's windows would.
void ResetSession() {
    constexpr size_t kWindowsKept = 8;
    if (gSession->Channels().size() > kWindowsKept) {
        const std::vector<std::string> channels = gSession->Channels();
        for (const std::string& channel : channels)
            gSession->CloseChannelWindow(channel);
    }
    if (gSession->Nickname() != kOwnNick)
        gSession->SetNickname(kOwnNick);
    gSession->Users().Clear();
    gSession->SetAway(false);
    gSession->OutgoingEncoding().SetServerUTF8Only(false);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The settings read no one's files: an empty folder, and the nickname of the checks.
    ProcessSettingsFolder();
    KSettings settings = *KSettingsStore::Current();
    settings.nickName = kOwnNick;
    KSettingsStore::Install(std::move(settings));
    gOutput = new CheckingOutput;
    gSession = new KIRCSession(*gOutput);
    gOutput->session = gSession;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnsureLink();
    KLineAssembler lines;
    lines.Feed(reinterpret_cast<const char*>(data), size, [](std::string_view line) {
        gSession->HandleLine(line);
        EndLinkIfAsked();
    });
    // Startup commands are paced by ticks; here they come at once.
    while (std::exchange(gOutput->tickDue, false))
        gSession->Tick();
    ResetSession();
    return 0;
}
