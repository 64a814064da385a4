/*
 * Checks where settings get their values when built-in values, the environment, the password
 * database, the settings file and a format file compete. A test sets variables and writes files
 * first and then calls LoadedStore, since a store takes up what is there when it loads. Calling
 * Reload on the same store instead lays the new file over the values already held, and several
 * tests depend on that difference. The shared KSettingsStore, where a reload puts in a new
 * snapshot, has a test of its own.
 */
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ConfigFixture.h"
#include "config/FormatTable.h"
#include "config/KSettingsStore.h"

namespace {

using PreferenceTest = ConfigTest;

// An empty USER counts as set, so the user name is not looked up in the password database and
// stays empty. The nickname, which would follow it, stays empty too.
TEST_F(PreferenceTest, BuiltInValuesWithoutFileOrEnvironment) {
    setenv("USER", "", 1); // keeps the account out of it
    auto store = LoadedStore();
    EXPECT_EQ(store->server, "");
    EXPECT_EQ(store->port, 6667);
    EXPECT_EQ(store->userName, "");
    EXPECT_EQ(store->nickName, "");
    EXPECT_EQ(store->password, "");
    EXPECT_FALSE(store->showTime);
    EXPECT_EQ(store->textColor, make_color(0, 0, 0, 255));
    EXPECT_EQ(store->backgroundColor, make_color(255, 255, 255, 255));
    EXPECT_EQ(store->selectionColor, make_color(128, 128, 128, 255));
    EXPECT_EQ(store->errorColor, make_color(192, 0, 0, 255));
    EXPECT_EQ(store->systemColor, make_color(0, 64, 0, 255));
    EXPECT_EQ(store->timeColor, make_color(0, 0, 192, 255));
    EXPECT_EQ(store->font, *be_plain_font);
    EXPECT_EQ(store->startupFile, "");
    EXPECT_EQ(store->Format("JOIN"), "%NICK has joined channel %CHANNEL");
}

// The loop compares the store with the table, so it still passes when a default is reworded; the
// literal texts after it are what pins the wording, character for character. Lookup through Format
// is exact: "join" throws, although the files accept keys in any letter case.
TEST_F(PreferenceTest, FormatTableHasTheEightySixKeysAndRejectsOthers) {
    auto store = LoadedStore();
    EXPECT_EQ(store->templates.size(), 86u);
    for (const FormatDefault& format : kFormatDefaults)
        EXPECT_EQ(store->Format(format.key), format.text) << format.key;
    EXPECT_EQ(store->Format("RPL_NOWAWAY"), "*** You have beem marked as being away");
    EXPECT_EQ(store->Format("ERR_ERRONEUSNICKNAME"),
              "Orvellan: Erroneus Nickname.  Choose a new one with '/NICK newnick'.");
    EXPECT_EQ(store->Format("RPL_ISON.no"), "No one you requested is on now.");
    EXPECT_THROW(store->Format("join"), std::out_of_range);
    EXPECT_THROW(store->Format("PRIVMSG.SELF"), std::out_of_range);
    EXPECT_THROW(store->Format(""), std::out_of_range);
}

TEST_F(PreferenceTest, EnvironmentFillsTheStore) {
    setenv("IRCSERVER", "irc.example.org", 1);
    setenv("IRCPORT", "7000", 1);
    setenv("USER", "taro", 1);
    setenv("IRCNAME", "Yamada Taro", 1);
    // IRCNAME is set as well and wins, so this value must not show up.
    setenv("NAME", "not used", 1);
    setenv("IRCNICK", "taro_", 1);
    setenv("IRCPASSWORD", "s3cret", 1);
    auto store = LoadedStore();
    EXPECT_EQ(store->server, "irc.example.org");
    EXPECT_EQ(store->port, 7000);
    EXPECT_EQ(store->userName, "taro");
    EXPECT_EQ(store->realName, "Yamada Taro");
    EXPECT_EQ(store->nickName, "taro_");
    EXPECT_EQ(store->password, "s3cret");
    // Nothing names the four parts here, so each falls back to the full real name.
    for (const std::string* part : {&store->realNameFamily, &store->realNameGiven,
                                    &store->realNameAdana, &store->realNameYomi})
        EXPECT_EQ(*part, "Yamada Taro");
}

TEST_F(PreferenceTest, IrcPortNeedsOneOrMore) {
    // Leading space and a plus sign are allowed and whatever follows the digits is dropped, so "
    // +7001x" gives 7001. A number below 1 leaves the default 6667. 70000 is narrowed to uint16:
    // 70000 - 65536 = 4464.
    const std::pair<const char*, uint16> cases[] = {
        {"0", 6667},    {"-5", 6667},      {"abc", 6667},   {"", 6667},
        {"7000", 7000}, {" +7001x", 7001}, {"70000", 4464},
    };
    for (const auto& [value, port] : cases) {
        setenv("IRCPORT", value, 1);
        EXPECT_EQ(LoadedStore()->port, port) << "IRCPORT=" << value;
    }
}

// NAME stands in for an unset IRCNAME. With IRCNICK unset the nickname follows the user name,
// which is empty in the first half and the account's in the second.
TEST_F(PreferenceTest, NameFallBacks) {
    setenv("NAME", "From Name", 1);
    setenv("USER", "", 1);
    auto store = LoadedStore();
    EXPECT_EQ(store->realName, "From Name");
    EXPECT_EQ(store->userName, ""); // set but empty still counts
    EXPECT_EQ(store->nickName, "");

    // Without USER and the name variables the password database speaks.
    unsetenv("USER");
    unsetenv("NAME");
    passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    // A std::string must not be built from a null pointer, so a null pw_gecos counts as empty
    // text.
    std::string gecos = entry->pw_gecos ? entry->pw_gecos : "";
    store = LoadedStore();
    EXPECT_EQ(store->userName, entry->pw_name);
    EXPECT_EQ(store->nickName, entry->pw_name);
    // The real name is the text before the first comma. Without a comma find gives npos, and
    // substr then keeps the whole text.
    EXPECT_EQ(store->realName, gecos.substr(0, gecos.find(',')));
}

// The file beats the environment for the values it names, here nickname and server; the others
// keep what the environment gave. Name parts without a line of their own are derived: family
// follows the real name, while adana and yomi follow the given name, so the one line
// RealName.given sets three of them to Hanako.
TEST_F(PreferenceTest, LayersFromBuiltInToDerivedDefaults) {
    setenv("USER", "envuser", 1);
    setenv("IRCNAME", "Env Name", 1);
    setenv("IRCNICK", "envnick", 1);
    setenv("IRCSERVER", "env.example.org", 1);
    WriteConfig("NickName filenick\nServer file.example.org\nRealName.given Hanako\n");
    auto store = LoadedStore();
    EXPECT_EQ(store->nickName, "filenick");
    EXPECT_EQ(store->server, "file.example.org");
    EXPECT_EQ(store->userName, "envuser");
    EXPECT_EQ(store->realName, "Env Name");
    EXPECT_EQ(store->realNameFamily, "Env Name");
    EXPECT_EQ(store->realNameGiven, "Hanako");
    EXPECT_EQ(store->realNameAdana, "Hanako");
    EXPECT_EQ(store->realNameYomi, "Hanako");

    // A later reading that no longer names a value keeps it; so does a missing file.
    WriteConfig("# nothing but a comment\n\n");
    // This is the same store, so it already holds filenick and file.example.org. A fresh store
    // would go back to envnick and env.example.org.
    store->Reload();
    EXPECT_EQ(store->nickName, "filenick");
    EXPECT_EQ(store->server, "file.example.org");
    std::filesystem::remove(ConfigPath());
    store->Reload();
    EXPECT_EQ(store->nickName, "filenick");
    EXPECT_EQ(store->realNameGiven, "Hanako");

    // IRCNICK wins over the user name; the user name fills an empty nickname.
    unsetenv("IRCNICK");
    // The file is gone by now, so a fresh store has no filenick to start from; with IRCNICK unset
    // too, the nickname comes from USER.
    EXPECT_EQ(LoadedStore()->nickName, "envuser");
}

// Keys match in any letter case, one '=' set off by spaces is skipped, and a value may hold spaces
// but ends before a '#'.
TEST_F(PreferenceTest, ConfigurationKeysSetTheirFields) {
    WriteConfig("server irc.example.net\n"
                "USERNAME hanako\n"
                "RealName Suzuki Hanako\n"
                "Password = pass word\n"
                "Startup cmds\n"
                "Message.Away Gone for lunch # back soon\n"
                "Message.Part bye\n"
                "Message.Quit =\n"
                "Color.Text 102030\n"
                "Color.Background FFFFF0\n"
                "Color.Selection 0a0b0c\n"
                "Color.Error ff0000\n"
                "Color.System f00\n"
                "Color.Time #0000ff\n"
                "Font.Family Test Sans\n"
                "Font.Style Bold\n"
                "Font.Size 14\n"
                "RealName.family Suzuki\n"
                "RealName.yomi Hanachan\n");
    // The Password line of the file has to win over this.
    setenv("IRCPASSWORD", "env-secret", 1);
    auto store = LoadedStore();
    EXPECT_EQ(store->server, "irc.example.net");
    EXPECT_EQ(store->userName, "hanako");
    EXPECT_EQ(store->realName, "Suzuki Hanako");
    EXPECT_EQ(store->password, "pass word");
    // A relative Startup name is taken from the settings folder, not from the working directory.
    EXPECT_EQ(store->startupFile, Folder() + "cmds");
    EXPECT_EQ(store->awayMessage, "Gone for lunch");
    EXPECT_EQ(store->partMessage, "bye");
    EXPECT_EQ(store->quitMessage, "");
    EXPECT_EQ(store->textColor, make_color(0x10, 0x20, 0x30, 255));
    EXPECT_EQ(store->backgroundColor, make_color(255, 255, 240, 255));
    // 0a0b0c splits into 0a, 0b and 0c, which are 10, 11 and 12.
    EXPECT_EQ(store->selectionColor, make_color(10, 11, 12, 255));
    EXPECT_EQ(store->errorColor, make_color(255, 0, 0, 255));
    // This colour and the next keep their built-in values: f00 has three digits instead of six,
    // and in #0000ff the '#' starts a comment, which leaves Color.Time without a value.
    EXPECT_EQ(store->systemColor, make_color(0, 64, 0, 255));
    EXPECT_EQ(store->timeColor, make_color(0, 0, 192, 255));
    EXPECT_EQ(store->font.Family(), "Test Sans");
    EXPECT_EQ(store->font.Style(), "Bold");
    EXPECT_EQ(store->font.Size(), 14);
    EXPECT_EQ(store->realNameFamily, "Suzuki");
    // There is no RealName.given line, so the given name falls back to the full real name and
    // adana follows it. Yomi has a line of its own and does not.
    EXPECT_EQ(store->realNameGiven, "Suzuki Hanako");
    EXPECT_EQ(store->realNameAdana, "Suzuki Hanako");
    EXPECT_EQ(store->realNameYomi, "Hanachan");

    // Directly followed by '=', Message.Quit is not read at all.
    store->quitMessage = "kept";
    // An empty value read from the file would replace "kept". "Startup =" differs by its space:
    // the space ends the key, so an empty value is read and joined to the folder, which gives the
    // folder itself.
    WriteConfig("Message.Quit=\nStartup =\n");
    store->Reload();
    EXPECT_EQ(store->quitMessage, "kept");
    EXPECT_EQ(store->startupFile, Folder());
    WriteConfig("Startup /etc/orvellan-cmds\n");
    store->Reload();
    EXPECT_EQ(store->startupFile, "/etc/orvellan-cmds");
}

// Port has no lower limit here, unlike IRCPORT: 0 and abc both give 0, and -5 becomes 65536 - 5 =
// 65531. Font sizes count from 9 to 72, both included; 8, 73 and abc keep the plain font's size.
// ShowTime is switched on by the word true in either letter case, while yes and truer leave it
// off.
TEST_F(PreferenceTest, NumbersAndSwitches) {
    struct Case {
        const char* line;
        uint16 port;
        float fontSize;
        bool showTime;
    };
    // The plain font's size depends on the system, so it is read rather than written out.
    const float plain = be_plain_font->Size();
    const Case cases[] = {
        {"Port 0", 0, plain, false},          {"Port -5", 65531, plain, false},
        {"Port 70000", 4464, plain, false},   {"Port abc", 0, plain, false},
        {"Port 6697", 6697, plain, false},    {"Font.Size 8", 6667, plain, false},
        {"Font.Size 9", 6667, 9, false},      {"Font.Size 72", 6667, 72, false},
        {"Font.Size 73", 6667, plain, false}, {"Font.Size abc", 6667, plain, false},
        {"ShowTime TRUE", 6667, plain, true}, {"ShowTime true", 6667, plain, true},
        {"ShowTime yes", 6667, plain, false}, {"ShowTime truer", 6667, plain, false},
    };
    for (const Case& c : cases) {
        WriteConfig(std::string(c.line) + "\n");
        // A reload would keep values from earlier cases, so every case loads a store of its own.
        auto store = LoadedStore();
        EXPECT_EQ(store->port, c.port) << c.line;
        EXPECT_EQ(store->font.Size(), c.fontSize) << c.line;
        EXPECT_EQ(store->showTime, c.showTime) << c.line;
    }
}

// TLS moves the port from 6667 to 6697 when no Port line is given. The number alone cannot decide
// this: an explicit Port 6667 stays 6667 with TLS on, so the settings have to know that a port was
// given. A ConnectTimeout of 0 or less keeps the default 20.
TEST_F(PreferenceTest, TheLinksSettings) {
    struct Case {
        const char* lines;
        uint16 port; // the port connected to
        bool tls;
        int32 connectTimeout;
        bool reconnect;
        const char* certificate; // after the settings folder when relative
    };
    const Case cases[] = {
        {"", 6667, false, 20, true, ""},
        {"TLS true\n", 6697, true, 20, true, ""},
        {"TLS TRUE\nPort 7000\n", 7000, true, 20, true, ""},
        {"Port 6667\nTLS true\n", 6667, true, 20, true, ""}, // a Port given stays
        {"TLS yes\n", 6667, false, 20, true, ""},
        {"ConnectTimeout 5\nReconnect false\n", 6667, false, 5, false, ""},
        {"ConnectTimeout 0\n", 6667, false, 20, true, ""},
        {"ConnectTimeout -3\n", 6667, false, 20, true, ""},
        {"TLS.Certificate me.pem\n", 6667, false, 20, true, "me.pem"},
        {"TLS.Certificate /etc/me.pem\n", 6667, false, 20, true, "/etc/me.pem"},
    };
    for (const Case& c : cases) {
        WriteConfig(c.lines);
        auto store = LoadedStore();
        EXPECT_EQ(store->ServerPort(), c.port) << c.lines;
        EXPECT_EQ(store->tls, c.tls) << c.lines;
        EXPECT_EQ(store->connectTimeout, c.connectTimeout) << c.lines;
        EXPECT_EQ(store->reconnect, c.reconnect) << c.lines;
        const std::string certificate = c.certificate;
        // front() is undefined on an empty string, so empty() has to be tested first.
        if (certificate.empty() || certificate.front() == '/')
            EXPECT_EQ(store->tlsCertificate, certificate) << c.lines;
        else
            EXPECT_EQ(store->tlsCertificate, KSettings::SettingsFolder() + certificate)
                << c.lines;
    }
}

// An unusable settings file is no error for the caller: LoadedStore still returns a store, filled
// from the environment and the built-in values.
TEST_F(PreferenceTest, ConfigurationThatIsADirectoryOrJunkChangesNothing) {
    setenv("IRCNICK", "nick", 1);
    std::filesystem::create_directory(ConfigPath());
    EXPECT_EQ(LoadedStore()->nickName, "nick");
    // The directory has to go before WriteConfig can create a file of the same name.
    std::filesystem::remove(ConfigPath());
    std::string junk(5000, '\0');
    // 7919 is odd, so among 256 indexes in a row every byte value comes up once, line feeds and
    // NULs included. The bytes are the same on every run.
    for (int i = 0; i < 5000; ++i)
        junk[i] = static_cast<char>(i * 7919);
    WriteConfig(junk);
    auto store = LoadedStore();
    EXPECT_EQ(store->nickName, "nick");
    EXPECT_EQ(store->templates.size(), 86u);
}

// Both passwords begin with hunter2, so one search finds either of them, whether it was printed
// while loading or while reloading.
TEST_F(PreferenceTest, PasswordIsNeverPrinted) {
    setenv("IRCPASSWORD", "hunter2-env", 1);
    WriteConfig("Password hunter2-file\nPasword typo\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto store = LoadedStore();
    store->Reload();
    // Capturing ends before the checks, so that the message of a failed check reaches the real
    // output.
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(store->password, "hunter2-file");
    EXPECT_EQ(out.find("hunter2"), std::string::npos);
    EXPECT_EQ(err.find("hunter2"), std::string::npos);
}

// Adds nothing to ConfigTest; it gives the format file's tests a suite name of their own.
class FormatFileTest : public ConfigTest {};

// A template comes from the format file if that names it, else from a Format. line of the settings
// file, else from the built-in table. PRIVMSG is in all three and gives the format file's text,
// JOIN gives the settings file's, NOTICE the table's. Keys in the format file stand without the
// Format. prefix, so Format.NICK matches nothing there.
TEST_F(FormatFileTest, SourcesInOrderOfStrength) {
    WriteConfig("FormatFile formats\n"
                "Format.PRIVMSG [%NICK] %MESSAGE\n"
                "Format.JOIN -> %NICK %CHANNEL\n"
                "Format.RPL_WHOISUSER not a key here\n");
    WriteFile(Folder() + "formats", "PRIVMSG {%NICK} %MESSAGE\n"
                                    "rpl_whoisuser %NICK <%USER@%HOST>\n"
                                    "Format.NICK ignored here\n"
                                    "Server ignored too\n");
    auto store = LoadedStore();
    EXPECT_EQ(store->Format("PRIVMSG"), "{%NICK} %MESSAGE");
    EXPECT_EQ(store->Format("NOTICE"), "<%NICK> %MESSAGE");
    EXPECT_EQ(store->Format("JOIN"), "-> %NICK %CHANNEL");
    EXPECT_EQ(store->Format("RPL_WHOISUSER"), "%NICK <%USER@%HOST>");
    EXPECT_EQ(store->Format("NICK"), "%OLDNICK is now known as %NEWNICK");
    EXPECT_EQ(store->server, "");
    // Lines with unknown keys must not add templates.
    EXPECT_EQ(store->templates.size(), 86u);

    // Without FormatFile the file is not read again; the templates stay as last set.
    WriteConfig("Format.PART %NICK left\n");
    WriteFile(Folder() + "formats", "PRIVMSG changed\n");
    store->Reload();
    EXPECT_EQ(store->Format("PRIVMSG"), "{%NICK} %MESSAGE");
    EXPECT_EQ(store->Format("PART"), "%NICK left");
}

TEST_F(FormatFileTest, EscapesFollowShowTime) {
    // The doubled backslashes are for C++; the file itself holds one backslash and an n.
    const std::string file = "JOIN %NICK joined\\n%CHANNEL\\tnow\n"
                             "KICK keep \\a \\\\ and \\N\n"
                             "PART end\\n\n";
    WriteFile(Folder() + "formats", file);
    // The absolute path here and the bare name further down lead to the same file.
    WriteConfig("FormatFile " + Folder() + "formats\n");
    auto store = LoadedStore();
    EXPECT_EQ(store->Format("JOIN"), "%NICK joined\n%CHANNEL\tnow");
    EXPECT_EQ(store->Format("KICK"), "keep \\a \\\\ and \\N");
    EXPECT_EQ(store->Format("PART"), "end\n");

    WriteConfig("ShowTime true\nFormatFile formats\n");
    // The new tabs can only come from reading the format file again: the templates held so far
    // have real line feeds where the file has \n.
    store->Reload();
    EXPECT_EQ(store->Format("JOIN"), "%NICK joined\n\t%CHANNEL\tnow");
    EXPECT_EQ(store->Format("PART"), "end\n\t");
}

// Inserted text is not expanded again, so the %UREAL and %UGIVEN inside the real name stay as they
// are. %UFAMILY has no setting and gives the real name; %UYOMI gives the given name even though
// adana is set. %UNICK is left in place, because it is filled each time a template is fetched.
TEST_F(FormatFileTest, OwnNamesAreInsertedOnceAtReload) {
    WriteConfig("FormatFile formats\n"
                "RealName Real %UREAL %UGIVEN\n"
                "RealName.given Given\n"
                "RealName.adana Ada\n");
    WriteFile(Folder() + "formats", "JOIN %UREAL/%UFAMILY/%UGIVEN/%UADANA/%UYOMI/%UREAL %UNICK\n");
    auto store = LoadedStore();
    EXPECT_EQ(store->Format("JOIN"),
              "Real %UREAL %UGIVEN/Real %UREAL %UGIVEN/Given/Ada/Given/Real %UREAL %UGIVEN %UNICK");

    // A new given name does not reach the template until the format file is read again.
    WriteConfig("RealName.given Other\n");
    store->Reload();
    EXPECT_EQ(store->realNameGiven, "Other");
    // The store holds the text with Given already inserted, so there is no %UGIVEN of the template
    // left to fill.
    EXPECT_NE(store->Format("JOIN").find("/Given/"), std::string::npos);
}

TEST_F(FormatFileTest, UnreadableFormatFileChangesNothing) {
    WriteConfig("FormatFile missing\nFormat.JOIN from config\n");
    EXPECT_EQ(LoadedStore()->Format("JOIN"), "from config");
    WriteConfig("FormatFile\nFormat.JOIN from config\n"); // a key alone: ignored
    EXPECT_EQ(LoadedStore()->Format("JOIN"), "from config");
    WriteConfig("FormatFile =\nFormat.JOIN from config\n"); // the settings folder itself
    EXPECT_EQ(LoadedStore()->Format("JOIN"), "from config");
}

// A reload puts a new snapshot in place and leaves a held one untouched, so a caller can go on
// reading its values undisturbed. It has to call Current again to see the change.
TEST_F(PreferenceTest, HeldSnapshotStaysAsItWasWhileAReloadPutsInANewOne) {
    WriteConfig("NickName first\nFormat.JOIN join-first\n");
    KSettingsStore::Snapshot held = KSettingsStore::Current();
    EXPECT_EQ(held, KSettingsStore::Current());
    EXPECT_EQ(held->nickName, "first");
    const uint64_t generation = KSettingsStore::Generation();

    WriteConfig("NickName second\n");
    KSettingsStore::Reload();
    EXPECT_EQ(held->nickName, "first");
    EXPECT_EQ(held->Template(TemplateId::kJoin), "join-first");
    KSettingsStore::Snapshot now = KSettingsStore::Current();
    EXPECT_NE(now, held);
    EXPECT_EQ(now->nickName, "second");
    // A reload changes only what the file gives.
    EXPECT_EQ(now->Template(TemplateId::kJoin), "join-first");
    // The number has to grow with a reload; a step of exactly one is not required.
    EXPECT_GT(KSettingsStore::Generation(), generation);
}

} // namespace

// Scrollback limit.
TEST_F(PreferenceTest, ScrollbackTakesPlainDigitsOnlySoThatATypoKeepsTheLimit) {
    struct Case {
        const char* line;
        int32 lines;
    };
    // The whole value must be digits: 5k is refused, whereas IRCPORT reads 7001 out of " +7001x".
    // 0 is a valid limit. 99999999999 is all digits but lies beyond the int32 maximum of
    // 2147483647, so the default stays.
    const Case cases[] = {
        {"", 100000},
        {"Scrollback 5000", 5000},
        {"Scrollback 0", 0},
        {"Scrollback 5k", 100000},
        {"Scrollback -1", 100000},
        {"Scrollback none", 100000},
        {"Scrollback 99999999999", 100000},
    };
    for (const Case& c : cases) {
        WriteConfig(std::string(c.line) + "\n");
        std::unique_ptr<KSettings> store = LoadedStore();
        EXPECT_EQ(store->scrollbackLines, c.lines) << c.line;
        // The limit is the scrollback's alone: the cap on channel windows keeps its default.
        EXPECT_EQ(store->channelWindowCap, 100u) << c.line;
    }
}
