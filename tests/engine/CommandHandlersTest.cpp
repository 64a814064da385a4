/*
 * Feeds raw IRC lines to the engine through RunCases and compares what comes out. A case gives, in
 * order, its description, setup lines, the lines under test, the text expected per window, the
 * lines expected to be sent back and, where it matters, the resulting state and replacement
 * templates. What the setup lines show is not listed, so a case states just the effect of its own
 * lines. The key "Private" stands for the private window even after a nick change has renamed it,
 * while the state's window list holds its current name.
 */
#include <gtest/gtest.h>

#include "tests/support/EngineCase.h"

namespace {

// The nickname in the prefix is the user's own, "me", so as setup these lines open the channel
// windows. Without them a line for #x has no window of its own and would be shown in the private
// one.
const std::string kJoinX = ":me!u@h JOIN :#x";
const std::string kJoinY = ":me!u@h JOIN :#y";

} // namespace

// The target picks the window: a channel's own window if it is open, compared without regard to
// case (#X finds #x), else the private window, as for AUTH. A line without a prefix leaves the
// sender empty, hence "<>". Text that is empty after the colon or missing altogether shows no line
// at all.
TEST(CommandHandlers, ShowMessagesAndNoticesInTheWindowOfTheirTarget) {
    RunCases({
        {"a channel message lands in the channel's window",
         {kJoinX},
         {":ann!a@h PRIVMSG #x :hi"},
         {{"#x", {{"PRIVMSG", "<ann> hi\n"}}}},
         {}},
        {"a private message lands in the private window by its name",
         {},
         {":ann!a@h PRIVMSG me :hi"},
         {{"Private", {{"PRIVMSG", "<ann> hi\n"}}}},
         {}},
        {"a notice without prefix, to a target without window",
         {},
         {"NOTICE AUTH :*** Looking up your hostname"},
         {{"Private", {{"NOTICE", "<> *** Looking up your hostname\n"}}}},
         {}},
        {"a channel name differing in case is the same channel",
         {kJoinX},
         {":ann!a@h PRIVMSG #X :hi"},
         {{"#x", {{"PRIVMSG", "<ann> hi\n"}}}},
         {}},
        {"an empty text shows nothing",
         {kJoinX},
         {":ann!a@h PRIVMSG #x :", ":ann!a@h NOTICE me"},
         {},
         {}},
    });
}

// The parameters go back exactly as they came, not split and rebuilt: the colon stays where it
// was, so "a b :c d" returns as "a b :c d". Nothing is shown in a window.
TEST(CommandHandlers, AnswerPingWithTheParametersAsReceived) {
    RunCases({
        {"with a colon", {}, {"PING :srv"}, {}, {"PONG :srv"}},
        {"without a colon", {}, {"PING srv"}, {}, {"PONG srv"}},
        {"several words", {}, {"PING a b :c d"}, {}, {"PONG a b :c d"}},
    });
}

// The user's own join opens a window, and each join adds the channel to the record of the nickname
// in the prefix. The channel name ends at the BEL byte, so "#x", BEL, "o" opens #x. Joining again
// must neither open a second window nor list the channel twice in the record.
TEST(CommandHandlers, JoinOpensTheChannelWindowAndRecordsTheUser) {
    RunCases({
        {"the user's own join opens the window",
         {},
         {kJoinX},
         {{"#x", {{"JOIN", "me has joined channel #x\n"}}}},
         {},
         {.users = Users{{"me", {"#x"}}}, .windows = Lines{"me", "#x"}}},
        {"a status after the BEL byte is not part of the channel",
         {},
         {std::string(":me!u@h JOIN :#x") + '\x07' + "o"},
         {{"#x", {{"JOIN", "me has joined channel #x\n"}}}},
         {},
         {.users = Users{{"me", {"#x"}}}, .windows = Lines{"me", "#x"}}},
        {"a second join finds the window",
         {kJoinX},
         {":ann!a@h JOIN #x", kJoinX},
         {{"#x",
           {{"JOIN", "ann has joined channel #x\n"}, {"JOIN", "me has joined channel #x\n"}}}},
         {},
         {.users = Users{{"me", {"#x"}}, {"ann", {"#x"}}}, .windows = Lines{"me", "#x"}}},
    });
}

// The line has to be shown before the window closes, or the text for #x would have no window left
// to go to. Another user's part closes nothing; it takes the channel from that user's record and
// deletes the record once no channel is left, as with ann, who was in #x alone.
TEST(CommandHandlers, PartShowsTheLineThenClosesOnlyTheUsersOwnChannelWindow) {
    RunCases({
        {"own part closes the window after showing the line",
         {kJoinX, kJoinY},
         {":me!u@h PART #x :bye"},
         {{"#x", {{"PART", "me has left channel #x (bye)\n"}}}},
         {},
         {.users = Users{{"me", {"#y"}}}, .windows = Lines{"me", "#y"}}},
        {"another user's part shows the line and drops a record left without a channel",
         {kJoinX, ":ann!a@h JOIN #x"},
         {":ann!a@h PART #x"},
         {{"#x", {{"PART", "ann has left channel #x ()\n"}}}},
         {},
         {.users = Users{{"me", {"#x"}}}, .windows = Lines{"me", "#x"}}},
        {"a part from an unknown user creates no record",
         {kJoinX},
         {":bob!b@h PART #x :x"},
         {{"#x", {{"PART", "bob has left channel #x (x)\n"}}}},
         {},
         {.users = Users{{"me", {"#x"}}}}},
        // Safe form: a PART naming the user's own nickname must not end the private window.
        {"own part of the private window's name leaves it open",
         {},
         {":me!u@h PART me :x"},
         {{"Private", {{"PART", "me has left channel me (x)\n"}}}},
         {},
         {.windows = Lines{"me"}}},
    });
}

TEST(CommandHandlers, NickAndQuitFollowTheUserIntoEveryChannelWindow) {
    // The user joins first so that both windows exist; ann's joins then give her record the two
    // channels.
    const Lines annInBoth = {kJoinX, kJoinY, ":ann!a@h JOIN #x", ":ann!a@h JOIN #y"};
    // These lines name no channel, so the channels in the sender's record decide where they are
    // shown; a sender without a record is shown in the private window. The user's own nick change
    // appears there as well. In the last case a record kept after bob's part would still list #x,
    // and the quit of the renamed ann would wrongly appear there too.
    RunCases({
        {"nick change shown where the old nickname was known",
         annInBoth,
         {":ann!a@h NICK :bob"},
         {{"#x", {{"NICK", "ann is now known as bob\n"}}},
          {"#y", {{"NICK", "ann is now known as bob\n"}}}},
         {},
         {.nickname = "me", .users = Users{{"me", {"#x", "#y"}}, {"bob", {"#x", "#y"}}}}},
        {"nick change of an unknown user creates no record",
         {},
         {":ann!a@h NICK :bob"},
         {{"Private", {{"NICK", "ann is now known as bob\n"}}}},
         {},
         {.users = Users{}}},
        {"own nick change renames the private window",
         {kJoinX},
         {":me!u@h NICK :kei"},
         {{"#x", {{"NICK", "me is now known as kei\n"}}},
          {"Private", {{"NICK", "me is now known as kei\n"}}}},
         {},
         {.nickname = "kei", .users = Users{{"kei", {"#x"}}}, .windows = Lines{"kei", "#x"}}},
        {"quit shown in each shared channel, record deleted",
         annInBoth,
         {":ann!a@h QUIT :gone"},
         {{"#x", {{"QUIT", "ann has left IRC (gone)\n"}}},
          {"#y", {{"QUIT", "ann has left IRC (gone)\n"}}}},
         {},
         {.users = Users{{"me", {"#x", "#y"}}}}},
        {"quit of an unknown user",
         {},
         {":ann!a@h QUIT :gone"},
         {{"Private", {{"QUIT", "ann has left IRC (gone)\n"}}}},
         {},
         {.users = Users{}}},
        // The first bob's record went with his part, so the quit is the renamed ann's.
        {"a record left without a channel does not outlive its user",
         {":me!u@h JOIN #x", ":me!u@h JOIN #y", ":bob!b@h JOIN #x", ":bob!b@h PART #x",
          ":ann!a@h JOIN #y", ":ann!a@h NICK bob"},
         {":bob!b@h QUIT :x"},
         {{"#y", {{"QUIT", "bob has left IRC (x)\n"}}}},
         {},
         {.users = Users{{"me", {"#x", "#y"}}}}},
    });
}

// A mode for the user's own nickname has its own wording and goes to the private window. Mode
// words are joined again with single spaces, so "+o  ann" becomes "+o ann". A kick differs from a
// part: the window stays open, and the user's record remains with an empty channel list.
TEST(CommandHandlers, ModeTopicKickAndInvite) {
    RunCases({
        {"own mode goes to the private window with its own template",
         {},
         {":srv MODE me :+i"},
         {{"Private", {{"MODE", "Your new mode is set: +i\n"}}}},
         {}},
        {"channel mode words one space apart",
         {kJoinX},
         {":op!u@h MODE #x +o  ann"},
         {{"#x", {{"MODE", "New mode for #x set by op: +o ann\n"}}}},
         {}},
        {"mode without words",
         {kJoinX},
         {":op!u@h MODE #x"},
         {{"#x", {{"MODE", "New mode for #x set by op: \n"}}}},
         {}},
        {"topic without text",
         {kJoinX},
         {":ann!a@h TOPIC #x"},
         {{"#x", {{"TOPIC", "New topic on #x set by ann: \n"}}}},
         {}},
        {"kick of the user leaves the channel and keeps its window",
         {kJoinX},
         {":op!u@h KICK #x me :out"},
         {{"#x", {{"KICK", "op has kicked you out from channel #x (out)\n"}}}},
         {},
         {.users = Users{{"me", {}}}, .windows = Lines{"me", "#x"}}},
        {"invitation shown once, in the private window",
         {kJoinX},
         {":ann!a@h INVITE me :#z"},
         {{"Private", {{"INVITE", "*** ann invites you to channel #z\n"}}}},
         {}},
    });
}

// The line is shown first, then QUIT is sent and the connection ends. All user records are
// dropped, but the windows stay, so their text can still be read.
TEST(CommandHandlers, ErrorIsShownThenDisconnects) {
    RunCases({
        {"error",
         {kJoinX},
         {"ERROR :Closing Link"},
         {{"Private", {{"ERROR", "ERROR :Closing Link\n"}}}},
         {"QUIT :bye"},
         {.users = Users{}, .windows = Lines{"me", "#x"}, .connected = false}},
    });
}

// Raw display is the prefix, a space, the command and the parameters as received; without a prefix
// the line therefore begins with that space. Commands are matched by case, so "privmsg" is treated
// as unknown and goes to the private window although #x is open.
TEST(CommandHandlers, OtherCommandsAreShownRaw) {
    RunCases({
        {"unknown command",
         {},
         {":srv WALLOPS :text"},
         {{"Private", {{"WALLOPS", "srv WALLOPS :text\n"}}}},
         {}},
        {"a known command in lower case",
         {kJoinX},
         {":ann!a@h privmsg #x :hi"},
         {{"Private", {{"privmsg", "ann!a@h privmsg #x :hi\n"}}}},
         {}},
        {"no prefix", {}, {"FOO bar"}, {{"Private", {{"FOO", " FOO bar\n"}}}}, {}},
    });
}

// %UNICK is filled first and everywhere; the other placeholders follow one after another, each
// replacing just its first match in the text so far. That order explains the odd results: with
// channel "#%MESSAGE" and text "bye", the channel goes in first, so the first %MESSAGE is now the
// one inside its name, giving "#bye (%MESSAGE)". Matching ignores word ends, so %CHANNELS becomes
// "#a" followed by "S".
TEST(TemplateExpansion, FillsUnickEverywhereAndHandlerPlaceholdersOnce) {
    RunCases({
        {"every %UNICK, with the nickname in use",
         {":srv 376 kei :End"},
         {":kei!u@h JOIN #x"},
         {{"#x", {{"JOIN", "kei, kei\n"}}}},
         {},
         {},
         {{"JOIN", "%UNICK, %UNICK"}}},
        {"the nickname at each expansion",
         {":me!u@h JOIN #x"},
         {":ann!a@h JOIN #x", ":me!u@h NICK :kei", ":bob!b@h JOIN #x"},
         {{"#x",
           {{"JOIN", "me sees ann\n"}, {"NICK", "me is now known as kei\n"},
            {"JOIN", "kei sees bob\n"}}},
          {"Private", {{"NICK", "me is now known as kei\n"}}}},
         {},
         {},
         {{"JOIN", "%UNICK sees %NICK"}}},
        {"a second %NICK stays",
         {},
         {":ann!a@h PRIVMSG me :hi"},
         {{"Private", {{"PRIVMSG", "<ann> %NICK: hi\n"}}}},
         {},
         {},
         {{"PRIVMSG", "<%NICK> %NICK: %MESSAGE"}}},
        {"a value is not searched for its own placeholder",
         {},
         {":ann!a@h PRIVMSG me :hi %NICK", ":ann!a@h PRIVMSG me :%UNICK"},
         {{"Private", {{"PRIVMSG", "<ann> hi %NICK\n"}, {"PRIVMSG", "<ann> %UNICK\n"}}}},
         {}},
        {"a value can be hit by a later placeholder",
         {},
         {":ann!a@h PART #%MESSAGE :bye"},
         {{"Private", {{"PART", "ann has left channel #bye (%MESSAGE)\n"}}}},
         {}},
        {"a placeholder matches the start of a longer word",
         {":me!u@h JOIN #a"},
         {":ann!a@h JOIN #a"},
         {{"#a", {{"JOIN", "ann joined #aS\n"}}}},
         {},
         {},
         {{"JOIN", "%NICK joined %CHANNELS"}}},
        {"an empty template is an empty line",
         {},
         {":ann!a@h QUIT :x"},
         {{"Private", {{"QUIT", "\n"}}}},
         {},
         {},
         {{"QUIT", ""}}},
    });
}
