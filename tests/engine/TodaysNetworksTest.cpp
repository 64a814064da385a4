// What a Japanese user meets on today's networks: UTF-8 beside JIS, actions, and the few
// commands the program handles itself.
#include <gtest/gtest.h>

#include <functional>

#include "config/KSettings.h"
#include "encoding/JISConversion.h"
#include "protocol/KIRCSession.h"
#include "tests/support/EngineCase.h"
#include "tests/support/KeptLinesOutput.h"
#include "tests/support/ValidUTF8.h"

namespace {

const std::string kJoined = ":me!u@h JOIN #j";

} // namespace

TEST(TodaysNetworks, ReceivedLinesShowInTheirOwnEncoding) {
    RunCases({
        {"a UTF-8 line",
         {kJoined},
         {":ann!a@h PRIVMSG #j :こんにちは"},
         {{"#j", {{"PRIVMSG", "<ann> こんにちは\n"}}}},
         {}},
        {"a JIS line and a UTF-8 line in the same channel",
         {kJoined},
         {":kei!k@h PRIVMSG #j :\x1b$B$3$s$K$A$O\x1b(B", ":ann!a@h PRIVMSG #j :漢字です"},
         {{"#j", {{"PRIVMSG", "<kei> こんにちは\n"}, {"PRIVMSG", "<ann> 漢字です\n"}}}},
         {}},
        {"an EUC line",
         {kJoined},
         {":old!o@h PRIVMSG #j :\xB4\xC1\xBB\xFA"},
         {{"#j", {{"PRIVMSG", "<old> 漢字\n"}}}},
         {}},
    });
}

TEST(TodaysNetworks, AnActionShowsAsTalkAndIsNeverAnswered) {
    RunCases({
        {"in its channel",
         {kJoined},
         {":ann!a@h PRIVMSG #j :" + Ctcp("ACTION waves")},
         {{"#j", {{"PRIVMSG", "* ann waves\n"}}}},
         {}},
        {"a private one",
         {},
         {":ann!a@h PRIVMSG me :" + Ctcp("ACTION 手を振る")},
         {{"Private", {{"PRIVMSG", "* ann 手を振る\n"}}}},
         {}},
        {"without its closing delimiter",
         {kJoined},
         {":ann!a@h PRIVMSG #j :\x01"
          "ACTION waves"},
         {{"#j", {{"PRIVMSG", "* ann waves\n"}}}},
         {}},
        {"without a text",
         {kJoined},
         {":ann!a@h PRIVMSG #j :" + Ctcp("ACTION")},
         {{"#j", {{"PRIVMSG", "* ann \n"}}}},
         {}},
        {"a query that only starts like one is still a query",
         {kJoined},
         {":ann!a@h PRIVMSG #j :" + Ctcp("ACTIONS")},
         {{"Private", {{"PRIVMSG", "*** ann asked for your ACTIONS\n"}}}},
         {"NOTICE ann :" + Ctcp("ERRMSG ACTIONS :unknown query")}},
        {"through the template",
         {kJoined},
         {":ann!a@h PRIVMSG #j :" + Ctcp("ACTION waves")},
         {{"#j", {{"PRIVMSG", "<<ann waves>>\n"}}}},
         {},
         {},
         {{"ACTION", "<<%NICK %MESSAGE>>"}}},
    });
}

namespace {

// What a typed line sends and shows in the window of #j, with the settings changed and the
// server lines given before it.
struct TypedCase {
    const char* what;
    std::string typed;
    Lines wire;
    Windows shown;
    std::function<void(KSettings&)> settings = nullptr;
    Lines before = {};
};

void RunTyped(const std::vector<TypedCase>& cases) {
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.what);
        EngineScenario scenario;
        if (c.settings)
            EngineScenario::ChangeSettings(c.settings);
        scenario.Feed(c.before);
        scenario.Feed({kJoined});
        scenario.Wire();
        scenario.Type("#j", c.typed);
        EXPECT_EQ(scenario.Feed({}), c.shown);
        EXPECT_EQ(scenario.Wire(), c.wire);
    }
}

} // namespace

TEST(TodaysNetworks, TheCommandsTheProgramHandlesItself) {
    const std::string usage = "ORVELLAN";
    RunTyped({
        {"/me sends an action and echoes it",
         "/me waves",
         {"PRIVMSG #j :" + Ctcp("ACTION waves")},
         {{"#j", {{"PRIVMSG", "* me waves\n"}}}}},
        {"/ME in capitals",
         "/ME 手を振る",
         {"PRIVMSG #j :" + Ctcp("ACTION \x1b$B<j$r?6$k\x1b(B")},
         {{"#j", {{"PRIVMSG", "* me 手を振る\n"}}}}},
        {"/me alone sends nothing and says how",
         "/me",
         {},
         {{"#j", {{usage, "Orvellan: /me needs a text: /me waves\n"}}}}},
        {"/me with spaces alone",
         "/me   ",
         {},
         {{"#j", {{usage, "Orvellan: /me needs a text: /me waves\n"}}}}},
        {"/msg sends to the nickname and echoes in the private window",
         "/msg ann hello there",
         {"PRIVMSG ann :hello there"},
         {{"Private", {{"PRIVMSG", ">me< hello there\n"}}}}},
        {"/msg without a text",
         "/msg ann",
         {},
         {{"#j", {{usage, "Orvellan: /msg needs a nickname and a text: /msg ann hello\n"}}}}},
        {"/msg alone",
         "/msg",
         {},
         {{"#j", {{usage, "Orvellan: /msg needs a nickname and a text: /msg ann hello\n"}}}}},
        {"/notice",
         "/notice ann ping",
         {"NOTICE ann :ping"},
         {{"Private", {{"PRIVMSG", ">me< ping\n"}}}}},
        {"/notice without a text",
         "/notice ann",
         {},
         {{"#j", {{usage, "Orvellan: /notice needs a nickname and a text: /notice ann hello\n"}}}}},
        {"// sends a message that starts with a slash",
         "//usr/bin is full",
         {"PRIVMSG #j :/usr/bin is full"},
         {{"#j", {{"PRIVMSG", ">me< /usr/bin is full\n"}}}}},
        {"every other command goes raw", "/JOIN #k", {"JOIN #k"}, {}},
        {"a command that starts like one of them goes raw", "/message x", {"message x"}, {}},
    });
}

namespace {

void UTF8(KSettings& s) {
    s.encoding = "UTF-8";
}
const std::string kUTF8Only = ":irc.example.net 005 me CHANTYPES=# UTF8ONLY :are supported";
const std::string kKanjiIn = "\x1b$B", kKanjiOut = "\x1b(B";

} // namespace

TEST(TodaysNetworks, TheEncodingOfWhatIsSent) {
    const Windows echo = {{"#j", {{"PRIVMSG", ">me< 日本語ｶﾅ\n"}}}};
    RunTyped({
        {"JIS by default",
         "日本語ｶﾅ",
         {"PRIVMSG #j :" + kKanjiIn + "F|K\\8l%+%J" + kKanjiOut},
         echo},
        {"UTF-8 when set, half-width kana as they are",
         "日本語ｶﾅ",
         {"PRIVMSG #j :日本語ｶﾅ"},
         echo,
         UTF8},
        {"the setting in any letter case",
         "日本語ｶﾅ",
         {"PRIVMSG #j :日本語ｶﾅ"},
         echo,
         [](KSettings& s) { s.encoding = "utf8"; }},
        {"UTF-8 on a server that announces UTF8ONLY",
         "日本語ｶﾅ",
         {"PRIVMSG #j :日本語ｶﾅ"},
         echo,
         nullptr,
         {kUTF8Only}},
        {"JIS when set, whatever the server says",
         "日本語ｶﾅ",
         {"PRIVMSG #j :" + kKanjiIn + "F|K\\8l%+%J" + kKanjiOut},
         echo,
         [](KSettings& s) { s.encoding = "JIS"; },
         {kUTF8Only}},
        {"a channel of a JIS network that talks UTF-8",
         "日本語ｶﾅ",
         {"PRIVMSG #j :日本語ｶﾅ"},
         echo,
         [](KSettings& s) { s.utf8Channels = "x, J"; }},
        {"a channel of a UTF-8 network that talks JIS",
         "日本語ｶﾅ",
         {"PRIVMSG #j :" + kKanjiIn + "F|K\\8l%+%J" + kKanjiOut},
         echo,
         [](KSettings& s) {
             s.encoding = "UTF-8";
             s.jisChannels = "#j";
         }},
        {"the channel list names other channels only",
         "日本語ｶﾅ",
         {"PRIVMSG #j :" + kKanjiIn + "F|K\\8l%+%J" + kKanjiOut},
         echo,
         [](KSettings& s) { s.utf8Channels = "jj &j"; }},
        {"a raw command to a UTF-8 channel",
         "/TOPIC #j :話題",
         {"TOPIC #j :話題"},
         {},
         [](KSettings& s) { s.utf8Channels = "j"; }},
        {"an action in UTF-8",
         "/me 手を振る",
         {"PRIVMSG #j :" + Ctcp("ACTION 手を振る")},
         {{"#j", {{"PRIVMSG", "* me 手を振る\n"}}}},
         UTF8},
    });
}

TEST(TodaysNetworks, LongUTF8LinesAreCutAtWholeCharactersWithinTheLimit) {
    EngineScenario scenario;
    EngineScenario::ChangeSettings(UTF8);
    scenario.Feed({":me!user@example.jp JOIN #j"});
    scenario.Wire();
    std::string typed;
    for (int i = 0; i < 700; ++i)
        typed += i % 7 == 6 ? "😀" : "あ";
    scenario.Type("#j", typed);
    scenario.Feed({});
    const Lines wire = scenario.Wire();
    ASSERT_GT(wire.size(), 1u);
    std::string joined;
    for (const std::string& line : wire) {
        // As the server relays it, with the prefix it showed for the user.
        EXPECT_LE(line.size() + std::string(":me!user@example.jp ").size() + 2, 512u);
        ASSERT_TRUE(line.starts_with("PRIVMSG #j :"));
        joined += line.substr(12);
    }
    EXPECT_EQ(joined, typed);
}

// A PING that reflects more than fits: the answer is cut at a whole character so that, as the
// server relays it in the encoding it goes out in, it stays within the limit with its closing
// delimiter, and it uses the room there is.
TEST(TodaysNetworks, ACtcpAnswerFitsTheWireInItsOwnEncoding) {
    struct Case {
        const char* name;
        std::function<void(KSettings&)> settings;
        std::vector<std::string> greeting;
        bool utf8;
    };
    const std::string body = "PING " + [] {
        std::string kana;
        for (int i = 0; i < 300; ++i)
            kana += i % 10 == 9 ? "漢" : "あ";
        return kana;
    }();
    const std::string relayPrefix = ":me!user@example.jp ";
    for (const Case& c : {Case{"JIS", nullptr, {}, false}, Case{"UTF-8 set", UTF8, {}, true},
                          Case{"UTF8ONLY server", nullptr, {kUTF8Only}, true}}) {
        SCOPED_TRACE(c.name);
        EngineScenario scenario;
        if (c.settings)
            EngineScenario::ChangeSettings(c.settings);
        scenario.Feed(c.greeting);
        scenario.Feed({":me!user@example.jp JOIN #j"});
        scenario.Wire();
        scenario.Feed({":ann!a@h PRIVMSG me :" + Ctcp(body)});
        const Lines wire = scenario.Wire();
        ASSERT_EQ(wire.size(), 1u);
        const std::string& answer = wire.front();
        const size_t relayed = relayPrefix.size() + answer.size() + 2;
        EXPECT_LE(relayed, 512u);
        // Less room left than one more character would take.
        EXPECT_GT(relayed, 512u - (c.utf8 ? 3 : 2));
        ASSERT_TRUE(answer.starts_with("NOTICE ann :\x01"));
        ASSERT_TRUE(answer.ends_with("\x01"));
        const std::string between = answer.substr(13, answer.size() - 14);
        const std::string reflected = c.utf8 ? between : ConvertFromJIS(between);
        EXPECT_TRUE(IsValidUTF8(reflected));
        EXPECT_TRUE(body.starts_with(reflected)) << reflected;
    }
}

TEST(TodaysNetworks, TheEchoShowsWhatWasSent) {
    EngineScenario scenario;
    scenario.Feed({kJoined, ":me!u@h JOIN #k"});
    scenario.Wire();
    const std::string lost = "Orvellan: 髙 😀 cannot be sent in JIS and went out as 〓\n";
    scenario.Type("#j", "髙橋さん😀髙");
    EXPECT_EQ(scenario.Feed({}),
              (Windows{{"#j", {{"PRIVMSG", ">me< 〓橋さん〓〓\n"}, {"ORVELLAN", lost}}}}));
    EXPECT_EQ(scenario.Wire(), Lines{"PRIVMSG #j :\x1b$B\".66$5$s\".\".\x1b(B"});
    // Once a window: the next loss there is only shown, another window is told as well.
    scenario.Type("#j", "①");
    scenario.Type("#k", "/me ①");
    EXPECT_EQ(
        scenario.Feed({}),
        (Windows{{"#j", {{"PRIVMSG", ">me< 〓\n"}}},
                 {"#k",
                  {{"PRIVMSG", "* me 〓\n"},
                   {"ORVELLAN", "Orvellan: ① cannot be sent in JIS and went out as 〓\n"}}}}));
    // UTF-8 carries them all; an ESC it does not.
    EngineScenario::ChangeSettings(UTF8);
    scenario.Type("#k", "髙橋😀\x1b");
    EXPECT_EQ(scenario.Feed({}), (Windows{{"#k", {{"PRIVMSG", ">me< 髙橋😀〓\n"}}}}));
    EXPECT_EQ(scenario.Wire().back(), "PRIVMSG #k :髙橋😀〓");
}

TEST(TodaysNetworks, SeveralLinesGoOutOneByOneAtTheServersPace) {
    EngineScenario scenario; // the settings
    KeptLinesOutput output;
    KIRCSession session(output);
    session.LinkOpened();
    output.sent.clear();
    // The registration's own timer.
    output.ticks.clear();
    Lines pasted;
    std::string text;
    for (int i = 1; i <= 8; ++i) {
        pasted.push_back("PRIVMSG #j :line " + std::to_string(i));
        text += "line " + std::to_string(i) + "\n";
    }
    session.HandleTyped(text, "#j");
    // A short line puts the user about 2.2 seconds ahead: four go at once, within ten.
    EXPECT_EQ(output.sent, Lines(pasted.begin(), pasted.begin() + 4));
    ASSERT_EQ(output.ticks.size(), 1u);
    for (size_t next = 4; next < pasted.size(); ++next) {
        EXPECT_GT(output.ticks.back(), 0);
        EXPECT_LE(output.ticks.back(), KIRCSession::kLinePenalty + 200000);
        session.Tick();
        EXPECT_EQ(output.sent.size(), next + 1);
    }
    EXPECT_EQ(output.sent, pasted);
    // One line typed alone goes out at once, as a person types; lines typed while others wait
    // take their turn behind them.
    session.HandleTyped("a", "#j");
    EXPECT_EQ(output.sent.back(), "PRIVMSG #j :a");
    session.HandleTyped("b\nc", "#j");
    session.HandleTyped("d", "#j");
    EXPECT_EQ(output.sent.size(), pasted.size() + 1);
    session.Tick();
    session.Tick();
    session.Tick();
    EXPECT_EQ(Lines(output.sent.end() - 3, output.sent.end()),
              (Lines{"PRIVMSG #j :b", "PRIVMSG #j :c", "PRIVMSG #j :d"}));
}

TEST(TodaysNetworks, AJoinOfANameTheServersCutSaysSoFirst) {
    const std::string fukuoka = "Orvellan: #福岡 holds a comma in JIS; most servers cut the name "
                                "there and join #福 instead, a channel that Orvellan cannot name "
                                "the same way. Sent as it is, for a server that keeps it whole.\n";
    RunTyped({
        {"a comma: 岡 is 2, in JIS",
         "/JOIN #福岡",
         {"JOIN #\x1b$BJ!2,\x1b(B"},
         {{"#j", {{"ORVELLAN", fukuoka}}}}},
        {"among other names, in any letter case",
         "/join #test,#福岡 key",
         {"join #test,#\x1b$BJ!2,\x1b(B key"},
         {{"#j", {{"ORVELLAN", fukuoka}}}}},
        {"a name that stays whole says nothing", "/JOIN #日本", {"JOIN #\x1b$BF|K\\\x1b(B"}, {}},
        {"in UTF-8 no byte of a kanji is a comma", "/JOIN #福岡", {"JOIN #福岡"}, {}, UTF8},
    });
}

// Servers compare channel names byte for byte: what goes to a channel goes with the bytes of the
// server's echo of our JOIN, however else the same name could be written.
TEST(TodaysNetworks, AChannelKeepsTheBytesOfItsJoinEcho) {
    struct Case {
        const char* what;
        std::function<void(KSettings&)> settings;
        std::string echo; // our JOIN as the server sent it back
        std::string title;
        std::vector<std::string> typed;
        Lines wire;
    };
    const std::string fukuokaOld = "#\x1b$@J!2,\x1b(J"; // 福岡, JIS C 6226 and JIS Roman
    const std::string hello = kKanjiIn + "$3$s$K$A$O" + kKanjiOut;
    const std::vector<Case> cases = {
        {"a JIS name in the older escapes",
         nullptr,
         ":me!u@h JOIN :" + fukuokaOld,
         "#福岡",
         {"こんにちは", "/TOPIC #福岡 :話題", "/me 手を振る"},
         {"PRIVMSG " + fukuokaOld + " :" + hello,
          "TOPIC " + fukuokaOld + " :" + kKanjiIn + "OCBj" + kKanjiOut,
          "PRIVMSG " + fukuokaOld + " :" + Ctcp("ACTION " + kKanjiIn + "<j$r?6$k" + kKanjiOut)}},
        {"a UTF-8 name on a JIS link",
         nullptr,
         ":me!u@h JOIN #日本",
         "#日本",
         {"こんにちは"},
         {"PRIVMSG #日本 :" + hello}},
        {"a JIS name on a UTF-8 link",
         UTF8,
         ":me!u@h JOIN #" + kKanjiIn + "F|K\\" + kKanjiOut + "\x07o",
         "#日本",
         {"こんにちは"},
         {"PRIVMSG #" + kKanjiIn + "F|K\\" + kKanjiOut + " :こんにちは"}},
        {"a name typed in another spelling goes as typed",
         nullptr,
         ":me!u@h JOIN #Japan",
         "#Japan",
         {"/PRIVMSG #JAPAN :hi", "hello", "/PART #japan"},
         {"PRIVMSG #JAPAN :hi", "PRIVMSG #Japan :hello", "PART #japan"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineScenario scenario;
        if (c.settings)
            EngineScenario::ChangeSettings(c.settings);
        scenario.Feed({c.echo});
        scenario.Wire();
        for (const std::string& line : c.typed)
            scenario.Type(c.title, line);
        scenario.Feed({});
        EXPECT_EQ(scenario.Wire(), c.wire);
    }
}

// Faults found while looking at channel names on a UTF-8 link, left for the session's owner:
// switched off until fixed (--gtest_also_run_disabled_tests shows them failing).

// A JIS name on a UTF-8 link: each piece of a long message is measured with the name in UTF-8,
// but goes out with the JIS bytes of the join echo, which are longer. As relayed, every piece
// is over the limit, and where even the line sent is over it, it goes out to the name in UTF-8:
// another channel.
TEST(TodaysNetworks, DISABLED_AJISNameOnAUTF8LinkKeepsLongMessagesWithinTheLimit) {
    const std::string name = "#" + kKanjiIn + "F|" + kKanjiOut + "a" + kKanjiIn + "K\\" +
                             kKanjiOut + "b" + kKanjiIn + "8l" + kKanjiOut; // #日a本b語
    for (const std::string prefix : {":me!user@example.jp ", ":me!u@h "}) {
        SCOPED_TRACE(prefix);
        EngineScenario scenario;
        EngineScenario::ChangeSettings(UTF8);
        scenario.Feed({prefix + "JOIN " + name});
        scenario.Wire();
        const std::string typed(3 * 400, 'x');
        scenario.Type("#日a本b語", typed);
        scenario.Feed({});
        const Lines wire = scenario.Wire();
        ASSERT_GT(wire.size(), 1u);
        std::string joined;
        for (const std::string& line : wire) {
            EXPECT_LE(prefix.size() + line.size() + 2, 512u);
            ASSERT_TRUE(line.starts_with("PRIVMSG " + name + " :")) << line;
            joined += line.substr(("PRIVMSG " + name + " :").size());
        }
        EXPECT_EQ(joined, typed);
    }
}

// A typed JOIN of several channels goes out in the encoding of the first one: a channel that
// the settings name as JIS goes out in UTF-8 when it is not first.
TEST(TodaysNetworks, DISABLED_EachChannelOfATypedJoinGoesInItsOwnEncoding) {
    RunTyped({
        {"the second of two channels",
         "/JOIN #a,#日本",
         {"JOIN #a,#" + kKanjiIn + "F|K\\" + kKanjiOut},
         {},
         [](KSettings& s) {
             s.encoding = "UTF-8";
             s.jisChannels = "日本";
         }},
    });
}
