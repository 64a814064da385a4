/*
 * Checks how user records change as people join, part, change nick and quit. The list tests each
 * start from an empty list, drive it through the three helpers or direct calls, and read it back
 * as plain vectors of nicks and channels. Lookup is by exact nick and gives the first match in
 * list order, so the order of the calls decides which record a later step touches.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/KIRCUser.h"
#include "protocol/KUserList.h"

namespace {

std::vector<std::string> Channels(const KIRCUser* user) {
    return {user->channels.begin(), user->channels.end()};
}

// Walks by index, so the result keeps the list's order, older records first, and a nick held by
// two records appears twice.
std::vector<std::string> Nicks(const KUserList& users) {
    std::vector<std::string> nicks;
    for (size_t i = 0; i < users.Count(); ++i)
        nicks.push_back(users.At(i)->nick);
    return nicks;
}

// The record changes the handlers make for the server's events.
void Join(KUserList& users, const std::string& nick, const std::string& channel) {
    users.Find(nick, true)->AddChannel(channel);
}
void Part(KUserList& users, const std::string& nick, const std::string& channel) {
    users.Find(nick, true)->RemoveChannel(channel);
}
void Nick(KUserList& users, const std::string& from, const std::string& to) {
    // The inner Find creates the record when `from` is unknown, so Rename has one to work on. The
    // record is changed in place and not merged with another that already has the nick `to`.
    users.Rename(users.Find(from, true), to);
}

} // namespace

TEST(KIRCUser, ChannelsAreASetInByteOrder) {
    KIRCUser user("ann");
    EXPECT_EQ(user.nick, "ann");
    EXPECT_TRUE(user.channels.empty());
    // Five adds leave four channels: the second "#a" changes nothing, while "#A" counts as a
    // different name.
    for (const char* channel : {"#b", "#\xC3\xA9", "#a", "#A", "#a"})
        user.AddChannel(channel);
    // Bytes above 0x7F sort after ASCII: the comparison is unsigned and case-sensitive.
    EXPECT_EQ(Channels(&user), (std::vector<std::string>{"#A", "#a", "#b", "#\xC3\xA9"}));

    user.RemoveChannel("#absent");
    user.RemoveChannel("#a");
    EXPECT_EQ(Channels(&user), (std::vector<std::string>{"#A", "#b", "#\xC3\xA9"}));
    user.SetNick("anna");
    EXPECT_EQ(user.nick, "anna");
}

TEST(KUserList, JoinsOfOneNickFillOneRecord) {
    KUserList users;
    Join(users, "ann", "#a");
    Join(users, "ann", "#b");
    Join(users, "ann", "#a");
    ASSERT_EQ(users.Count(), 1u);
    EXPECT_EQ(Channels(users.At(0)), (std::vector<std::string>{"#a", "#b"}));
}

TEST(KUserList, FindWithoutCreateLeavesTheListAlone) {
    KUserList users;
    EXPECT_EQ(users.Find("ann", false), nullptr);
    EXPECT_EQ(users.Count(), 0u);
    KIRCUser* ann = users.Find("ann", true);
    // Comparing pointers shows that a later lookup hands back the stored record itself, not a copy
    // or a second one.
    EXPECT_EQ(users.Find("ann", false), ann);
    EXPECT_EQ(users.Find("ann", true), ann);
    EXPECT_EQ(users.Count(), 1u);
    // One past the last index gives null.
    EXPECT_EQ(users.At(1), nullptr);
}

TEST(KUserList, NicksDifferingInCaseAreTwoRecords) {
    KUserList users;
    Join(users, "Ann", "#a");
    Join(users, "ann", "#b");
    EXPECT_EQ(Nicks(users), (std::vector<std::string>{"Ann", "ann"}));
    EXPECT_EQ(Channels(users.Find("ann", false)), (std::vector<std::string>{"#b"}));
}

TEST(KUserList, NickFromAnUnknownUserCreatesARenamedRecord) {
    KUserList users;
    Nick(users, "old", "new");
    EXPECT_EQ(Nicks(users), (std::vector<std::string>{"new"}));
    EXPECT_TRUE(users.At(0)->channels.empty());
    EXPECT_EQ(users.Find("old", false), nullptr);
}

TEST(KUserList, QuitTakesTheOlderOfTwoRecordsWithOneNick) {
    KUserList users;
    Join(users, "bob", "#a");
    Join(users, "ann", "#b");
    Part(users, "bob", "#a"); // bob's record stays, with no channels
    // ann's record, still in #b, becomes a second bob behind the first, which has no channels. The
    // channels are what tells the two apart below.
    Nick(users, "ann", "bob");
    ASSERT_EQ(Nicks(users), (std::vector<std::string>{"bob", "bob"}));
    EXPECT_EQ(users.Find("bob", false), users.At(0));

    // Remove takes out one record per call and hands over its ownership, so the record can still
    // be read after it has left the list.
    std::unique_ptr<KIRCUser> first = users.Remove("bob");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->channels.empty()) << "the older record is the first bob's";
    ASSERT_EQ(users.Count(), 1u);
    EXPECT_EQ(Channels(users.At(0)), (std::vector<std::string>{"#b"}));

    std::unique_ptr<KIRCUser> second = users.Remove("bob");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Channels(second.get()), (std::vector<std::string>{"#b"}));
    EXPECT_EQ(users.Count(), 0u);
}

TEST(KUserList, RemovingAnUnknownNickChangesNothing) {
    KUserList users;
    Join(users, "ann", "#a");
    EXPECT_EQ(users.Remove("bob"), nullptr);
    EXPECT_EQ(users.Remove("Ann"), nullptr);
    EXPECT_EQ(Nicks(users), (std::vector<std::string>{"ann"}));
}

TEST(KUserList, ClearForgetsEveryone) {
    KUserList users;
    Join(users, "ann", "#a");
    Join(users, "bob", "#a");
    users.Clear();
    EXPECT_EQ(users.Count(), 0u);
    EXPECT_EQ(users.Find("ann", false), nullptr);
    EXPECT_EQ(users.Remove("bob"), nullptr);
}
