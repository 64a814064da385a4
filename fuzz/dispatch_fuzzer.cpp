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
// whatever they are; the rest of the line is the session's. The channels are those of the
// output's windows, which the session opens and closes through it.
std::string_view WithoutEchoedName(std::string_view line, const KIRCSession& session,
                                   const std::vector<std::string>& windows, std::string& room) {
    const size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return line;
    const std::string_view rest = line.substr(space + 1);
    for (const std::string& name : windows) {
        const KChannelWindow* window = session.ChannelWindow(name);
        if (window == nullptr || window->wire.empty() || !rest.starts_with(window->wire))
            continue;
        const size_t after = space + 1 + window->wire.size();
        // The name ends where a list of names goes on, as it does at a space.
        if (after == line.size() || line[after] == ' ' || line[after] == ',') {
            room.assign(line.substr(0, space + 1)).append(line.substr(after));
            return room;
        }
    }
    return line;
}

// The connection's part, kept to what the properties need: the link's state, the channels with
// a window, the tick asked for. Display lines and sent lines are checked as they come.
class CheckingOutput : public KSessionOutput {
public:
    bool SendLine(std::string wire) override {
        CheckWireLine(wire);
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
    void ScheduleTick(bigtime_t delay) override {
        tickDue = delay < 10000000;
        tickDelay = delay;
    }

    bool linked = false;
    bool linkEnded = false;
    bool tickDue = false;
    bigtime_t tickDelay = 0;
    std::vector<std::string> windows;
    const KIRCSession* session = nullptr;

private:
    void CheckWireLine(std::string_view wire) {
        const size_t end = wire.find("\r\n");
        fuzz::Require(end != std::string_view::npos && end + 2 == wire.size(),
                      "every line sent ends in CR LF, and only there");
        fuzz::Require(wire.substr(0, end).find_first_of(std::string_view("\r\n\0", 3)) ==
                          std::string_view::npos,
                      "no line sent holds CR, LF or NUL");
        fuzz::Require(wire.size() <= kLongestLine, "no line sent is longer than 512 bytes");
        const std::string_view line =
            WithoutEchoedName(wire.substr(0, end), *session, windows, withoutName_);
        if (session->OutgoingEncoding().ServerUTF8Only())
            return CheckUTF8Line(line);
        fuzz::Require(std::none_of(line.begin(), line.end(), [](char c) { return c & 0x80; }),
                      "a line sent is 7-bit JIS");
        const size_t twoByte = line.rfind("\x1b$");
        fuzz::Require(twoByte == std::string_view::npos ||
                          line.find("\x1b(", twoByte) != std::string_view::npos,
                      "a line sent is back in ASCII at its end");
    }

    std::string withoutName_;
};

// The session's clock: it stands still while lines are handled and moves on to each tick asked
// for, so that an input runs the same way whenever it is run.
bigtime_t gNow = 0;
bigtime_t FuzzClock() {
    return gNow;
}
constexpr bigtime_t kStartOfInput = 1000000000000;

// What the connection does once the line at hand asked for the link to end.
void EndLinkIfAsked(KIRCSession& session, CheckingOutput& output) {
    if (!std::exchange(output.linkEnded, false) || !output.linked)
        return;
    session.SendQuit();
    output.linked = false;
    session.LinkClosed();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The settings read no one's files: an empty folder, and the nickname of the checks.
    ProcessSettingsFolder();
    KSettings settings = *KSettingsStore::Current();
    settings.nickName = kOwnNick;
    KSettingsStore::Install(std::move(settings));
    return 0;
}

// Each input has a session and a link of its own, made and gone within it: what an input does
// depends on its bytes alone, and whatever it allocated is freed before it ends, so that
// libFuzzer never runs it again to look for a leak.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gNow = kStartOfInput;
    CheckingOutput output;
    KIRCSession session(output, FuzzClock);
    output.session = &session;
    KLineAssembler lines;
    lines.Feed(reinterpret_cast<const char*>(data), size, [&](std::string_view line) {
        // A new link whenever the last one was closed (an ERROR ends it), as the connection
        // makes one: the rest of the input is what the next link's server sends.
        if (!output.linked) {
            output.linked = true;
            session.LinkOpened();
        }
        session.HandleLine(line);
        EndLinkIfAsked(session, output);
    });
    // Startup commands are paced by ticks; here they come at once.
    while (std::exchange(output.tickDue, false)) {
        gNow += output.tickDelay;
        session.Tick();
    }
    return 0;
}
