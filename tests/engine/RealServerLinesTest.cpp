// What today's servers send, line by line as ngircd 26, ircd-irc2 2.11 (IRCnet) and InspIRCd 3.15
// sent it (captured on this machine; the client's own nickname written as "me"): registration
// with a taken nickname, names in another case, membership, and the replies that belong to a
// channel or have templates of their own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/support/EngineCase.h"
#include "config/KSettings.h"
#include "protocol/KIRCSession.h"

namespace {

// Times show in the local zone; the rows are written for UTC.
const bool kUtc = [] {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The value itself means nothing. The lambda runs for its side effect, so that the zone is set
    // before a test formats a time, and tzset makes the C library take up the new TZ.
    return true;
}();

// The prefixes end in a space so that a row can append the command directly. The server's name in
// them turns up again in shown lines, as in <irc.insp.test> for a NOTICE.
const std::string kNg = ":irc.ngircd.test ";
const std::string kIrc2 = ":irc.test.jp ";
const std::string kInsp = ":irc.insp.test ";

// Fed ahead of a row, this ends registration: a 433 that comes after it is no longer answered with
// another nickname.
const std::string kWelcome = ":srv 001 me :Welcome";

} // namespace

// A row gives its description, the lines fed beforehand, the lines under test, the windows with
// pairs of command and shown text, the lines sent and, where it matters, the state afterwards.
// What the lines fed beforehand show is not compared: the row that starts with kWelcome expects no
// 001.
TEST(RealServerLines, ATakenNicknameAtRegistrationIsReplacedByTheSession) {
    (void)kUtc;
    // Shared by the rows in which me itself is refused, whether by 433 or by 437. Shown lines end
    // in a newline, so the expected text needs one too.
    const std::string retry = "*** Nickname me is not available, trying me_\n";
    // The first retry adds an underscore and the next puts a digit in its place: me, me_, me1. The
    // twelve bytes of longnickname are cut to longnick first, so that the added character makes
    // nine. The nickname in the 001 is the one that counts: me_ then names our record and the
    // first window, with no NICK echoed by the server.
    RunCases({
        {"ngircd: 433, then the welcome names the nickname that was taken",
         {},
         {kNg + "433 * me :Nickname already in use",
          kNg + "001 me_ :Welcome to the Internet Relay Network me_!~user@127.0.0.1"},
         {{"Private",
           {{"433", retry},
            {"001", "*** Welcome to the Internet Relay Network me_!~user@127.0.0.1\n"}}}},
         {"NICK me_"},
         {.nickname = "me_", .users = Users{{"me_", {}}}, .windows = Lines{"me_"}}},
        {"ircd-irc2: its notice first",
         {},
         {kIrc2 + "020 * :Please wait while we process your connection.",
          kIrc2 + "433 * me :Nickname is already in use."},
         {{"Private",
           {{"020", "irc.test.jp 020 * :Please wait while we process your connection.\n"},
            {"433", retry}}}},
         {"NICK me_"}},
        {"InspIRCd: its notices around the refusal",
         {},
         {kInsp + "NOTICE * :*** Looking up your hostname...",
          kInsp + "433 * me :Nickname is already in use."},
         {{"Private",
           {{"NOTICE", "<irc.insp.test> *** Looking up your hostname...\n"}, {"433", retry}}}},
         {"NICK me_"}},
        {"IRCnet's nick delay and an erroneous nickname are tried around as well",
         {},
         {kIrc2 + "437 * me :Nick/channel is temporarily unavailable",
          kIrc2 + "432 * me_ :Erroneous nickname"},
         {{"Private",
           {{"437", retry}, {"432", "*** Nickname me_ is not available, trying me1\n"}}}},
         {"NICK me_", "NICK me1"}},
        {"within nine bytes while the server has not named its length",
         {":me!u@h NICK :longnickname"},
         {":srv 433 * longnickname :in use", ":srv 433 * longnick_ :in use"},
         {{"Private",
           {{"433", "*** Nickname longnickname is not available, trying longnick_\n"},
            {"433", "*** Nickname longnick_ is not available, trying longnick1\n"}}}},
         {"NICK longnick_", "NICK longnick1"}},
        {"after the welcome a refusal is the user's to answer",
         {kWelcome},
         {kIrc2 + "433 me ann :Nickname is already in use.",
          kIrc2 + "437 me ann :Nick/channel is temporarily unavailable"},
         {{"Private",
           {{"433", "Orvellan: Nickname ann already in use.  Choose a new one with '/NICK "
                    "newnick'.\n"},
            {"437", "*** ann is temporarily unavailable: the server holds a name for a while "
                    "after it was last used.  Try again later, or choose another.\n"}}}},
         {}},
    });
}

// The candidates are me_ and me1 to me9, ten in all, so the session stops instead of answering
// refusals for as long as they come. After that a NICK goes out when the user types one.
TEST(RealServerLines, EveryNicknameRefusedEndsAfterTenTriesWithOneLine) {
    EngineScenario s;
    // Three refusals more than there are tries, to show that the surplus sends nothing. They name
    // x, which the session did not try, because the closing line takes the nickname from the
    // server's reply.
    Lines refusals(KIRCSession::kNicknameTries + 3, ":srv 433 * x :Nickname is already in use");
    const Windows shown = s.Feed(refusals);
    const Lines wire = s.Wire();
    // An ASSERT, since front(), back() and the index below need a list that is not empty.
    ASSERT_EQ(wire.size(), size_t(KIRCSession::kNicknameTries));
    EXPECT_EQ(wire.front(), "NICK me_");
    EXPECT_EQ(wire[1], "NICK me1");
    EXPECT_EQ(wire.back(), "NICK me9");
    // Thirteen refusals give thirteen shown lines although ten of them lead to a NICK, so the
    // session does not fall silent after its last try.
    ASSERT_EQ(shown.at("Private").size(), refusals.size());
    EXPECT_EQ(shown.at("Private").back().text,
              "Orvellan: No nickname was taken (x was the last one tried).  Choose a new one "
              "with '/NICK newnick'.\n");
    // The user's own try goes out as typed.
    s.Type("me", "/NICK other");
    s.Feed({});
    // Wire() hands over what was sent since it was last read, so the ten earlier NICK lines do not
    // appear again.
    EXPECT_EQ(s.Wire(), Lines{"NICK other"});
}

// In the last row the 001 gives us the nickname kei, which makes the JOIN and PART that follow our
// own. The PART takes #x off the window list again and leaves kei alone there.
TEST(RealServerLines, TheGreetingHasTemplatesAndEndsWithEither376Or422) {
    // The templates pick from parameters and text. 254 puts its count in front of the text, 042
    // takes the ID and words the rest itself, and 265 shows the text alone, where 1 1 would repeat
    // its numbers. The 005 line is fed as well but shows nothing.
    RunCases({
        {"ircd-irc2's greeting",
         {},
         {kIrc2 + "001 me :Welcome to the Internet Relay Network me!~user@127.0.0.1",
          kIrc2 + "002 me :Your host is irc.test.jp, running version 2.11.2p3",
          kIrc2 + "003 me :This server was created Sat Oct 15 2022 at 20:57:39 UTC",
          kIrc2 + "004 me irc.test.jp 2.11.2p3 aoOirw abeiIklmnoOpqrRstv",
          kIrc2 + "005 me RFC2812 PREFIX=(ov)@+ CHANTYPES=#&!+ MODES=3 CHANLIMIT=#&!+:21 "
                  "NICKLEN=15 :are supported by this server",
          kIrc2 + "042 me 001JAAAAA :your unique ID",
          kIrc2 + "251 me :There are 1 users and 0 services on 1 servers",
          kIrc2 + "254 me 15 :channels formed", kIrc2 + "265 me 1 1 :Current local users 1, max 1",
          kIrc2 + "266 me 1 1 :Current global users 1, max 1"},
         {{"Private",
           {{"001", "*** Welcome to the Internet Relay Network me!~user@127.0.0.1\n"},
            {"002", "*** Your host is irc.test.jp, running version 2.11.2p3\n"},
            {"003", "*** This server was created Sat Oct 15 2022 at 20:57:39 UTC\n"},
            {"004", "*** Server irc.test.jp, version 2.11.2p3\n"},
            {"042", "*** Your unique ID is 001JAAAAA\n"},
            {"251", "*** There are 1 users and 0 services on 1 servers\n"},
            {"254", "*** 15 channels formed\n"},
            {"265", "*** Current local users 1, max 1\n"},
            {"266", "*** Current global users 1, max 1\n"}}}},
         {}},
        {"ngircd's and InspIRCd's counts",
         {},
         {kNg + "250 me :Highest connection count: 1 (1 connections received)",
          kInsp + "253 me 1 :unknown connections", kInsp + "265 me :Current local users: 0  Max: 0",
          ":srv 252 me 3 :IRC Operators online",
          ":srv 396 me cloak.example :is now your displayed host"},
         {{"Private",
           {{"250", "*** Highest connection count: 1 (1 connections received)\n"},
            {"253", "*** 1 unknown connections\n"},
            {"265", "*** Current local users: 0  Max: 0\n"},
            {"252", "*** 3 IRC Operators online\n"},
            {"396", "*** cloak.example is now your displayed host\n"}}}},
         {}},
        {"a server without a message of the day: 422 ends the greeting",
         {":srv 001 kei :Welcome"},
         {":srv 422 kei :MOTD File is missing", ":kei!u@h JOIN #x", ":kei!u@h PART #x"},
         {{"Private", {{"422", "*** No message of the day in srv\n"}}},
          {"#x",
           {{"JOIN", "kei has joined channel #x\n"}, {"PART", "kei has left channel #x ()\n"}}}},
         {},
         {.nickname = "kei", .windows = Lines{"kei"}}},
    });
}

// The window keeps the spelling of our JOIN, and incoming names are folded to find it, while a
// shown line keeps the spelling it came with. So a TOPIC for #JAPAN appears in the window #japan
// and still reads #JAPAN.
TEST(RealServerLines, NamesFollowTheServersCaseRules) {
    const std::string jisJapan = "#\x1b$BF|K\\8l\x1b(B";  // #日本語
    // A fold that works on bytes turns F into f and K into k inside the kanji codes. Decoded,
    // these would be other characters, so a comparison of decoded names would miss the window.
    const std::string jisFolded = "#\x1b$Bf|k\\8l\x1b(B"; // the same bytes in small letters
    // Until a CASEMAPPING arrives, #A{B}|^ finds the window #a[b]\~. Under ascii #A{B} is another
    // channel without a window, so its message falls to the private one. Nicknames obey the same
    // rules: a message to ME is private talk to me, and the QUIT of ann{1} removes the record of
    // Ann[1].
    RunCases({
        {"ngircd keeps the JOIN's spelling and relays everything else as #Japan",
         {},
         {":me!~user@127.0.0.1 JOIN :#japan", kNg + "332 me #japan :Nihongo channel",
          kNg + "353 me = #Japan :me @ann", kNg + "366 me #Japan :End of NAMES list",
          ":ann!~annu@127.0.0.1 PRIVMSG #Japan :hello in upper case",
          ":ann!~annu@127.0.0.1 NOTICE #Japan :notice mixed case",
          ":ann!~annu@127.0.0.1 TOPIC #JAPAN :topic set with upper case",
          ":ann!~annu@127.0.0.1 MODE #Japan +v me"},
         {{"#japan",
           {{"JOIN", "me has joined channel #japan\n"},
            {"332", "Topic for #japan: Nihongo channel\n"},
            {"353", "#Japan = me @ann\n"},
            {"PRIVMSG", "<ann> hello in upper case\n"},
            {"NOTICE", "<ann> notice mixed case\n"},
            {"TOPIC", "New topic on #JAPAN set by ann: topic set with upper case\n"},
            {"MODE", "New mode for #Japan set by ann: +v me\n"}}}},
         {},
         {.users = Users{{"me", {"#japan"}}, {"ann", {"#japan"}}},
          .windows = Lines{"me", "#japan"}}},
        {"ircd-irc2 relays whatever case the sender typed",
         {":me!~user@127.0.0.1 JOIN :#Japan"},
         {":ann!~annu@127.0.0.1 PRIVMSG #JAPAN :hello in upper case",
          ":ann!~annu@127.0.0.1 PRIVMSG #japan :hello in lower case",
          ":ann!~annu@127.0.0.1 NOTICE #jApAn :notice mixed case",
          ":ANN!~annu@127.0.0.1 PRIVMSG ME :private to ME upper"},
         {{"#Japan",
           {{"PRIVMSG", "<ann> hello in upper case\n"},
            {"PRIVMSG", "<ann> hello in lower case\n"},
            {"NOTICE", "<ann> notice mixed case\n"}}},
          {"Private", {{"PRIVMSG", "<ANN> private to ME upper\n"}}}},
         {}},
        {"kanji fold on their JIS bytes, as the servers fold them",
         {":me!~user@127.0.0.1 JOIN :" + jisJapan},
         {":ann!~annu@127.0.0.1 PRIVMSG " + jisFolded + " :\x1b$B$3$s$K$A$O\x1b(B"},
         {{"#日本語", {{"PRIVMSG", "<ann> こんにちは\n"}}}},
         {}},
        {"rfc1459 until the server names other rules: [ ] \\ ~ are { } | ^",
         {":me!u@h JOIN #a[b]\\~"},
         {":ann!a@h PRIVMSG #A{B}|^ :same channel"},
         {{"#a[b]\\~", {{"PRIVMSG", "<ann> same channel\n"}}}},
         {}},
        {"ascii rules keep them apart",
         {":srv 005 me CASEMAPPING=ascii :are supported", ":me!u@h JOIN #a[b]"},
         {":ann!a@h PRIVMSG #A{B} :another channel", ":ann!a@h PRIVMSG #A[B] :this one"},
         {{"Private", {{"PRIVMSG", "<ann> another channel\n"}}},
          {"#a[b]", {{"PRIVMSG", "<ann> this one\n"}}}},
         {}},
        {"user records by the same rules",
         {":me!u@h JOIN #x", ":srv 353 me = #x :Ann[1]"},
         {":ann{1}!a@h QUIT :gone"},
         {{"#x", {{"QUIT", "ann{1} has left IRC (gone)\n"}}}},
         {},
         {.users = Users{{"me", {"#x"}}}}},
    });
}

// The record of another user lists the channels we share and disappears with the last of them.
// After our PART of #a, ann still has #b, but bob, seen in #a alone, is gone.
TEST(RealServerLines, MembershipIsTrue) {
    // With our own nickname in the prefix, these lines open the windows and put the channels in
    // our record before NAMES adds the others.
    const std::string joinA = ":me!u@h JOIN #a";
    const std::string joinB = ":me!u@h JOIN #b";
    // NAMES lines are shown with their symbols but recorded without them. With PREFIX=(qaohv)~&@%+
    // the entry @%+eve becomes eve; without that announcement @ and + alone are stripped, so the
    // record reads %bob. In a KICK the user to remove is the second parameter and not the sender:
    // bob goes and ann stays.
    RunCases({
        {"our own part takes the channel from every record",
         {joinA, joinB, ":srv 353 me = #a :me ann @bob", ":srv 353 me = #b :me ann"},
         {":me!u@h PART #a :bye"},
         {{"#a", {{"PART", "me has left channel #a (bye)\n"}}}},
         {},
         {.users = Users{{"me", {"#b"}}, {"ann", {"#b"}}}, .windows = Lines{"me", "#b"}}},
        {"and a NICK then shows only where the user still is",
         {joinA, joinB, ":srv 353 me = #a :me ann", ":srv 353 me = #b :me ann", ":me!u@h PART #a"},
         {":ann!a@h NICK :anna"},
         {{"#b", {{"NICK", "ann is now known as anna\n"}}}},
         {},
         {.users = Users{{"me", {"#b"}}, {"anna", {"#b"}}}}},
        {"another user's KICK removes the kicked user",
         {joinA, ":srv 353 me = #a :me @ann bob"},
         {":ann!a@h KICK #a bob :out"},
         {{"#a", {{"KICK", "ann has kicked bob out from channel #a (out)\n"}}}},
         {},
         {.users = Users{{"me", {"#a"}}, {"ann", {"#a"}}}}},
        {"NAMES strips every symbol of the server's PREFIX, several at once",
         {kNg + "005 me PREFIX=(qaohv)~&@%+ :are supported", joinA},
         {kNg + "353 me = #a :~&@ann %bob +carol &dave @%+eve"},
         {{"#a", {{"353", "#a = ~&@ann %bob +carol &dave @%+eve\n"}}}},
         {},
         {.users = Users{{"me", {"#a"}},
                         {"ann", {"#a"}},
                         {"bob", {"#a"}},
                         {"carol", {"#a"}},
                         {"dave", {"#a"}},
                         {"eve", {"#a"}}}}},
        {"@+ until the server names its symbols",
         {joinA},
         {":srv 353 me = #a :@+ann %bob"},
         {{"#a", {{"353", "#a = @+ann %bob\n"}}}},
         {},
         {.users = Users{{"me", {"#a"}}, {"ann", {"#a"}}, {"%bob", {"#a"}}}}},
    });
}

// A kick ends the membership but not the window, whose title #japan outlasts the kick, the rejoin
// and the other spellings that arrive. The steps share one session, so each block builds on the
// state the one before it left.
TEST(RealServerLines, KickedTheWindowStaysSaysWhatWasNotSentAndComesBackOnRejoin) {
    EngineScenario s;
    s.Feed({":me!~user@127.0.0.1 JOIN :#japan", kNg + "353 me = #Japan :me @ann"});
    // The KICK names #Japan and must find the window opened as #japan. Because the kicked nickname
    // is our own, the text says you, where the kick of another user gives the nickname.
    EXPECT_EQ(s.Feed({":ann!~annu@127.0.0.1 KICK #Japan me :kick with upper case"}),
              (Windows{{"#japan",
                        {{"KICK", "ann has kicked you out from channel #Japan (kick "
                                  "with upper case)\n"}}}}));
    EXPECT_EQ(s.State().windows, (Lines{"me", "#japan"}));
    // Our own record stays, with no channels in it, while ann, who shared this one alone, is
    // dropped.
    EXPECT_EQ(s.State().users, (Users{{"me", {}}}));

    s.Type("#japan", "still here?");
    // The first line comes from the session itself, filed under 442, and repeats the typed text so
    // that the user can send it again. The second is the server's reply fed here.
    EXPECT_EQ(s.Feed({kNg + "442 me #japan :You are not on that channel"}),
              (Windows{{"#japan",
                        {{"442", "Orvellan: Not sent, you are not on channel #japan (/JOIN #japan "
                                 "to come back): still here?\n"},
                         {"442", "*** #japan: You are not on that channel\n"}}}}));
    // Nothing has gone out since the start of the test: the typed text was held back and not sent
    // to be refused.
    EXPECT_EQ(s.Wire(), Lines{});

    s.Type("#japan", "/JOIN #JAPAN");
    EXPECT_EQ(s.Feed({":me!~user@127.0.0.1 JOIN :#Japan"}),
              (Windows{{"#japan", {{"JOIN", "me has joined channel #Japan\n"}}}}));
    // The rejoin finds the old window again, so no second entry #Japan appears beside #japan.
    EXPECT_EQ(s.State().windows, (Lines{"me", "#japan"}));
    s.Type("#japan", "back");
    s.Feed({});
    // The JOIN goes out as typed, #JAPAN, while the message takes the window's name, #japan, and
    // not the spelling #Japan that the rejoin brought.
    EXPECT_EQ(s.Wire(), (Lines{"JOIN #JAPAN", "PRIVMSG #japan :back"}));

    // Closing a window takes the channel from the records; one kicked out of is left already.
    s.Feed({":me!u@h JOIN #x", ":srv 353 me = #x :me ann", ":op!o@h KICK #x me"});
    // The KICK has already taken us out of #x, so closing its window sends no PART. Closing
    // #japan, where we are again, does.
    s.Session().WindowClosed("#x");
    s.Session().WindowClosed("#japan");
    EXPECT_EQ(s.Wire(), (Lines{"PART #japan :See you"}));
    // With both channels gone, ann has no record left either.
    EXPECT_EQ(s.State().users, (Users{{"me", {}}}));
}

// The channel named in a reply picks the window, and a line whose channel has no window goes to
// the private one. This holds for 474 and 470 as well, although they refuse a JOIN.
TEST(RealServerLines, RepliesAboutAChannelGoToItsWindow) {
    // In UTC 1798254481 is 2026-12-26 03:08:01, and 1798254381, a hundred seconds less, is
    // 03:06:21. A colon before the number changes nothing, and a value that is not a number is
    // shown as it came. For @#x and +#x the status symbol is set aside to find #x, but +modeless
    // is a channel of its own and must keep its plus.
    RunCases({
        {"topic setter and time, creation time and home page, from each server",
         {":me!u@h JOIN #japan"},
         {kNg + "333 me #japan ann 1798254481",
          kIrc2 + "333 me #Japan ann!~annu@127.0.0.1 1798254381",
          kInsp + "333 me #Japan ann!annu@127.0.0.1 :1798254500", kNg + "329 me #Japan 1798254480",
          kInsp + "329 me #Japan :1798254499", ":srv 328 me #japan :https://example.jp/",
          ":srv 329 me #japan :not a time"},
         {{"#japan",
           {{"333", "Topic for #japan set by ann at 2026-12-26 03:08:01\n"},
            {"333", "Topic for #Japan set by ann!~annu@127.0.0.1 at 2026-12-26 03:06:21\n"},
            {"333", "Topic for #Japan set by ann!annu@127.0.0.1 at 2026-12-26 03:08:20\n"},
            {"329", "#Japan was created at 2026-12-26 03:08:00\n"},
            {"329", "#Japan was created at 2026-12-26 03:08:19\n"},
            {"328", "Home page of #japan: https://example.jp/\n"},
            {"329", "#japan was created at not a time\n"}}}},
         {}},
        {"refusals in the channel's window when it has one",
         {":me!u@h JOIN #Japan", ":me!u@h JOIN +modeless"},
         {kInsp + "404 me #Japan :You cannot send messages to this channel whilst the +m "
                  "(moderated) mode is set.",
          kIrc2 + "482 me #Japan :You're not channel operator",
          kIrc2 + "477 me +modeless :Channel doesn't support modes",
          ":srv 474 me #japan :Cannot join channel (+b)",
          ":srv 470 me #japan #overflow :Forwarding to another channel"},
         {{"#Japan",
           {{"404", "*** #Japan: You cannot send messages to this channel whilst the +m "
                    "(moderated) mode is set.\n"},
            {"482", "*** #Japan: You're not channel operator\n"},
            {"474", "*** Error: Sorry, you are banned from channel #japan.\n"},
            {"470", "*** #japan: #overflow Forwarding to another channel\n"}}},
          {"+modeless", {{"477", "*** +modeless: Channel doesn't support modes\n"}}}},
         {}},
        {"and in the private window when it has none",
         {},
         {kInsp + "403 me #nochan :No such channel", kInsp + "476 me &local :Invalid channel name",
          ":srv 405 me #many :You have joined too many channels"},
         {{"Private",
           {{"403", "Orvellan: No such channel #nochan\n"},
            {"476", "*** &local: Invalid channel name\n"},
            {"405", "*** #many: You have joined too many channels\n"}}}},
         {}},
        {"messages to the members of a channel with a status",
         {":me!u@h JOIN #x", ":me!u@h JOIN +modeless"},
         {":ann!a@h PRIVMSG @#x :ops only", ":ann!a@h NOTICE +#x :voiced too",
          ":ann!a@h PRIVMSG +modeless :a channel of its own", ":ann!a@h PRIVMSG @#y :elsewhere"},
         {{"#x", {{"PRIVMSG", "<ann> ops only\n"}, {"NOTICE", "<ann> voiced too\n"}}},
          {"+modeless", {{"PRIVMSG", "<ann> a channel of its own\n"}}},
          {"Private", {{"PRIVMSG", "<ann> elsewhere\n"}}}},
         {}},
        {"MODE and NAMES lines without the spaces servers leave",
         {":me!u@h JOIN #Japan"},
         {":ann!annu@127.0.0.1 MODE #Japan +v :bob", kIrc2 + "353 me = #Japan :bob ann ",
          kIrc2 + "324 me #Japan + "},
         {{"#Japan",
           {{"MODE", "New mode for #Japan set by ann: +v bob\n"},
            {"353", "#Japan = bob ann\n"},
            {"324", "Mode for #Japan: +\n"}}}},
         {}},
    });
}

// The 330 reply carries the account ahead of its text, so the template has to turn the two around:
// annacct :is logged in as becomes ann is logged in as annacct. For 276, 320 and 378 the nickname,
// a colon and the server's own words are shown.
TEST(RealServerLines, WhoisLinesOfTodaysServers) {
    RunCases({
        {"the extras",
         {},
         {":srv 313 me ann :is an IRC operator", ":srv 330 me ann annacct :is logged in as",
          ":srv 338 me ann ~a@10.0.0.1 10.0.0.1 :actually using host",
          kInsp + "378 me ann :is connecting from annu@127.0.0.1 127.0.0.1",
          kInsp + "671 me ann :is using a secure connection",
          kInsp + "276 me ann :has TLS client certificate fingerprint 0123abcd",
          ":srv 320 me ann :is a registered nick"},
         {{"Private",
           {{"313", "ann is an IRC operator\n"},
            {"330", "ann is logged in as annacct\n"},
            {"338", "ann is actually ~a@10.0.0.1 10.0.0.1 actually using host\n"},
            {"378", "ann: is connecting from annu@127.0.0.1 127.0.0.1\n"},
            {"671", "ann is using a secure connection\n"},
            {"276", "ann: has TLS client certificate fingerprint 0123abcd\n"},
            {"320", "ann: is a registered nick\n"}}}},
         {}},
    });
}

// The echo goes by the target and not by the window typed in: a line for #JAPAN typed in the first
// window appears in #Japan, and one for ann, who has no window, in the private one. A typed NOTICE
// is echoed under PRIVMSG too.
TEST(RealServerLines, TypedRawMessagesAreEchoedInTheTargetsWindow) {
    EngineScenario s;
    s.Feed({":me!u@h JOIN #Japan"});
    s.Type("me", "/PRIVMSG ann :hello there");
    s.Type("me", "/privmsg #JAPAN :to the channel");
    s.Type("#Japan", "/NOTICE #japan :a notice");
    // Sent like the others but missing from the echoes expected below: a CTCP query shows no line
    // here.
    s.Type("me", "/PRIVMSG ann :" + Ctcp("VERSION"));
    EXPECT_EQ(s.Feed({}),
              (Windows{{"Private", {{"PRIVMSG", ">me< hello there\n"}}},
                       {"#Japan",
                        {{"PRIVMSG", ">me< to the channel\n"}, {"PRIVMSG", ">me< a notice\n"}}}}));
    // The command and the target keep the letters they were typed in, privmsg and #JAPAN, even
    // though the echo was filed under #Japan.
    EXPECT_EQ(s.Wire(), (Lines{"PRIVMSG ann :hello there", "privmsg #JAPAN :to the channel",
                               "NOTICE #japan :a notice", "PRIVMSG ann :" + Ctcp("VERSION")}));
}

TEST(RealServerLines, MessageTagsAreSetAside) {
    // These are 8195 bytes, far more than the 512 an IRC message itself may take, so the length of
    // the tags must not cost the message behind them.
    const std::string bigTag = "@a=" + std::string(8192, 'v');
    // The message starts behind the first space. bigTag alone has none, so it shows and sends
    // nothing, while the PING behind its tag is still answered.
    RunCases({
        {"a time tag, an empty tag block, an 8 KB one and one with nothing behind it",
         {":me!u@h JOIN #x"},
         {"@time=2026-12-26T03:07:07.000Z :ann!a@h PRIVMSG #x :hi", "@ :ann!a@h PRIVMSG #x :empty",
          "@;= :ann!a@h PRIVMSG #x :odd", bigTag + " :ann!a@h PRIVMSG #x :big", bigTag,
          "@msgid=1 PING :token"},
         {{"#x",
           {{"PRIVMSG", "<ann> hi\n"},
            {"PRIVMSG", "<ann> empty\n"},
            {"PRIVMSG", "<ann> odd\n"},
            {"PRIVMSG", "<ann> big\n"}}}},
         {"PONG :token"}},
    });
}

// The short name %nihongo stands for #nihongo:*.jp, the part behind the colon being the channel
// mask of the settings. Window titles use the short form; the lines sent and the shown texts use
// the full one.
TEST(RealServerLines, AMaskedChannelIsJoinedAndShownByItsShortName) {
    EngineScenario s;
    s.Type("me", "/JOIN %nihongo");
    s.Feed({});
    EXPECT_EQ(s.Wire(), Lines{"JOIN #nihongo:*.jp"});
    // Matching ignores letter case in the mask too, so #NIHONGO:*.JP reaches the window titled
    // %nihongo.
    EXPECT_EQ(
        s.Feed({":me!~user@127.0.0.1 JOIN :#nihongo:*.jp", kIrc2 + "353 me = #nihongo:*.jp :me ann",
                ":ann!~a@h PRIVMSG #NIHONGO:*.JP :konnichiwa"}),
        (Windows{{"%nihongo",
                  {{"JOIN", "me has joined channel #nihongo:*.jp\n"},
                   {"353", "#nihongo:*.jp = me ann\n"},
                   {"PRIVMSG", "<ann> konnichiwa\n"}}}}));
    EXPECT_EQ(s.State().windows, (Lines{"me", "%nihongo"}));
    s.Type("%nihongo", "hello");
    // The list is expanded name by name: %a and %c get the mask, #b stays as it is, and the key is
    // passed on unchanged.
    s.Type("me", "/join %a,#b,%c key");
    // The window's own commands (its TOPIC and NAMES menu items) and raw messages name it too.
    s.Type("%nihongo", "/TOPIC %nihongo");
    s.Type("me", "/PRIVMSG %nihongo :raw");
    // Here the % is the half-operator status in front of the channel #x and not the start of a
    // short name, so the target must go out unexpanded. No window #x is open, which sends the echo
    // to the private one.
    s.Type("me", "/PRIVMSG %#x :to the half-operators");
    EXPECT_EQ(s.Feed({}),
              (Windows{{"%nihongo", {{"PRIVMSG", ">me< hello\n"}, {"PRIVMSG", ">me< raw\n"}}},
                       {"Private", {{"PRIVMSG", ">me< to the half-operators\n"}}}}));
    EXPECT_EQ(s.Wire(), (Lines{"PRIVMSG #nihongo:*.jp :hello", "join #a:*.jp,#b,#c:*.jp key",
                               "TOPIC #nihongo:*.jp", "PRIVMSG #nihongo:*.jp :raw",
                               "PRIVMSG %#x :to the half-operators"}));

    // From here on %suomi becomes #suomi:*.fi, and #other:*.jp, whose mask is no longer the one
    // set, gets its full name as title. The window %nihongo, opened under the earlier mask, keeps
    // its title.
    EngineScenario::ChangeSettings([](KSettings& settings) { settings.channelMask = "*.fi"; });
    s.Type("me", "/JOIN %suomi");
    s.Feed({":me!u@h JOIN #suomi:*.fi", ":me!u@h JOIN #other:*.jp"});
    EXPECT_EQ(s.Wire(), Lines{"JOIN #suomi:*.fi"});
    EXPECT_EQ(s.State().windows, (Lines{"me", "%nihongo", "%suomi", "#other:*.jp"}));
    // The window is closed by its short title, but the PART needs the full name, the one the
    // server knows.
    s.Session().WindowClosed("%suomi");
    EXPECT_EQ(s.Wire(), Lines{"PART #suomi:*.fi :See you"});
}

// After three odd 005 lines the earlier rules still hold: #A{B} finds #a[b], and @+ann is recorded
// as ann. The names ab and !bob stay whole, so neither the letters nor the exclamation marks
// offered as symbols were taken over.
TEST(RealServerLines, HostileServerFeaturesLeaveSoundValues) {
    // Serves as the name of a case rule and as the modes of a PREFIX, where 5000 modes face 3000
    // symbols, so the two halves do not even agree in number.
    const std::string huge(5000, 'x');
    // PREFIX= with nothing behind it does count, as a server without symbols, so @ann is recorded
    // with its sign. The malformed values of the first row differ from it in leaving @ and + in
    // force.
    RunCases({
        {"a huge CASEMAPPING, PREFIX of letters and a huge one, NICKLEN out of range",
         {":srv 005 me CASEMAPPING=" + huge + " PREFIX=(ov)ab NICKLEN=99999999999999999999999 :x",
          ":srv 005 me PREFIX=(" + huge + ")" + std::string(3000, '!') + " NICKLEN=-5 :x",
          ":srv 005 me CASEMAPPING PREFIX PREFIX=( :x", ":me!u@h JOIN #a[b]"},
         {":srv 353 me = #A{B} :@+ann !bob ab"},
         {{"#a[b]", {{"353", "#A{B} = @+ann !bob ab\n"}}}},
         {},
         {.users =
              Users{
                  {"me", {"#a[b]"}}, {"ann", {"#a[b]"}}, {"!bob", {"#a[b]"}}, {"ab", {"#a[b]"}}}}},
        {"a PREFIX that names no symbols leaves every name as it is",
         {":srv 005 me PREFIX= :x", ":me!u@h JOIN #a"},
         {":srv 353 me = #a :@ann"},
         {{"#a", {{"353", "#a = @ann\n"}}}},
         {},
         {.users = Users{{"me", {"#a"}}, {"@ann", {"#a"}}}}},
    });
}
