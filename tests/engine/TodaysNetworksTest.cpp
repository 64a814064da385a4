// What a Japanese user meets on today's networks: UTF-8 beside JIS, actions, and the few
// commands the program handles itself.
#include <gtest/gtest.h>

#include "EngineCase.h"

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
         {{"Private", {{"PRIVMSG", "<ann> #j :" + Ctcp("ACTIONS") + "\n"}}}},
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

// What a typed line sends and shows in the window of #j.
struct TypedCase {
    const char* what;
    std::string typed;
    Lines wire;
    Windows shown;
};

void RunTyped(const std::vector<TypedCase>& cases) {
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.what);
        EngineScenario scenario;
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
