// What the client sends stays within what a server takes: a line of at most 512 bytes with its
// CR LF, nothing inside it that would end it early, and a message short enough that the server
// can relay it whole with the sender's prefix in front.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <unistd.h>

#include "config/KSettings.h"
#include "encoding/JISConversion.h"
#include "encoding/OutgoingLine.h"
#include "tests/support/EngineCase.h"
#include "tests/support/WireLines.h"

namespace {

// The scenario's user is "me" with user name "user"; until the server shows the user's own
// prefix, the longest host name is assumed.
const std::string kAssumedPrefix = ":me!~user@" + std::string(63, 'h') + " ";
constexpr const char* kHead = "PRIVMSG #c :";

// Text as it reads after the trip to the server and back.
std::string Trip(const std::string& text) {
    return ConvertFromJIS(ConvertToJIS(text));
}

// The message part of each echo ">me< text" the window showed.
std::vector<std::string> Echoed(const std::vector<Shown>& shown) {
    std::vector<std::string> texts;
    for (const Shown& line : shown) {
        if (line.code == "PRIVMSG" && line.text.starts_with(">me< "))
            texts.push_back(line.text.substr(5, line.text.size() - 6));
    }
    return texts;
}

std::string Joined(const std::vector<std::string>& pieces) {
    std::string whole;
    for (const std::string& piece : pieces)
        whole += piece;
    return whole;
}

struct SplitCase {
    const char* description;
    std::string unit; // typed `count` times over
    size_t count;
};

// Checks the pieces of one long message against the limit that the relayed form leaves.
void ExpectSplitWhole(EngineScenario& scenario, const SplitCase& c, const std::string& window,
                      size_t prefixLength) {
    SCOPED_TRACE(c.description);
    const std::string typed = Repeat(c.unit, c.count);
    scenario.Type("#c", typed);
    const Windows shown = scenario.Feed({});
    const std::vector<std::string> wire = scenario.Wire();

    ASSERT_GT(wire.size(), 1u);
    EXPECT_EQ(WireFault(wire), "");
    std::string received;
    const size_t limit = kWireLimit - prefixLength - 2;
    for (size_t i = 0; i < wire.size(); ++i) {
        EXPECT_TRUE(wire[i].starts_with(kHead)) << wire[i].substr(0, 40);
        EXPECT_LE(wire[i].size(), limit) << "piece " << i;
        // Each piece but the last uses the room there is, short of one character and its
        // escape sequences.
        if (i + 1 < wire.size()) {
            EXPECT_GT(wire[i].size() + 8, limit) << "piece " << i;
        }
        received += TextAfter(wire[i], kHead);
    }
    EXPECT_EQ(received, Repeat(Trip(c.unit), c.count)) << "the text arrives whole and in order";

    // Every piece is echoed as it went out, cut between whole characters: as typed, but for
    // what JIS has no place for, which shows as 〓.
    ASSERT_TRUE(shown.contains(window));
    const std::vector<std::string> echoed = Echoed(shown.at(window));
    EXPECT_EQ(echoed.size(), wire.size());
    EXPECT_EQ(Joined(echoed), AsSent(typed, WireEncoding::kJIS).shown);
    for (const std::string& piece : echoed) {
        EXPECT_NE(piece[0] & 0xC0, 0x80) << "a piece starts with a whole character";
        EXPECT_FALSE(piece.starts_with("ﾞ")) << "a sound mark stays with its kana";
    }
}

const SplitCase kLongMessages[] = {
    {"2000 letters", "a", 2000},
    {"2000 kanji", "日", 2000},
    {"kanji and letters by turns, escapes between them", "日本a", 700},
    {"half-width kana with a sound mark stay one full-width character", "ｶﾞ", 700},
    {"emoji, which JIS has no place for", "😀", 600},
    {"circled digits, a variant kanji and half-width kana", "①髙ｱ", 500},
};

} // namespace

TEST(OutgoingLength, ALongTypedMessageGoesOutInPiecesThatTheServerRelaysWhole) {
    // No prefix of the user's seen yet: the longest host is assumed.
    for (const SplitCase& c : kLongMessages) {
        EngineScenario scenario;
        ExpectSplitWhole(scenario, c, EngineScenario::kPrivate, kAssumedPrefix.size());
    }
}

TEST(OutgoingLength, ThePiecesAreSizedByTheUsersPrefixAsTheServerLastShowedIt) {
    EngineScenario scenario;
    scenario.Feed({":me!u@h JOIN #c"});
    scenario.Wire();
    ExpectSplitWhole(scenario, kLongMessages[1], "#c", std::string(":me!u@h ").size());
    // A nickname change shows the prefix too; the new nickname then counts.
    scenario.Feed({":me!longeruser@some.host.example NICK :me_again"});
    scenario.Wire();
    SCOPED_TRACE("after NICK");
    scenario.Type("#c", Repeat("a", 1000));
    scenario.Feed({});
    const std::vector<std::string> wire = scenario.Wire();
    ASSERT_EQ(wire.size(), 3u);
    EXPECT_EQ(wire[0].size(),
              kWireLimit - 2 - std::string(":me_again!longeruser@some.host.example ").size());
}

TEST(OutgoingLength, ACtcpAnswerCarriesTheReflectedTextCutAtAWholeCharacter) {
    struct Case {
        const char* description;
        std::string body;
        // What the answer has around the text it reflects.
        std::string before;
        std::string after;
    } cases[] = {
        {"a ping of 300 kanji", "PING " + Repeat("日", 300), "", ""},
        {"a ping of 600 digits", "PING " + Repeat("1", 600), "", ""},
        {"an unknown query of 400 kana", "X" + Repeat("カ", 400), "ERRMSG ", " :unknown query"},
    };
    const std::string head = "NOTICE ann :";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EngineScenario scenario;
        const std::string query = ":ann!a@h PRIVMSG me :" + Ctcp(c.body);
        // The query is shown by its name.
        EXPECT_EQ(scenario.Feed({ConvertToJIS(query)}),
                  (Windows{{"Private",
                            {{"PRIVMSG", "*** ann asked for your " +
                                             c.body.substr(0, c.body.find(' ')) + "\n"}}}}));
        const std::vector<std::string> wire = scenario.Wire();
        ASSERT_EQ(wire.size(), 1u);
        EXPECT_EQ(WireFault(wire), "");
        const size_t relayed = wire[0].size() + kAssumedPrefix.size() + 2;
        EXPECT_LE(relayed, kWireLimit);
        EXPECT_GT(relayed + 8, kWireLimit) << "the room there is is used";

        const std::string answer = TextAfter(wire[0], head);
        const std::string open = "\x01" + c.before;
        const std::string close = c.after + "\x01";
        ASSERT_TRUE(answer.starts_with(open) && answer.ends_with(close)) << answer.substr(0, 40);
        const std::string reflected =
            answer.substr(open.size(), answer.size() - open.size() - close.size());
        EXPECT_FALSE(reflected.empty());
        EXPECT_TRUE(c.body.starts_with(reflected)) << "a start of the body, in whole characters";
    }
}

TEST(OutgoingLength, AnyOtherLineIsCutAtAWholeCharacterAsALastGuard) {
    struct Case {
        const char* description;
        std::string typed;  // in a window, or
        std::string server; // from the server
        std::string whole;  // the line that would have gone out uncut
    } cases[] = {
        {"a raw command of 600 kanji", "/PRIVMSG ann :" + Repeat("日", 600), "",
         "PRIVMSG ann :" + Repeat("日", 600)},
        {"a raw command of 700 letters", "/PRIVMSG ann :" + Repeat("a", 700), "",
         "PRIVMSG ann :" + Repeat("a", 700)},
        {"the answer to a ping of 600 bytes", "", "PING :" + Repeat("t", 600),
         "PONG :" + Repeat("t", 600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EngineScenario scenario;
        if (!c.typed.empty())
            scenario.Type("me", c.typed);
        scenario.Feed(c.server.empty() ? Lines{} : Lines{c.server});
        const std::vector<std::string> wire = scenario.Wire();
        ASSERT_EQ(wire.size(), 1u);
        EXPECT_EQ(WireFault(wire), "");
        EXPECT_GT(wire[0].size() + 2 + 8, kWireLimit) << "cut at the limit, not before";
        const std::string sent = ConvertFromJIS(wire[0]);
        EXPECT_TRUE(c.whole.starts_with(sent)) << sent.substr(0, 40);
    }
}

TEST(OutgoingLineBreaks, NoLineSentHoldsACrLfOrZeroByteBeforeItsEnd) {
    struct Case {
        const char* description;
        std::string typed;
        Lines wire;
        size_t echoes;
    } cases[] = {
        {"each pasted line is a message of its own",
         "one\ntwo",
         {"PRIVMSG #c :one", "PRIVMSG #c :two"},
         2},
        {"CR LF and a trailing break", "one\r\ntwo\r\n", {"PRIVMSG #c :one", "PRIVMSG #c :two"}, 2},
        {"a lone CR", "one\rtwo", {"PRIVMSG #c :one", "PRIVMSG #c :two"}, 2},
        // The typed text travels in a string field of the 'send' message, which ends there.
        {"a zero byte ends the typed text", std::string("one\0two", 7), {"PRIVMSG #c :one"}, 1},
        {"nothing but line breaks sends nothing", "\r\n\n", {}, 0},
        {"a command ends at its first line break", "/JOIN #a\r\nQUIT :bye", {"JOIN #a"}, 0},
        {"a command's trailing CR is dropped", "/JOIN #a\r", {"JOIN #a"}, 0},
        {"a command's zero byte ends it", std::string("/JOIN #a\0QUIT", 13), {"JOIN #a"}, 0},
        {"a slash before a line break sends nothing", "/\nQUIT", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EngineScenario scenario;
        scenario.Type("#c", c.typed);
        const Windows shown = scenario.Feed({});
        EXPECT_EQ(scenario.Wire(), c.wire);
        const auto echoes = shown.find(EngineScenario::kPrivate);
        EXPECT_EQ(echoes == shown.end() ? 0 : echoes->second.size(), c.echoes);
    }
}

TEST(OutgoingLineBreaks, AStartupLineKeepsItsTrailingCrAndEndsAtAnyOtherBreak) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("orvellan-startup-" + std::to_string(::getpid())))
                                 .string();
    std::ofstream(path, std::ios::binary) << "JOIN #s\rQUIT :injected\nJOIN #t\r\n";
    EngineScenario scenario;
    EngineScenario::ChangeSettings([&](KSettings& settings) { settings.startupFile = path; });
    scenario.Feed({":srv 376 me :End of MOTD"});
    std::filesystem::remove(path);
    EXPECT_EQ(scenario.Wire(), (Lines{"JOIN #s", "JOIN #t\r"}));
}

TEST(CtcpFlood, EveryQueryOfABurstIsShownButOnlyThreeAreAnswered) {
    EngineScenario scenario;
    Lines queries;
    Windows shown;
    for (int i = 0; i < 10; i++) {
        const std::string body =
            i == 0 ? "ERRMSG not answered, takes nothing" : "PING " + std::to_string(i);
        queries.push_back(":ann!a@h PRIVMSG me :" + Ctcp(body));
        shown["Private"].push_back(
            {"PRIVMSG", "*** ann asked for your " + body.substr(0, body.find(' ')) + "\n"});
    }
    EXPECT_EQ(scenario.Feed(queries), shown);
    EXPECT_EQ(scenario.Wire(),
              (Lines{"NOTICE ann :" + Ctcp("PING 1"), "NOTICE ann :" + Ctcp("PING 2"),
                     "NOTICE ann :" + Ctcp("PING 3")}));
}
