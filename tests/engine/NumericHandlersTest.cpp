/*
 * Feeds numeric replies to a session and checks which window shows which text, what goes back to
 * the server and, where a row names it, the state left behind. A row gives a description,
 * preparing lines, the lines under test, the expected text by window and the expected output to
 * the server. What the preparing lines show is not compared. They often hold the user's own JOIN,
 * because a formatted reply about a channel goes to that channel's window if it is open and to
 * "Private" otherwise.
 */
#include <gtest/gtest.h>

#include "tests/support/EngineCase.h"

namespace {

const std::string kJoinX = ":me!u@h JOIN :#x";

} // namespace

TEST(NumericHandlers, TemplateRowsGoToTheirTarget) {
    // The channel is not always the first parameter after the nickname: 332 has it there, 341 one
    // place later. 422 carries no server parameter, so the name comes from the prefix.
    RunCases({
        {"user mode", {}, {":srv 221 me +i"}, {{"Private", {{"221", "*** Mode for is +i\n"}}}}, {}},
        {"whois user",
         {},
         {":srv 311 me ann ~a host * :Ann Real"},
         {{"Private", {{"311", "ann is <~a@host> Ann Real\n"}}}},
         {}},
        {"topic in the channel's window",
         {kJoinX},
         {":srv 332 me #x :Release planning"},
         {{"#x", {{"332", "Topic for #x: Release planning\n"}}}},
         {}},
        {"a list entry for a channel without a window",
         {},
         {":srv 322 me #y 12 :Japanese"},
         {{"Private", {{"322", "Topic for #y (12 users): Japanese\n"}}}},
         {}},
        {"inviting goes to the channel of p2",
         {kJoinX},
         {":srv 341 me ann #x"},
         {{"#x", {{"341", "*** Inviting user ann to channel #x\n"}}}},
         {}},
        {"no message of the day names the server",
         {},
         {":irc.example.net 422 me :MOTD missing"},
         {{"Private", {{"422", "*** No message of the day in irc.example.net\n"}}}},
         {}},
        {"a template without placeholders",
         {},
         {":srv 412 me :No text to send"},
         {{"Private", {{"412", "Orvellan: No text to send\n"}}}},
         {}},
    });
}

TEST(NumericHandlers, IsonChoosesItsTemplateByTheList) {
    // An empty list and a missing one have to end in the same text.
    RunCases({
        {"someone is on",
         {},
         {":srv 303 me :ann bob"},
         {{"Private", {{"303", "Following people(s) are on: ann bob\n"}}}},
         {}},
        {"an empty list",
         {},
         {":srv 303 me :"},
         {{"Private", {{"303", "No one you requested is on now.\n"}}}},
         {}},
        {"no list at all",
         {},
         {":srv 303 me"},
         {{"Private", {{"303", "No one you requested is on now.\n"}}}},
         {}},
    });
}

TEST(NumericHandlers, AwayRepliesSetTheFlagAfterTheLine) {
    // The second row is marked away first, so that false shows a change made by 305 and not just
    // the starting value.
    RunCases({
        {"marked away",
         {},
         {":srv 306 me :You have been marked as being away"},
         {{"Private", {{"306", "*** You have beem marked as being away\n"}}}},
         {},
         {.away = true}},
        {"back again",
         {":srv 306 me :away"},
         {":srv 305 me :You are no longer away"},
         {{"Private", {{"305", "*** You are no longer marked as being away\n"}}}},
         {},
         {.away = false}},
    });
}

TEST(NumericHandlers, StarLinesDropTheFirstWordAndOneColon) {
    // The text starts after the first word and the spaces behind it, less one leading colon: "me
    // ::odd" becomes ":odd". A colon further in stays, as in "1 :operator(s) online". If nothing
    // is left, not even the stars are shown.
    RunCases({
        {"message of the day",
         {},
         {":srv 372 me :- Welcome -"},
         {{"Private", {{"372", "*** - Welcome -\n"}}}},
         {}},
        {"user counts",
         {},
         {":srv 251 me :There are 5 users", ":srv 252 me 1 :operator(s) online",
          ":srv 253 me   ::odd", ":srv 254 me 3 :channels formed", ":srv 255 me :I have 5"},
         {{"Private",
           {{"251", "*** There are 5 users\n"},
            {"252", "*** 1 :operator(s) online\n"},
            {"253", "*** :odd\n"},
            {"254", "*** 3 :channels formed\n"},
            {"255", "*** I have 5\n"}}}},
         {}},
        {"no space, only spaces, or nothing after the first word shows nothing",
         {},
         {":srv 251 me", ":srv 372 me   ", ":srv 372"},
         {},
         {}},
    });
}

TEST(NumericHandlers, WhoReplyIsAFixedTabbedLine) {
    // Fields are taken by position and the server name is left out. Missing ones become empty, but
    // the tabs and <@> stay.
    RunCases({
        {"in the channel's window",
         {kJoinX},
         {":srv 352 me #x user host srv ann H :0 Ann Real"},
         {{"#x", {{"352", "H\t#x\tann\t<user@host>\t0 Ann Real\n"}}}},
         {}},
        {"without the window, and with missing fields",
         {},
         {":srv 352 me #x"},
         {{"Private", {{"352", "\t#x\t\t<@>\t\n"}}}},
         {}},
        {"not a template: %UNICK stays",
         {},
         {":srv 352 me #x %UNICK h s ann H :0 x"},
         {{"Private", {{"352", "H\t#x\tann\t<%UNICK@h>\t0 x\n"}}}},
         {}},
    });
}

TEST(NumericHandlers, NameListRecordsNamesOnlyWhileTheChannelHasAWindow) {
    // The shown line keeps its double and trailing spaces, yet they add no empty user. Recorded
    // names lose the status symbol, @op becoming op; "me" is there from the JOIN.
    RunCases({
        {"window open",
         {kJoinX},
         {":srv 353 me = #x :@op +voice  plain "},
         {{"#x", {{"353", "#x = @op +voice  plain \n"}}}},
         {},
         {.users = Users{{"me", {"#x"}}, {"op", {"#x"}}, {"voice", {"#x"}}, {"plain", {"#x"}}}}},
        {"window not open",
         {},
         {":srv 353 me = #x :@op +voice plain"},
         {{"Private", {{"353", "#x = @op +voice plain\n"}}}},
         {},
         {.users = Users{}}},
    });
}

TEST(NumericHandlers, EndOfGreetingConfirmsTheNickname) {
    // The first parameter of 376 replaces the nickname in the user list and as the name of the
    // private window too.
    RunCases({
        {"the reply's nickname becomes the user's",
         {},
         {":srv 376 kei :End of MOTD"},
         {},
         {},
         {.nickname = "kei", .users = Users{{"kei", {}}}, .windows = Lines{"kei"}}},
    });
}

TEST(NumericHandlers, NoSuchNickAsksForTheHistory) {
    // The 401 itself stays silent, as the answer to WHOWAS brings the text: 314 or 406. The second
    // row feeds both without a 401 before them, so neither may depend on a request being open.
    RunCases({
        {"history asked, nothing shown",
         {},
         {":srv 401 me ghost :No such nick"},
         {},
         {"WHOWAS ghost"}},
        {"the answers",
         {},
         {":srv 314 me ghost ~g host * :Gone", ":srv 406 me ghost :none"},
         {{"Private",
           {{"314", "ghost was <~g@host> Gone\n"}, {"406", "Orvellan: No such user ghost\n"}}}},
         {}},
    });
}

TEST(NumericHandlers, NicknameInUseFollowsTheLocalUser) {
    const std::string inUse =
        "Orvellan: Nickname ann already in use.  Choose a new one with '/NICK newnick'.\n";
    // The nickname in use is the second parameter in both rows; the first is * during
    // registration.
    RunCases({
        {"during registration",
         {},
         {":srv 433 * ann :Nickname is already in use"},
         {{"Private", {{"433", inUse}}}},
         {}},
        {"with channels",
         {kJoinX},
         {":srv 433 me ann :Nickname is already in use"},
         {{"#x", {{"433", inUse}}}, {"Private", {{"433", inUse}}}},
         {}},
    });
}

TEST(NumericHandlers, ListRepliesShowNothing) {
    Lines lines;
    // The std::string has to come first, as two character pointers cannot be added.
    for (const char* number : {"219", "315", "318", "321", "323", "365", "366", "368", "369", "374",
                               "375", "392", "394"})
        lines.push_back(std::string(":srv ") + number + " me #x :End of list");
    // #x is open, so a line in either window would fail the row.
    RunCases({{"start and end of lists", {kJoinX}, lines, {}, {}}});
}

TEST(NumericHandlers, EveryOtherNumberIsShownRaw) {
    // Only the leading colon of the line is dropped. 404 names #x, whose window is open, and still
    // goes to the private one. "0ab" must not pass as the number 0, and the twenty nines do not
    // fit 64 bits, so they must not wrap into a number the table has.
    RunCases({
        {"greeting",
         {},
         {":srv 001 me :Welcome"},
         {{"Private", {{"001", "srv 001 me :Welcome\n"}}}},
         {}},
        {"a number the table does not have",
         {kJoinX},
         {":srv 404 me #x :Cannot send to channel"},
         {{"Private", {{"404", "srv 404 me #x :Cannot send to channel\n"}}}},
         {}},
        {"not a number",
         {},
         {":srv 0ab x", ":srv * x", ":srv 99999999999999999999 x"},
         {{"Private",
           {{"0ab", "srv 0ab x\n"},
            {"*", "srv * x\n"},
            {"99999999999999999999", "srv 99999999999999999999 x\n"}}}},
         {}},
    });
}
