/*
 * Runs a KIRCSession against a Recorder that takes the connection's place, on a clock that the
 * test moves. Input enters through Feed, Type and Advance; the session answers by calling the
 * Recorder, and Feed, Advance and Wire hand over what has been collected and leave it empty. When
 * the session asks for the link to end, the Recorder only notes it; the loops in Feed and RunTicks
 * act on the note through Disconnect once the session's call has returned. The clock is shared by
 * all scenarios of the process and is not reset between them.
 */
#include "tests/support/EngineScenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "config/FormatTable.h"
#include "config/KSettingsStore.h"
#include "protocol/KIRCSession.h"
#include "protocol/KIRCUser.h"
#include "protocol/KSessionOutput.h"
#include "tests/support/SettingsFolder.h"
#include "tests/support/TestSettings.h"

namespace {

// The tests read no configuration of the user's: the settings folder is an empty one of their
// own, set before the settings are first read.
const bool kSettingsIsolated = [] {
    ProcessSettingsFolder();
    return true;
}();

// The same settings for every scenario, with the built-in templates.
KSettings ScenarioSettings() {
    KSettings settings;
    settings.server = "127.0.0.1";
    settings.userName = "user";
    settings.realName = "Real Name";
    settings.nickName = EngineScenario::kOwnNick;
    settings.quitMessage = "bye";
    settings.partMessage = "See you";
    settings.awayMessage = "Away from the keyboard";
    return settings;
}

// The scenario's clock: it moves only when a test lets time pass.
bigtime_t gNow = 1000000000;
bigtime_t ScenarioClock() {
    return gNow;
}

} // namespace

// Records what the session asks for, keeping windows in slots as the connection does: a new
// window takes the first free slot, and the private window is slot 0.
class EngineScenario::Recorder : public KSessionOutput {
public:
    bool SendLine(std::string wire) override {
        if (!linked)
            return false;
        if (wire.ends_with("\r\n"))
            wire.resize(wire.size() - 2);
        sent.push_back(std::move(wire));
        return true;
    }
    void Show(KDisplayTarget target, std::string_view code, std::string text) override {
        // The private window has a fixed key here, whatever the nickname, so a nickname change
        // does not spread its lines over two keys. The nickname itself is kept in slots[0].
        std::string name = target.kind == KDisplayTarget::Kind::kPrivate
                               ? std::string(kPrivate)
                               : std::string(target.channel);
        shown[name].push_back({std::string(code), std::move(text)});
    }
    bool OpenChannel(std::string_view channel) override {
        // An empty string marks a free slot. With "me", "", "#b" open, "#c" takes slot 1; with no
        // slot free it goes to the end.
        auto free = std::find(slots.begin() + 1, slots.end(), std::string());
        if (free == slots.end())
            slots.emplace_back(channel);
        else
            *free = channel;
        return true;
    }
    // A slot in the middle is cleared, not erased, so that later windows keep their positions;
    // free slots at the end are dropped. From "me", "#a", "#b", closing "#a" leaves "me", "",
    // "#b", and closing "#b" then leaves just "me".
    void CloseChannel(std::string_view channel) override {
        auto found = std::find(slots.begin() + 1, slots.end(), channel);
        if (found != slots.end())
            found->clear();
        while (slots.size() > 1 && slots.back().empty())
            slots.pop_back();
    }
    void NicknameChanged(std::string_view nick) override { slots[0] = nick; }
    void Registered() override {}
    void EndLink(KLinkEnd why) override {
        linkEnded = true;
        // Kept until the next Register, so that LinkEnd can still give the reason after linkEnded
        // has been cleared.
        endReason = why;
    }
    // One tick is pending at a time: a second request replaces the time of the first.
    void ScheduleTick(bigtime_t delay) override {
        tickDue = true;
        tickAt = gNow + delay;
    }
    // Member lists, kept as a window keeps them, with a log of what came.
    void MembersReplaced(std::string_view channel, std::vector<KMember> list) override {
        memberLog.push_back(std::string(channel) + " names " + std::to_string(list.size()));
        auto& kept = members[std::string(channel)];
        kept.clear();
        // The map copies member.nick as its key before the assignment moves the member, since
        // std::move by itself is just a cast.
        for (KMember& member : list)
            kept[member.nick] = std::move(member);
    }
    void MemberChanged(std::string_view channel, const KMemberChange& change) override {
        auto& kept = members[std::string(channel)];
        const std::string& nick = change.member.nick;
        std::string entry = std::string(channel) + " ";
        switch (change.kind) {
        case KMemberChange::Kind::kJoin:
            entry += "join " + change.member.status + nick;
            kept[nick] = change.member;
            break;
        case KMemberChange::Kind::kStatus:
            entry += "status " + change.member.status + nick;
            kept[nick] = change.member;
            break;
        case KMemberChange::Kind::kLeave:
            entry += "leave " + nick;
            kept.erase(nick);
            break;
        case KMemberChange::Kind::kRename: {
            entry += "rename " + nick + " " + change.newNick;
            // Taking the node out allows its key to change, which a map forbids for an element it
            // holds. For an unknown nickname the node is empty and the rename is only logged.
            auto node = kept.extract(nick);
            if (!node.empty()) {
                node.mapped().nick = change.newNick;
                node.key() = change.newNick;
                // Overwrites an entry already kept under the new name; a plain insert would keep
                // the old entry and lose the renamed member.
                kept.insert_or_assign(change.newNick, std::move(node.mapped()));
            }
            break;
        }
        case KMemberChange::Kind::kSpoke:
            entry += "spoke " + nick;
            break;
        }
        memberLog.push_back(std::move(entry));
    }
    // Highlights: which window's line called for the user, and why.
    void ShowForAttention(KDisplayTarget target, std::string_view code, std::string text,
                          KAttention why) override {
        attention.emplace_back(target.kind == KDisplayTarget::Kind::kPrivate
                                   ? std::string(kPrivate)
                                   : std::string(target.channel),
                               why);
        // The line is also recorded as an ordinary one, so a highlighted line appears both in the
        // shown lines and in attention.
        Show(target, code, std::move(text));
    }
    std::vector<std::pair<std::string, KAttention>> attention;

    // Set by the scenario, not by the session. While it is false, SendLine refuses and records
    // nothing.
    bool linked = true;
    bool linkEnded = false;
    std::optional<KLinkEnd> endReason;
    bool tickDue = false;
    // A time on the scale of gNow, not a delay; it has a meaning only while tickDue is set.
    bigtime_t tickAt = 0;
    std::vector<std::string> sent;
    Windows shown;
    std::vector<std::string> slots{kOwnNick};
    std::map<std::string, std::map<std::string, KMember>> members;
    std::vector<std::string> memberLog;
};

std::ostream& operator<<(std::ostream& out, const Shown& line) {
    return out << "{" << line.code << ", '" << line.text << "'}";
}

std::ostream& operator<<(std::ostream& out, const Windows& windows) {
    out << "{";
    for (const auto& [window, lines] : windows) {
        out << "\n  " << window << ":";
        for (const Shown& line : lines)
            out << " " << line;
    }
    return out << "\n}";
}

// A user in two channels prints as "ann [#a #b]", one in none as "ann []".
std::ostream& operator<<(std::ostream& out, const UserRecord& user) {
    out << user.nick << " [";
    for (size_t i = 0; i < user.channels.size(); ++i)
        out << (i ? " " : "") << user.channels[i];
    return out << "]";
}

EngineScenario::EngineScenario(Cap cap, const std::function<void(KSettings&)>& settings)
    : recorder_(std::make_unique<Recorder>()) {
    (void)kSettingsIsolated;
    KSettings scenario = ScenarioSettings();
    if (settings)
        settings(scenario);
    // Installed before the session is built and registers, so that settings read from then on are
    // this scenario's and not those an earlier one left.
    KSettingsStore::Install(std::move(scenario));
    session_ = std::make_unique<KIRCSession>(*recorder_, ScenarioClock);
    Register(cap);
}

// Moves the lines sent at link-up into registration_ and drops what was shown, so the first Wire
// and Feed afterwards hold nothing of the registration. With kUnanswered, the session is left
// waiting for the test to feed the CAP reply.
void EngineScenario::Register(Cap cap) {
    recorder_->endReason.reset();
    session_->LinkOpened();
    if (cap == Cap::kAnswered)
        session_->HandleLine(":irc.test CAP * LS :");
    registration_ = std::exchange(recorder_->sent, {});
    recorder_->shown.clear();
}

void EngineScenario::LoseLink() {
    // Cleared before the session is told, so that anything it tries to send while closing is
    // refused, as on a dead link.
    recorder_->linked = false;
    session_->LinkClosed();
}

void EngineScenario::Relink(Cap cap) {
    recorder_->linked = true;
    Register(cap);
}

std::optional<KLinkEnd> EngineScenario::LinkEnd() const {
    return recorder_->endReason;
}

std::optional<bigtime_t> EngineScenario::NextTick() const {
    if (!recorder_->tickDue)
        return std::nullopt;
    return recorder_->tickAt - gNow;
}

void EngineScenario::RunTicks(bigtime_t until) {
    while (recorder_->tickDue && recorder_->tickAt <= until) {
        // Cleared before Tick, which may ask for the next tick; clearing it afterwards would lose
        // that request.
        recorder_->tickDue = false;
        // The clock stops at each tick's own time, so a delay asked for there counts from it.
        // Advancing by 100 with a tick every 30 runs ticks at 30, 60 and 90, and Advance then sets
        // the clock to 100. The max keeps it from going back.
        gNow = std::max(gNow, recorder_->tickAt);
        session_->Tick();
        if (std::exchange(recorder_->linkEnded, false))
            Disconnect();
    }
}

Windows EngineScenario::Advance(bigtime_t time) {
    const bigtime_t until = gNow + time;
    RunTicks(until);
    gNow = until;
    return std::exchange(recorder_->shown, {});
}

// Defined here because the unique_ptr members need Recorder and KIRCSession complete. Members are
// destroyed in reverse order, so the session goes before the recorder it was given.
EngineScenario::~EngineScenario() = default;

Windows EngineScenario::Feed(const std::vector<std::string>& lines) {
    // The exchange empties the queue, so a typed line is handled once, even when this Feed has no
    // server lines.
    for (const auto& [target, text] : std::exchange(typed_, {}))
        session_->HandleTyped(text, target);
    for (const std::string& line : lines) {
        session_->HandleLine(line);
        // As the connection does when the session asks for the link to end.
        if (std::exchange(recorder_->linkEnded, false))
            Disconnect();
    }
    // The pacing's ticks, taken to come when asked for, without the clock moving.
    while (recorder_->tickDue && session_->PacingPending()) {
        recorder_->tickDue = false;
        session_->Tick();
        if (std::exchange(recorder_->linkEnded, false))
            Disconnect();
    }
    return std::exchange(recorder_->shown, {});
}

void EngineScenario::Disconnect() {
    if (!recorder_->linked)
        return;
    // QUIT has to go out while linked is still true, since SendLine refuses it afterwards.
    session_->SendQuit();
    recorder_->linked = false;
    session_->LinkClosed();
}

void EngineScenario::Type(const std::string& target, const std::string& text) {
    // The typed text travels in a string field of the window's 'send', which ends at a zero
    // byte.
    typed_.emplace_back(target, text.substr(0, text.find('\0')));
}

std::vector<std::string> EngineScenario::Wire() {
    return std::exchange(recorder_->sent, {});
}

void EngineScenario::ChangeSettings(const std::function<void(KSettings&)>& change) {
    ::ChangeSettings(change);
}

void EngineScenario::SetTemplate(const std::string& key, const std::string& text) {
    std::optional<TemplateId> id = TemplateForKey(key);
    // ASSERT_TRUE returns from this function only: an unknown key marks the test as failed and
    // leaves the settings unchanged, but the caller carries on.
    ASSERT_TRUE(id.has_value()) << "no template " << key;
    ChangeSettings([&](KSettings& settings) { settings.SetTemplate(*id, text); });
}

EngineState EngineScenario::State() const {
    EngineState state;
    state.nickname = session_->Nickname();
    state.away = session_->Away();
    state.connected = session_->Linked();
    const KUserList& users = session_->Users();
    for (size_t i = 0; i < users.Count(); ++i) {
        const KIRCUser* user = users.At(i);
        state.users.push_back({user->nick, {user->channels.begin(), user->channels.end()}});
    }
    // Free slots are skipped, so an index in state.windows need not be a slot number: "me", "",
    // "#b" is reported as "me", "#b".
    for (const std::string& target : recorder_->slots) {
        if (!target.empty())
            state.windows.push_back(target);
    }
    return state;
}

std::map<std::string, std::vector<std::string>> EngineScenario::Members() const {
    std::map<std::string, std::vector<std::string>> lists;
    for (const auto& [channel, kept] : recorder_->members) {
        std::vector<const KMember*> sorted;
        for (const auto& [nick, member] : kept)
            sorted.push_back(&member);
        std::sort(sorted.begin(), sorted.end(), [](const KMember* a, const KMember* b) {
            return a->rank != b->rank ? a->rank < b->rank : a->nick < b->nick;
        });
        // Created even when no member is left, so a channel that everybody has left appears with
        // an empty list.
        std::vector<std::string>& list = lists[channel];
        for (const KMember* member : sorted)
            list.push_back(member->status + member->nick);
    }
    return lists;
}

std::vector<std::string> EngineScenario::MemberLog() {
    return std::exchange(recorder_->memberLog, {});
}

std::vector<std::pair<std::string, KAttention>> EngineScenario::TakeAttention() {
    return std::exchange(recorder_->attention, {});
}
