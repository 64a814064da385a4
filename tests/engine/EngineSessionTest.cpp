/*
 * Plays whole conversations against a session without a network: server lines go in through Feed,
 * the user's text through Type, and the results are compared as windows with the lines each one
 * shows. Feed hands back what was shown since the last Feed, including echoes of text typed in
 * between, and Wire does the same for lines sent to the server, so the order of these calls
 * decides what a check sees. Settings live in a store shared by the process, which some tests
 * change while a session is already running. Those that put files into the settings folder take
 * them out again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/KSettings.h"
#include "config/KSettingsStore.h"
#include "protocol/KIRCSession.h"
#include "tests/support/EngineCase.h"
#include "tests/support/KeptLinesOutput.h"
#include "tests/support/WireLines.h"

namespace {

// The folder is created first because an ofstream creates no directories. The stream is a
// temporary that closes at the end of its statement, so the text is on disk when the function
// returns.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

} // namespace

// One session runs through all the steps, so each expected state builds on the lines fed before
// it.
TEST(EngineSession, RegistrationGreetingChannelsTalkNickQuitAndPart) {
    EngineScenario s;
    EXPECT_EQ(s.Registration(), (Lines{"USER user * * :Real Name", "NICK me"}));

    // Numerics 005, 375 and 376 are fed but show nothing, which is why seven lines in give four
    // lines out.
    EXPECT_EQ(s.Feed({
                  ":irc.example.net NOTICE * :*** Looking up your hostname",
                  ":irc.example.net 001 me :Welcome to the Internet Relay Network me!user@h",
                  ":irc.example.net 005 me CHANTYPES=# :are supported by this server",
                  ":irc.example.net 251 me :There are 3 users on 1 server",
                  ":irc.example.net 375 me :- irc.example.net Message of the day -",
                  ":irc.example.net 372 me :- Be nice",
                  ":irc.example.net 376 me :End of MOTD command",
              }),
              (Windows{{"Private",
                        {{"NOTICE", "<irc.example.net> *** Looking up your hostname\n"},
                         {"001", "*** Welcome to the Internet Relay Network me!user@h\n"},
                         {"251", "*** There are 3 users on 1 server\n"},
                         {"372", "*** - Be nice\n"}}}}));
    // Our own nickname is already a known user before any channel is joined, with an empty channel
    // list.
    EXPECT_EQ(s.State().users, (Users{{"me", {}}}));

    // 366 only closes the list of names and shows nothing. The 353 line is shown with its @ and +
    // as the server sent them.
    EXPECT_EQ(s.Feed({
                  ":me!user@h JOIN :#orvellan",
                  ":irc.example.net 332 me #orvellan :Release planning",
                  ":irc.example.net 353 me = #orvellan :@tanaka +suzuki me",
                  ":irc.example.net 366 me #orvellan :End of NAMES list",
                  ":me!user@h JOIN :#nihongo",
                  ":irc.example.net 331 me #nihongo :No topic is set",
                  ":irc.example.net 353 me = #nihongo :tanaka yamada me",
                  ":irc.example.net 366 me #nihongo :End of NAMES list",
              }),
              (Windows{{"#orvellan",
                        {{"JOIN", "me has joined channel #orvellan\n"},
                         {"332", "Topic for #orvellan: Release planning\n"},
                         {"353", "#orvellan = @tanaka +suzuki me\n"}}},
                       {"#nihongo",
                        {{"JOIN", "me has joined channel #nihongo\n"},
                         {"331", "No topic is set for #nihongo\n"},
                         {"353", "#nihongo = tanaka yamada me\n"}}}}));
    EngineState joined = s.State();
    EXPECT_EQ(joined.windows, (Lines{"me", "#orvellan", "#nihongo"}));
    // The status symbols are not part of a name: @tanaka and +suzuki are kept as tanaka and
    // suzuki. tanaka is listed in both channels but stays one user with two channels.
    EXPECT_EQ(joined.users, (Users{{"me", {"#nihongo", "#orvellan"}},
                                   {"tanaka", {"#nihongo", "#orvellan"}},
                                   {"suzuki", {"#orvellan"}},
                                   {"yamada", {"#nihongo"}}}));

    // Typed text is echoed at once as >me<, before any server line, so the next Feed returns the
    // echoes ahead of the answers.
    s.Type("#orvellan", "hello all");
    s.Type("#nihongo", "こんにちは");
    EXPECT_EQ(
        s.Feed({
            ":tanaka!t@h PRIVMSG #orvellan :hi me",
            JisLine(":yamada!y@h PRIVMSG #nihongo :今日は寒いですね"),
            ":suzuki!s@h PRIVMSG me :a private word",
        }),
        (Windows{{"#orvellan", {{"PRIVMSG", ">me< hello all\n"}, {"PRIVMSG", "<tanaka> hi me\n"}}},
                 {"#nihongo",
                  {{"PRIVMSG", ">me< こんにちは\n"}, {"PRIVMSG", "<yamada> 今日は寒いですね\n"}}},
                 {"Private", {{"PRIVMSG", "<suzuki> a private word\n"}}}}));
    // The window shows the Japanese text as typed, while the wire must carry it in JIS bytes;
    // JisLine builds that form for the comparison.
    EXPECT_EQ(s.Wire(),
              (Lines{"PRIVMSG #orvellan :hello all", JisLine("PRIVMSG #nihongo :こんにちは")}));

    // NICK and QUIT name no channel, so the session has to find the windows from the channels it
    // keeps for the user. tanaka is in both channels and the rename shows twice; yamada is only in
    // #nihongo and the QUIT shows once.
    EXPECT_EQ(s.Feed({
                  ":tanaka!t@h NICK :tanaka_",
                  ":yamada!y@h QUIT :Leaving",
                  ":me!user@h PART #nihongo :see you",
                  ":tanaka_!t@h PRIVMSG #orvellan :bye for now",
              }),
              (Windows{{"#nihongo",
                        {{"NICK", "tanaka is now known as tanaka_\n"},
                         {"QUIT", "yamada has left IRC (Leaving)\n"},
                         {"PART", "me has left channel #nihongo (see you)\n"}}},
                       {"#orvellan",
                        {{"NICK", "tanaka is now known as tanaka_\n"},
                         {"PRIVMSG", "<tanaka_> bye for now\n"}}}}));
    // Leaving #nihongo closes its window and takes the channel from the users who remain: tanaka_
    // keeps #orvellan, and yamada went with the QUIT.
    EngineState parted = s.State();
    EXPECT_EQ(parted.nickname, "me");
    EXPECT_EQ(parted.windows, (Lines{"me", "#orvellan"}));
    EXPECT_EQ(
        parted.users,
        (Users{{"me", {"#orvellan"}}, {"tanaka_", {"#orvellan"}}, {"suzuki", {"#orvellan"}}}));
    // The PART came from the server, so it must not make the session send a PART of its own.
    EXPECT_EQ(s.Wire(), Lines{});
}

TEST(EngineSession, TemplatesFromTheFormatFileReplaceACommandsAndAReplysTemplate) {
    const std::filesystem::path folder = KSettings::SettingsFolder();
    ASSERT_FALSE(folder.empty());
    WriteFile(folder / "Orvellan.conf", "FormatFile formats.txt\n");
    // RPL_TOPIC takes two lines; the JOIN template holds a tab and the nickname in use.
    WriteFile(folder / "formats.txt", "JOIN   --> %NICK joins %CHANNEL (seen by %UNICK)\\tok\n"
                                      "RPL_TOPIC  Topic of %CHANNEL:\\n%TOPIC\n");

    // The session exists before the settings are read again, so it has to take up the new
    // templates while running.
    EngineScenario s;
    KSettingsStore::Reload();
    // Once Reload has read the files they can go: the lines below are formatted from what was
    // loaded, and later tests find a clean folder.
    std::filesystem::remove(folder / "Orvellan.conf");
    std::filesystem::remove(folder / "formats.txt");

    // Our own JOIN opens the window for #x; its line is dropped here because only the next two are
    // compared.
    s.Feed({":me!u@h JOIN #x"});
    // The spaces between a command and its template are not part of the template, so the line
    // starts at the arrow. The file holds a backslash and a letter for the tab and the line feed,
    // and both come out as the real characters.
    EXPECT_EQ(s.Feed({":ann!a@h JOIN #x", ":srv 332 me #x :Release planning"}),
              (Windows{{"#x",
                        {{"JOIN", "--> ann joins #x (seen by me)\tok\n"},
                         {"332", "Topic of #x:\nRelease planning\n"}}}}));
}

TEST(EngineSession, StartupCommandsGoOutOnceAtTheEndOfTheGreeting) {
    const std::filesystem::path startup =
        std::filesystem::path(KSettings::SettingsFolder()) / "startup.txt";
    // Only one line is left to send: the comment and the blank line are skipped, and the indent
    // before JOIN is taken off.
    WriteFile(startup, "# joined at start\n\n   JOIN #start\n");
    {
        EngineScenario s;
        EngineScenario::ChangeSettings(
            [&](KSettings& settings) { settings.startupFile = startup.string(); });
        // A server without a message of the day ends its greeting with 422.
        EXPECT_EQ(s.Feed({":srv 422 me :MOTD File is missing"}),
                  (Windows{{"Private", {{"422", "*** No message of the day in srv\n"}}}}));
        EXPECT_EQ(s.Wire(), Lines{"JOIN #start"});
        // A later message of the day (a /MOTD) sends nothing again.
        EXPECT_EQ(s.Feed({":srv 376 me :End of MOTD command", ":srv 422 me :No MOTD"}).size(), 1u);
        EXPECT_EQ(s.Wire(), Lines{});
    }
    std::filesystem::remove(startup);
}

TEST(EngineSession, AChangedTemplateShowsOnTheVeryNextLine) {
    EngineScenario s;
    s.Feed({":me!u@h JOIN :#x"});
    // The same line is fed each time, so a difference in the result can come only from the
    // template.
    const std::string line = ":ann!a@h PRIVMSG #x :hi";
    EXPECT_EQ(s.Feed({line}), (Windows{{"#x", {{"PRIVMSG", "<ann> hi\n"}}}}));
    // As long as the built-in one: only its content tells it apart.
    EngineScenario::SetTemplate("PRIVMSG", "[%NICK] %MESSAGE");
    EXPECT_EQ(s.Feed({line}), (Windows{{"#x", {{"PRIVMSG", "[ann] hi\n"}}}}));
    EngineScenario::SetTemplate("PRIVMSG", "%MESSAGE (%NICK to %UNICK)");
    EXPECT_EQ(s.Feed({line}), (Windows{{"#x", {{"PRIVMSG", "hi (ann to me)\n"}}}}));
}

TEST(EngineSession, AnEmptyUserNameRegistersUnderTheNickname) {
    KSettings settings;
    settings.nickName = "kei";
    settings.realName = "Kei";
    // The settings are installed before the session is built, with the user name left empty, so
    // USER has to fall back to kei.
    KSettingsStore::Install(settings);
    // Declared before the session that writes to it, so it is destroyed after it.
    KeptLinesOutput output;
    KIRCSession session(output);
    // Registration starts when the link opens; no server line is needed for USER and NICK to go
    // out.
    session.LinkOpened();
    EXPECT_EQ(output.sent, (Lines{"USER kei * * :Kei", "NICK kei"}));
}
