// The message-splitting cases of the IRC community's public parser tests, written as a table of
// our own: source, command and parameters of each line, with its tags set aside. Left out, as no
// RFC 1459 client is expected to read them: the decoding of tag values (escapes, duplicates),
// which nothing here reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/KIRCMessage.h"

namespace {

struct SplitCase {
    std::string line;
    std::string tags; // the tag block without its "@"
    std::string source;
    std::string command;
    std::vector<std::string> params;
};

// clang-format off
const std::vector<SplitCase> kSplitCases = {
    // Simple lines.
    {"foo bar baz asdf", "", "", "foo", {"bar", "baz", "asdf"}},
    {":coolguy foo bar baz asdf", "", "coolguy", "foo", {"bar", "baz", "asdf"}},
    // The trailing parameter.
    {"foo bar baz :asdf quux", "", "", "foo", {"bar", "baz", "asdf quux"}},
    {"foo bar baz :", "", "", "foo", {"bar", "baz", ""}},
    {"foo bar baz ::asdf", "", "", "foo", {"bar", "baz", ":asdf"}},
    {":coolguy foo bar baz :asdf quux", "", "coolguy", "foo", {"bar", "baz", "asdf quux"}},
    {":coolguy foo bar baz :  asdf quux ", "", "coolguy", "foo", {"bar", "baz", "  asdf quux "}},
    {":coolguy PRIVMSG bar :lol :) ", "", "coolguy", "PRIVMSG", {"bar", "lol :) "}},
    {":coolguy foo bar baz :", "", "coolguy", "foo", {"bar", "baz", ""}},
    {":coolguy foo bar baz :  ", "", "coolguy", "foo", {"bar", "baz", "  "}},
    // Tags, set aside whatever they hold.
    {"@a=b;c=32;k;rt=ql7 foo", "a=b;c=32;k;rt=ql7", "", "foo", {}},
    {"@a=b\\\\and\\nk;c=72\\s45;d=gh\\:764 foo", "a=b\\\\and\\nk;c=72\\s45;d=gh\\:764", "", "foo", {}},
    {"@c;h=;a=b :quux ab cd", "c;h=;a=b", "quux", "ab", {"cd"}},
    {"@tag1=value1;tag2;vendor1/tag3=value2;vendor2/tag4= :irc.example.com COMMAND param1 param2 :param3 param3",
     "tag1=value1;tag2;vendor1/tag3=value2;vendor2/tag4=", "irc.example.com", "COMMAND",
     {"param1", "param2", "param3 param3"}},
    {"@tag1=value1;tag2;vendor1/tag3=value2;vendor2/tag4 COMMAND param1 param2 :param3 param3",
     "tag1=value1;tag2;vendor1/tag3=value2;vendor2/tag4", "", "COMMAND",
     {"param1", "param2", "param3 param3"}},
    {"@foo=\\\\\\\\\\:\\\\s\\s\\r\\n COMMAND", "foo=\\\\\\\\\\:\\\\s\\s\\r\\n", "", "COMMAND", {}},
    {"@foo=\\ COMMAND", "foo=\\", "", "COMMAND", {}},
    {"@foo=\\b COMMAND", "foo=\\b", "", "COMMAND", {}},
    {"@foo=a\\b COMMAND", "foo=a\\b", "", "COMMAND", {}},
    {"@tag1=1;tag2=3;tag3=4;tag1=5 COMMAND", "tag1=1;tag2=3;tag3=4;tag1=5", "", "COMMAND", {}},
    {"@tag1=1;tag2=3;tag3=4;tag1=5;vendor/tag2=8 COMMAND", "tag1=1;tag2=3;tag3=4;tag1=5;vendor/tag2=8",
     "", "COMMAND", {}},
    // Sources and commands.
    {":src JOIN #chan", "", "src", "JOIN", {"#chan"}},
    {":src JOIN :#chan", "", "src", "JOIN", {"#chan"}},
    {":src AWAY", "", "src", "AWAY", {}},
    {":src AWAY ", "", "src", "AWAY", {}},
    {":cool\tguy foo bar baz", "", "cool\tguy", "foo", {"bar", "baz"}},
    {":coolguy!ag@net\x03" "5w\x03" "ork.admin PRIVMSG foo :bar baz", "",
     "coolguy!ag@net\x03" "5w\x03" "ork.admin", "PRIVMSG", {"foo", "bar baz"}},
    {":coolguy!~ag@n\x02" "et\x03" "05w\x0f" "ork.admin PRIVMSG foo :bar baz", "",
     "coolguy!~ag@n\x02" "et\x03" "05w\x0f" "ork.admin", "PRIVMSG", {"foo", "bar baz"}},
    {":irc.example.com COMMAND param1 param2 :param3 param3", "", "irc.example.com", "COMMAND",
     {"param1", "param2", "param3 param3"}},
    {"COMMAND", "", "", "COMMAND", {}},
    // What real servers send: runs of spaces, and spaces at the end.
    {":gravel.mozilla.org 432  #momo :Erroneous Nickname: Illegal characters", "",
     "gravel.mozilla.org", "432", {"#momo", "Erroneous Nickname: Illegal characters"}},
    {":gravel.mozilla.org MODE #tckk +n ", "", "gravel.mozilla.org", "MODE", {"#tckk", "+n"}},
    {":services.esper.net MODE #foo-bar +o foobar  ", "", "services.esper.net", "MODE",
     {"#foo-bar", "+o", "foobar"}},
    // Modes with a trailing parameter.
    {":SomeOp MODE #channel :+i", "", "SomeOp", "MODE", {"#channel", "+i"}},
    {":SomeOp MODE #channel +oo SomeUser :AnotherUser", "", "SomeOp", "MODE",
     {"#channel", "+oo", "SomeUser", "AnotherUser"}},
    // Beyond the public cases: tag blocks that hold nothing or nothing else.
    {"@ :srv PING :x", "", "srv", "PING", {"x"}},
    {"@a=b", "a=b", "", "", {}},
    {"@a=b   PING", "a=b", "", "PING", {}},
};
// clang-format on

} // namespace

TEST(MessageSplit, ThePublicParserCasesSplitAsAnRfc1459ClientReadsThem) {
    for (const SplitCase& c : kSplitCases) {
        SCOPED_TRACE(c.line);
        KIRCMessage m(nullptr, c.line);
        EXPECT_EQ(m.tags, c.tags);
        EXPECT_EQ(m.prefix, c.source);
        EXPECT_EQ(m.command, c.command);
        // Parameters the line does not have read as empty, as an empty trailing one does.
        std::vector<std::string> params(m.params.begin(), m.params.end());
        std::vector<std::string> expected = c.params;
        expected.resize(KIRCMessage::kMaxParams);
        EXPECT_EQ(params, expected);
    }
}

TEST(MessageSplit, AnEightKilobyteTagBlockLeavesTheLineBehindIt) {
    const std::string tags = "a=" + std::string(8192, 'v') + ";b";
    for (const std::string& rest : {std::string(":ann!a@h PRIVMSG #x :hi"),
                                    std::string(":ann!a@h PRIVMSG #x :") + std::string(600, 'y')}) {
        const std::string line = "@" + tags + " " + rest;
        KIRCMessage m(nullptr, line);
        EXPECT_EQ(m.tags.size(), tags.size());
        EXPECT_EQ(m.prefix, "ann!a@h");
        EXPECT_EQ(m.command, "PRIVMSG");
        EXPECT_EQ(m.params[0], "#x");
        EXPECT_EQ(m.params[1], rest.substr(rest.find(" :") + 2));
    }
}
