/*
 * Pins down how ReadSettingsFile turns text into values for a table of known keys, and how
 * ParseColor treats good and bad colour text. The caller lists the keys it wants as slots, and the
 * reader fills a slot when a line names its key. A slot left without a value means that the key
 * was not read, which differs from a value read as empty.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "ConfigFixture.h"
#include "config/ParseColor.h"
#include "config/SettingsFile.h"

namespace {

class SettingsFileTest : public ConfigTest {
protected:
    // Reads text as a file into a table of a few keys; returns the value read for key.
    std::optional<std::string> Read(const std::string& text, const char* key) {
        WriteFile(ConfigPath(), text);
        // Built anew on every call, so that no value survives from an earlier text. The order
        // matters: the test of long lines reads Message.Quit as slots_[1].
        slots_ = {{"Server", {}},
                  {"Message.Quit", {}},
                  {"Format.PRIVMSG", {}},
                  {"Format.PRIVMSG.self", {}}};
        EXPECT_EQ(ReadSettingsFile(ConfigPath(), slots_), kSettingsFileRead);
        for (const SettingSlot& slot : slots_) {
            if (std::string(slot.key) == key)
                return slot.value;
        }
        // A mistyped key fails the test instead of passing for one that was not read.
        ADD_FAILURE() << "no slot " << key;
        return std::nullopt;
    }

    std::vector<SettingSlot> slots_;
};

struct LineCase {
    const char* what;
    std::string text;
    const char* key;
    std::optional<std::string> value;
};

// The cases with '=' fit one reading: a blank or '=' ends the key, then blanks and at most one '='
// are skipped before the value. In "==Server==irc" the first '=' after the key ends it and the
// second is skipped, leaving irc. "Message.Quit=" has nothing left once its '=' has ended the key,
// so there is no value; in "Message.Quit =" the space ends the key and an empty value is read.
TEST_F(SettingsFileTest, LineSyntax) {
    const LineCase cases[] = {
        {"space", "Server irc.example.org\n", "Server", "irc.example.org"},
        {"equals", "Server=irc", "Server", "irc"},
        {"spaced equals", "Server = irc", "Server", "irc"},
        {"tab", "Server\tirc", "Server", "irc"},
        {"any letter case, CR LF", "  sERVER   irc  \r\n", "Server", "irc"},
        {"quotes and inner spaces", "Server \"my  server\" x", "Server", "\"my  server\" x"},
        {"comment after value", "Message.Quit Bye now # later\n", "Message.Quit", "Bye now"},
        {"comment line", "# Server irc\n\n   \n", "Server", std::nullopt},
        {"comment cuts the value", "Server #irc", "Server", std::nullopt},
        {"key alone", "Server", "Server", std::nullopt},
        {"key and equals", "Message.Quit=", "Message.Quit", std::nullopt},
        {"key, space, equals", "Message.Quit =", "Message.Quit", ""},
        {"only one equals skipped", "Server  =  = irc", "Server", "= irc"},
        {"equals before the key", "==Server==irc", "Server", "irc"},
        {"last line wins", "Server a\nServer b\n", "Server", "b"},
        {"prefix of another key", "Format.PRIVMSG <%NICK>", "Format.PRIVMSG.self", std::nullopt},
        {"longer key", "Format.PRIVMSG.self >%NICK<", "Format.PRIVMSG.self", ">%NICK<"},
        {"vertical tab is part of the key", "Server\v irc", "Server", std::nullopt},
        {"NUL ends the line", std::string("Server a\0b\n", 11), "Server", "a"},
        {"bytes kept as they are", "Server \xff\xfe\x01", "Server", "\xff\xfe\x01"},
        {"unknown key", "Nonsense value\n", "Server", std::nullopt},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(Read(c.text, c.key), c.value) << c.what;
}

TEST_F(SettingsFileTest, LongLinesAreReadIn1025BytePieces) {
    // "Server " and 1018 characters fill one piece exactly.
    std::string fill(1018, 'x');
    EXPECT_EQ(Read("Server " + fill + "\n", "Server"), fill);
    // One more character is read as a line of its own, a key alone, and ignored.
    EXPECT_EQ(Read("Server " + fill + "y\n", "Server"), fill);
    // The rest of a long line can itself be a setting.
    std::string text = "Message.Quit " + std::string(1025 - 13, 'q') + "Server tail\n";
    // Message.Quit and its space take 13 bytes, so 1012 q's fill the piece and "Server tail"
    // begins the next one.
    EXPECT_EQ(Read(text, "Server"), "tail");
    EXPECT_EQ(slots_[1].value, std::string(1012, 'q'));
    std::string huge(200000, 'z');
    // The first line has 7 + 200000 bytes: 195 full pieces and 132 z's more. The pieces after the
    // first are single words without a value, and the line feed ends the last of them, so
    // Message.Quit starts a line.
    EXPECT_EQ(Read("Server " + huge + "\nMessage.Quit ok\n", "Message.Quit"), "ok");
}

TEST_F(SettingsFileTest, JunkAndBinaryContentLeaveRealSettingsReadable) {
    std::string junk;
    for (int i = 0; i < 10000; ++i)
        junk += "junk line " + std::to_string(i) + " = = ### \t\v\f\r\n";
    EXPECT_EQ(Read(junk + "Server after.junk\n", "Server"), "after.junk");

    std::string binary;
    unsigned state = 12345;
    // Unsigned overflow wraps by definition and the seed is fixed, so every run gets the same
    // bytes.
    for (int i = 0; i < 100000; ++i) {
        state = state * 1103515245 + 12345;
        binary += static_cast<char>(state >> 16);
    }
    EXPECT_EQ(Read(binary + "\nServer after.binary\n", "Server"), "after.binary");
}

TEST_F(SettingsFileTest, FilesThatCannotBeReadGiveOne) {
    std::vector<SettingSlot> slots = {{"Server", {}}};
    EXPECT_EQ(ReadSettingsFile(Folder() + "missing", slots), kSettingsFileCannotOpen);
    EXPECT_EQ(ReadSettingsFile(Folder(), slots), kSettingsFileCannotOpen);
    EXPECT_EQ(ReadSettingsFile("", slots), kSettingsFileCannotOpen);
    EXPECT_FALSE(slots[0].value.has_value());
    WriteFile(ConfigPath(), "");
    EXPECT_EQ(ReadSettingsFile(ConfigPath(), slots), kSettingsFileRead);
}

TEST_F(SettingsFileTest, UnreadableFileGivesOne) {
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root from reading";
    std::vector<SettingSlot> slots = {{"Server", {}}};
    WriteFile(ConfigPath(), "Server irc\n");
    // TearDown can still remove the file, since deleting depends on the folder's permissions and
    // not on the file's.
    chmod(ConfigPath().c_str(), 0);
    EXPECT_EQ(ReadSettingsFile(ConfigPath(), slots), kSettingsFileCannotOpen);
    EXPECT_FALSE(slots[0].value.has_value());
}

// Text of any length but six, or null, leaves the colour as it was. Otherwise each pair is read up
// to its first character that is no hex digit: "f z0g1" splits into "f ", "z0" and "g1", which
// give 15, 0 and 0. Alpha is not touched and keeps its 77.
TEST(ParseColorTest, SixHexDigitsOrNothing) {
    struct Case {
        const char* text;
        rgb_color expected;
    };
    const rgb_color before = make_color(1, 2, 3, 77);
    const Case cases[] = {
        {"ff0000", make_color(255, 0, 0, 77)},
        {"00FF7f", make_color(0, 255, 127, 77)},
        {"f z0g1", make_color(15, 0, 0, 77)}, // leading digits of each group count
        {"f00", before},
        {"", before},
        {"ff00000", before},
        {"#ff0000", before},
        {nullptr, before},
    };
    for (const Case& c : cases) {
        rgb_color color = before;
        ParseColor(c.text, color);
        EXPECT_EQ(color, c.expected) << (c.text ? c.text : "(absent)");
    }
}

} // namespace
