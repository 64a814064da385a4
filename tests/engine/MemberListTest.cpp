// The member lists the session keeps for channel windows and tells them of: the names reply
// gathered until its end, then each JOIN, PART, KICK, QUIT, NICK and status MODE as a change.
// Only the user's own JOIN opens a window, up to the cap.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "config/KSettings.h"
#include "tests/support/EngineScenario.h"

namespace {

using Lines = std::vector<std::string>;
using Lists = std::map<std::string, std::vector<std::string>>;

// One scripted conversation and the lists it must leave behind. Each row starts from nothing, so
// it needs the user's own JOIN before a names reply can count.
struct MemberCase {
    const char* description;
    Lines lines;
    // Compared in order: higher status first, then the names by bytes. The key is the channel as
    // the user's own JOIN spelled it, whatever case later lines use.
    Lists members;
};

const std::string kInsp = ":irc.insp.test ";
// PREFIX pairs letters and symbols by position, so o is @ and v is +. In CHANMODES the first two
// groups take a parameter both ways, the third, where l stands, only when set, the last none. A
// mode put in the wrong group would shift the nicknames after it in a MODE line.
const std::string kInspFeatures =
    kInsp + "005 me CASEMAPPING=rfc1459 CHANMODES=IXbeg,k,FHJLfjl,ACKMNOPQRSTcimnprstz "
            "PREFIX=(qaohv)~&@%+ :are supported by this server";

void RunMemberCases(const std::vector<MemberCase>& cases) {
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(c.description);
        EngineScenario scenario;
        scenario.Feed(c.lines);
        // The whole map is compared: a list for #other, which has no window, would fail the last
        // row, while #x has to be there even without members.
        EXPECT_EQ(scenario.Members(), c.members);
    }
}

} // namespace

// Names gathered from 353 replace the list at 366: in the row that asks again, bob is missing from
// the second reply and goes, while dan, who joins before its end, stays. In the bell row "\ao" is
// the bell followed by the letter o.
TEST(MemberList, FollowsNamesAndEveryChangeOfAChannel) {
    // The first MODE line of the mode row hands out its parameters from left to right: +o ann, +l
    // 10, -v bob, +k key, +v cat. Then @ann turns into %ann. In "+b-l+o" the -l takes nothing, so
    // bob gets the o. The last +o names nobody in the list and adds no entry.
    RunMemberCases({
        {"names over two replies, status symbols of the server's PREFIX, several per entry",
         {kInspFeatures, ":me!u@h JOIN :#Japan",
          kInsp + "353 me = #Japan :~owner &admin @+op %half",
          kInsp + "353 me = #Japan :+voice plain me ",
          kInsp + "366 me #Japan :End of /NAMES list."},
         {{"#Japan", {"~owner", "&admin", "@+op", "%half", "+voice", "me", "plain"}}}},
        {"JOIN, PART, KICK and QUIT of others; the list keeps the JOIN's spelling",
         {":me!u@h JOIN :#x", ":srv 353 me = #x :@me ann bob cat dan", ":srv 366 me #x :End",
          ":Eve!e@h JOIN :#x", ":ann!a@h PART #x :bye", ":me!u@h KICK #x bob :out",
          ":CAT!c@h QUIT :gone", ":eve!e@h PRIVMSG #x :hi"},
         {{"#x", {"@me", "Eve", "dan"}}}},
        {"NICK renames in every channel of the user, the own one too",
         {":me!u@h JOIN :#x", ":me!u@h JOIN :#y", ":srv 353 me = #x :me @ann",
          ":srv 366 me #x :End", ":srv 353 me = #y :me ann", ":srv 366 me #y :End",
          ":ann!a@h NICK :はなこ", ":me!u@h NICK :me2"},
         {{"#x", {"@はなこ", "me2"}}, {"#y", {"me2", "はなこ"}}}},
        {"status modes with other modes and their parameters between them",
         {kInspFeatures, ":me!u@h JOIN :#x", ":srv 353 me = #x :@me ann bob cat",
          ":srv 366 me #x :End", ":me!u@h MODE #x +ol-v+kv ann 10 bob key cat",
          ":me!u@h MODE #x -o+h ann ann", ":me!u@h MODE #x +b-l+o *!*@h bob",
          ":me!u@h MODE #x +o nobody"},
         {{"#x", {"@bob", "@me", "%ann", "+cat"}}}},
        {"a names reply asked for again drops who left meanwhile, keeps who came during it",
         {":me!u@h JOIN :#x", ":srv 353 me = #x :me ann bob", ":srv 366 me #x :End",
          ":srv 353 me = #x :me @ann", ":dan!d@h JOIN :#x", ":srv 366 me #x :End"},
         {{"#x", {"@ann", "dan", "me"}}}},
        {"until its end a names reply changes nothing",
         {":me!u@h JOIN :#x", ":srv 353 me = #x :me ann bob"},
         {{"#x", {"me"}}}},
        {"a JOIN with the status some servers append after a bell",
         {":me!u@h JOIN :#x", ":srv 366 me #x :End", ":ann!a@h JOIN :#x\ao",
          ":bob!b@h JOIN :#x\aov"},
         {{"#x", {"@ann", "@+bob"}}}},
        {"by the server's case rules, without losing the spelling kept",
         {":me!u@h JOIN :#x", ":srv 353 me = #x :me Ann[1]", ":srv 366 me #x :End",
          ":me!u@h MODE #X +v ann{1}", ":ANN{1}!a@h NICK :Ann2"},
         {{"#x", {"+Ann2", "me"}}}},
        {"kicked out, the window keeps no members; after a new JOIN the reply fills it",
         {":me!u@h JOIN :#x", ":srv 353 me = #x :me ann", ":srv 366 me #x :End",
          ":ann!a@h KICK #x me :out", ":bob!b@h JOIN :#x", ":me!u@h JOIN :#x",
          ":srv 353 me = #x :me @ann", ":srv 366 me #x :End"},
         {{"#x", {"@ann", "me"}}}},
        {"byte order of the UTF-8 names within a status",
         {":me!u@h JOIN :#x", ":srv 353 me = #x :me ゆうこ あきら Zed abe 漢字 @アキラ",
          ":srv 366 me #x :End"},
         {{"#x", {"@アキラ", "Zed", "abe", "me", "あきら", "ゆうこ", "漢字"}}}},
        {"the lists of a link that went empty, and replies for channels without a window",
         {":me!u@h JOIN :#x", ":srv 353 me = #x :me ann", ":srv 366 me #x :End",
          ":srv 353 me = #other :a b", ":srv 366 me #other :End", "ERROR :Closing link"},
         {{"#x", {}}}},
    });
}

// Only what a window needs: one list at the end of the reply, and who spoke for completion.
TEST(MemberList, TellsTheWindowsOnceANamesReplyEndsAndWhoSpoke) {
    EngineScenario scenario;
    Lines names;
    // Fifty replies of 100 names, n0 to n4999. Each line ends in a space, which must not count as
    // a member.
    for (int i = 0; i < 5000; i += 100) {
        std::string line = ":srv 353 me = #big :";
        for (int j = i; j < i + 100; ++j)
            line += "n" + std::to_string(j) + " ";
        names.push_back(line);
    }
    scenario.Feed({":me!u@h JOIN :#big"});
    scenario.Feed(names);
    // The literal is split after \x01 because a hex escape takes in all hex digits that follow,
    // and A and C are such digits.
    scenario.Feed({":srv 366 me #big :End", ":n7!u@h PRIVMSG #big :hello",
                   ":n8!u@h PRIVMSG #big :\x01"
                   "ACTION waves\x01",
                   ":n9!u@h NOTICE #big :hi", ":stranger!u@h PRIVMSG #big :hello",
                   ":n7!u@h PRIVMSG me :private"});
    // n9 sent a NOTICE, stranger is not in the list and the last line of n7 went to the user, so
    // none of these counts as speaking in the channel.
    EXPECT_EQ(scenario.MemberLog(),
              (Lines{"#big join me", "#big names 5000", "#big spoke n7", "#big spoke n8"}));
    // Not 5001: the "me" from the JOIN is not in the reply and gives way to it.
    EXPECT_EQ(scenario.Members().at("#big").size(), 5000u);
}

TEST(MemberList, OnlyTheUsersOwnJoinOpensAWindowUpToTheCap) {
    EngineScenario scenario;
    EngineScenario::ChangeSettings([](KSettings& settings) { settings.channelWindowCap = 2; });
    Lines joins;
    for (int i = 0; i < 500; ++i)
        joins.push_back(":u" + std::to_string(i) + "!u@h JOIN :#c" + std::to_string(i));
    const Windows shown = scenario.Feed(joins);
    EXPECT_EQ(shown.size(), 1u) << shown; // all in the private window
    EXPECT_EQ(shown.at("Private").size(), 500u);
    EXPECT_EQ(scenario.State().windows, (Lines{"me"}));
    // Nobody is recorded for a channel without a window, so JOINs of others alone do not grow the
    // user list.
    EXPECT_EQ(scenario.State().users.size(), 0u);

    const Windows capped =
        scenario.Feed({":me!u@h JOIN :#a", ":me!u@h JOIN :#b", ":me!u@h JOIN :#c",
                       ":ann!a@h PRIVMSG #c :in the private window"});
    // The private window does not count against the cap: #a and #b fill both places.
    EXPECT_EQ(scenario.State().windows, (Lines{"me", "#a", "#b"}));
    ASSERT_EQ(capped.at("Private").size(), 2u) << capped;
    EXPECT_EQ(capped.at("Private")[0].text,
              "#c: no window for this channel: as many channel windows are open as "
              "MaxChannelWindows allows. Its lines go to this window.\n");
    EXPECT_EQ(capped.at("Private")[1].code, "PRIVMSG");

    // A window that closes makes room again; a cap of 0 lifts it.
    scenario.Type("#a", "/PART #a");
    scenario.Feed({":me!u@h PART #a", ":me!u@h JOIN :#c"});
    // #c takes the place #a had in the list instead of going to the end.
    EXPECT_EQ(scenario.State().windows, (Lines{"me", "#c", "#b"}));
    EngineScenario::ChangeSettings([](KSettings& settings) { settings.channelWindowCap = 0; });
    scenario.Feed({":me!u@h JOIN :#d", ":me!u@h JOIN :#e"});
    EXPECT_EQ(scenario.State().windows.size(), 5u);
}
