// Hostile input from the server and odd text from the user: what each shows and sends. Besides
// the rows' own expectations, every row must leave the connection answering, show only valid
// UTF-8 lines and send only sound lines.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "config/KSettingsStore.h"
#include "encoding/JISConversion.h"
#include "tests/support/EngineCase.h"
#include "tests/support/ExpectedVersionReply.h"
#include "tests/support/ValidUTF8.h"
#include "tests/support/WireLines.h"

namespace {

// One row of a table. The fields with defaults may be left out, but they are still compared: a row
// without `shown` or `wire` states that nothing may be shown or sent.
struct HostileCase {
    const char* description;
    Lines before;           // fed first to set the scene, not checked
    Lines lines;            // from the server, bytes as they come
    std::string typed = {}; // then typed in the private window
    Windows shown = {};
    Lines wire = {}; // as it leaves, in JIS
};

// The checks that hold for any row, whatever text it expects. They are EXPECTs, so one bad line
// does not hide the next, and the window's name is printed with each failure.
void ExpectSoundOutput(const Windows& shown) {
    for (const auto& [window, lines] : shown) {
        for (const Shown& line : lines) {
            EXPECT_TRUE(IsValidUTF8(line.text)) << window << ": " << line.text;
            EXPECT_TRUE(line.text.ends_with('\n')) << window << ": " << line.text;
        }
    }
}

// Runs each row on a connection of its own, so nicknames, channels and windows from one row cannot
// reach the next. The order is scene, typing, server lines, and only then the comparison.
void RunHostile(const std::vector<HostileCase>& cases) {
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.description);
        EngineScenario scenario;
        if (!c.before.empty())
            scenario.Feed(c.before);
        // The result is dropped on purpose: whatever the scene made the client send must not be
        // counted among the row's own lines.
        scenario.Wire();
        // Typed in the private window, whose target is the user's nickname.
        if (!c.typed.empty())
            scenario.Type(scenario.State().windows.at(0), c.typed);
        // Feed also checks that the connection still answers the server.
        const Windows shown = scenario.Feed(c.lines);
        // Read after Feed, so that it holds the answers to the server's lines as well as what the
        // typing sent.
        const Lines wire = scenario.Wire();
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(wire, c.wire);
        ExpectSoundOutput(shown);
        EXPECT_EQ(WireFault(wire), "");
        EXPECT_TRUE(scenario.State().connected);
    }
}

// Longer than a whole 512-byte IRC line, so no message addressed to this nickname can fit in one.
const std::string kLongNick = Repeat("n", 600);

// The expectation for the commonest result: exactly one line, in the private window and nowhere
// else. `code` is the command or numeric the line is shown under.
Windows InPrivate(const std::string& code, const std::string& text) {
    return {{EngineScenario::kPrivate, {{code, text}}}};
}

} // namespace

// A missing part of the prefix reads as an empty sender, shown as "<>", and the message is kept. A
// line that has no command is dropped, which the two short rows state by expecting nothing. The
// long nickname is not cut on screen, yet its VERSION query gets no answer on the wire.
TEST(HostileInput, PrefixesThatAreMissingOrMalformed) {
    RunHostile({
        {"no prefix: an empty sender",
         {},
         {"PRIVMSG me :no prefix"},
         {},
         InPrivate("PRIVMSG", "<> no prefix\n")},
        {"nick and user without host",
         {},
         {":n!u PRIVMSG me :hi"},
         {},
         InPrivate("PRIVMSG", "<n> hi\n")},
        {"nothing around the separators",
         {},
         {":!@ PRIVMSG me :hi"},
         {},
         InPrivate("PRIVMSG", "<> hi\n")},
        {"an empty prefix", {}, {": PRIVMSG me :x"}, {}, InPrivate("PRIVMSG", "<> x\n")},
        {"a prefix alone is dropped", {}, {":n!u@h"}},
        {"a colon alone is dropped", {}, {":"}},
        {"a 600-byte nickname is shown whole",
         {},
         {":" + kLongNick + "!u@h PRIVMSG me :hi"},
         {},
         InPrivate("PRIVMSG", "<" + kLongNick + "> hi\n")},
        {"a 600-byte nickname's query is shown, but no answer could reach it",
         {},
         {":" + kLongNick + "!u@h PRIVMSG me :" + Ctcp("VERSION")},
         {},
         InPrivate("PRIVMSG", "*** " + kLongNick + " asked for your VERSION\n")},
        {"a 600-byte nickname joins",
         {":me!u@h JOIN #c"},
         {":" + kLongNick + "!u@h JOIN #c"},
         {},
         {{"#c", {{"JOIN", kLongNick + " has joined channel #c\n"}}}}},
    });
}

TEST(HostileInput, RepliesWithMissingOrHugeArguments) {
    // Builds "me K0=0 K1=1" and so on up to "K19=19", 21 parameters in all.
    std::string manyParams = "me";
    for (int i = 0; i < 20; ++i)
        manyParams += " K" + std::to_string(i) + "=" + std::to_string(i);
    // Gives "u0 @u1 @u2 u3" and so on: a space before each name but the first, and "@" unless the
    // index divides by three. The 150 names take 739 bytes, more than a normal IRC line holds.
    std::string names;
    for (int i = 0; i < 150; ++i)
        names += (i ? " " : "") + std::string(i % 3 ? "@" : "") + "u" + std::to_string(i);
    const std::string user = Repeat("u", 400);
    const std::string host = Repeat("h", 400);
    // Missing arguments are put in as empty text, so the fixed parts of a line remain, as in "Mode
    // for : " or "<@>". In the 001 row with 900 bytes, the argument stands in the nickname's place
    // and is therefore not shown. A reply about #c goes to the private window unless the scene has
    // joined #c first.
    RunHostile({
        {"001 without arguments", {}, {":srv 001"}, {}, InPrivate("001", "*** \n")},
        {"001 with the nickname only", {}, {":srv 001 me"}, {}, InPrivate("001", "*** \n")},
        {"001 with a 900-byte argument",
         {},
         {":srv 001 " + Repeat("x", 900)},
         {},
         InPrivate("001", "*** \n")},
        {"005 without arguments", {}, {":srv 005"}, {}, Windows{}},
        {"005 with twenty parameters, more than a message holds",
         {},
         {":srv 005 " + manyParams},
         {},
         Windows{}},
        {"324 without arguments", {}, {":srv 324"}, {}, InPrivate("324", "Mode for : \n")},
        {"324 with the channel only",
         {},
         {":srv 324 me #c"},
         {},
         InPrivate("324", "Mode for #c: \n")},
        {"324 with 800 mode letters",
         {},
         {":srv 324 me #c +" + Repeat("k", 800)},
         {},
         InPrivate("324", "Mode for #c: +" + Repeat("k", 800) + "\n")},
        {"352 without arguments", {}, {":srv 352"}, {}, InPrivate("352", "\t\t\t<@>\t\n")},
        {"352 cut short", {}, {":srv 352 me #c u h"}, {}, InPrivate("352", "\t#c\t\t<u@h>\t\n")},
        {"352 with a 400-byte user and host",
         {},
         {":srv 352 me #c " + user + " " + host + " srv ann H :0 Ann"},
         {},
         InPrivate("352", "H\t#c\tann\t<" + user + "@" + host + ">\t0 Ann\n")},
        {"353 without arguments", {}, {":srv 353"}, {}, InPrivate("353", " = \n")},
        {"353 without names", {}, {":srv 353 me = #c"}, {}, InPrivate("353", "#c = \n")},
        {"353 with 150 names",
         {":me!u@h JOIN #c"},
         {":srv 353 me = #c :" + names},
         {},
         {{"#c", {{"353", "#c = " + names + "\n"}}}}},
        {"353 with a 600-byte name",
         {":me!u@h JOIN #c"},
         {":srv 353 me = #c :" + kLongNick},
         {},
         {{"#c", {{"353", "#c = " + kLongNick + "\n"}}}}},
    });
}

// The answer repeats what follows PING, colon included, so "PING" and "PING :" get different
// answers. In the last row "PONG :" takes 6 bytes and 504 of the token follow, 510 in all; with CR
// LF that is the 512 bytes a line may have. The 500-byte token needs only 505 and goes out whole.
// Nothing is shown for any of them.
TEST(HostileInput, PingsWithNoEmptyOrHugeTokens) {
    RunHostile({
        {"no token", {}, {"PING"}, {}, {}, {"PONG "}},
        {"an empty token", {}, {"PING :"}, {}, {}, {"PONG :"}},
        {"a 500-byte token",
         {},
         {"PING " + Repeat("t", 500)},
         {},
         {},
         {"PONG " + Repeat("t", 500)}},
        {"a 900-byte token: the answer is cut to the limit",
         {},
         {"PING :" + Repeat("t", 900)},
         {},
         {},
         {"PONG :" + Repeat("t", 504)}},
    });
}

TEST(HostileInput, CtcpBodiesUnclosedEmptyOrHoldingTheDelimiter) {
    // The answer to a query without a name: only two spaces stand between ERRMSG and the colon.
    const std::string unknown = "NOTICE ann :" + Ctcp("ERRMSG  :unknown query");
    // The closing delimiter is optional: a body runs to the next \x01 or to the end of the line,
    // so "PING a", \x01, "b" is answered as "PING a". That literal is split before the "b" because
    // \x01b would be read as the single byte 0x1B.
    RunHostile({
        {"a delimiter alone: an empty query",
         {},
         {":ann!a@h PRIVMSG me :\x01"},
         {},
         InPrivate("PRIVMSG", "*** ann asked for your \n"),
         {unknown}},
        {"an unclosed ping",
         {},
         {":ann!a@h PRIVMSG me :\x01PING 7"},
         {},
         InPrivate("PRIVMSG", "*** ann asked for your PING\n"),
         {"NOTICE ann :" + Ctcp("PING 7")}},
        {"an empty body",
         {},
         {":ann!a@h PRIVMSG me :\x01\x01"},
         {},
         InPrivate("PRIVMSG", "*** ann asked for your \n"),
         {unknown}},
        {"three delimiters",
         {},
         {":ann!a@h PRIVMSG me :\x01\x01\x01"},
         {},
         InPrivate("PRIVMSG", "*** ann asked for your \n"),
         {unknown}},
        {"a delimiter inside ends the body",
         {},
         {":ann!a@h PRIVMSG me :\x01PING a\x01"
          "b\x01"},
         {},
         InPrivate("PRIVMSG", "*** ann asked for your PING\n"),
         {"NOTICE ann :" + Ctcp("PING a")}},
    });
}

TEST(HostileInput, NicknamesAndChannelsHoldingPlaceholderNames) {
    // Text that looks like a placeholder must not be expanded again once it is in the line. In the
    // second row the message itself contains %MESSAGE; another pass over the finished line would
    // put the message into itself. The last row also sends such text, and it reaches the wire
    // unchanged.
    RunHostile({
        {"a nickname %MESSAGE saying %NICK: each value is put in once",
         {},
         {":%MESSAGE!u@h PRIVMSG me :%NICK"},
         {},
         InPrivate("PRIVMSG", "<%NICK> %MESSAGE\n")},
        {"a message of placeholders stays as it is",
         {},
         {":ann!u@h PRIVMSG me :%UNICK %CHANNEL %MESSAGE"},
         {},
         InPrivate("PRIVMSG", "<ann> %UNICK %CHANNEL %MESSAGE\n")},
        {"a nickname %NICK joins #%CHANNEL",
         {":me!u@h JOIN #%CHANNEL"},
         {":%NICK!u@h JOIN #%CHANNEL"},
         {},
         {{"#%CHANNEL", {{"JOIN", "%NICK has joined channel #%CHANNEL\n"}}}}},
        {"a nickname change to %OLDNICK",
         {":me!u@h JOIN #c", ":ann!u@h JOIN #c"},
         {":ann!u@h NICK :%OLDNICK"},
         {},
         {{"#c", {{"NICK", "ann is now known as %OLDNICK\n"}}}}},
        {"the user's own nickname becomes %NICK, then the user types %MESSAGE",
         {":me!u@h NICK :%NICK"},
         {},
         "%MESSAGE",
         InPrivate("PRIVMSG", ">%NICK< %MESSAGE\n"),
         {"PRIVMSG %NICK :%MESSAGE"}},
    });
}

TEST(HostileInput, BrokenJisAndStrayBytes) {
    // Incomplete sequences vanish without taking the text before them along: in "F|K" the pair F|
    // is 日 and the lone K is dropped. The last row goes both ways, since the nickname is decoded
    // to be shown and encoded again to address the answer. The literal with \x80 is split because
    // the "a" after it would count as another hex digit.
    RunHostile({
        {"kanji-in and nothing after: an empty message, not shown",
         {},
         {":ann!a@h PRIVMSG me :\x1b$B"}},
        {"a truncated ESC $ is dropped",
         {},
         {":ann!a@h PRIVMSG me :x\x1b$"},
         {},
         InPrivate("PRIVMSG", "<ann> x\n")},
        {"an ESC at the end is dropped",
         {},
         {":ann!a@h PRIVMSG me :x\x1b"},
         {},
         InPrivate("PRIVMSG", "<ann> x\n")},
        {"half a pair is dropped",
         {},
         {":ann!a@h PRIVMSG me :\x1b$BF|K"},
         {},
         InPrivate("PRIVMSG", "<ann> 日\n")},
        {"stray 8-bit bytes: replacement characters, and 0x80 as U+0080",
         {},
         {":ann!a@h PRIVMSG me :\xff\xfe\x80"
          "abc"},
         {},
         InPrivate("PRIVMSG", "<ann> \uFFFD\uFFFD\u0080"
                              "abc\n")},
        {"ESC ( I selects nothing: the bytes stay ASCII",
         {},
         {":ann!a@h PRIVMSG me :\x1b(I12\x1b(B"},
         {},
         InPrivate("PRIVMSG", "<ann> 12\n")},
        {"kanji in the nickname, answered in JIS",
         {},
         {":\x1b$BF|\x1b(B!a@h PRIVMSG me :" + Ctcp("VERSION")},
         {},
         InPrivate("PRIVMSG", "*** 日 asked for your VERSION\n"),
         {"NOTICE \x1b$BF|\x1b(B :" + Ctcp(ExpectedVersionReply())}},
    });
}

TEST(HostileInput, OutgoingCharactersThatJisHasOrLacks) {
    const std::string geta = "\x1b$B\".\x1b(B"; // 〓, for what JIS has no place for
    // The echo shows what went out, and the window says once what was lost.
    auto typed = [&](const char* description, const std::string& text, const std::string& jis,
                     const std::string& echo) {
        Windows shown = InPrivate("PRIVMSG", ">me< " + echo + "\n");
        // The notice is expected only where the echo differs from what was typed. Half-width kana
        // go out full-width but are echoed as typed, so those rows expect no notice. It comes
        // after the echo, and the order of the lines is compared too.
        if (echo != text)
            shown[EngineScenario::kPrivate].push_back(
                {"ORVELLAN", "Orvellan: " + text + " cannot be sent in JIS and went out as 〓\n"});
        // No scene and no server lines, so all that is shown and sent comes from the typing.
        return HostileCase{description, {}, {}, text, shown, {"PRIVMSG me :" + jis}};
    };
    // In the last row eight half-width characters become five pairs: three kana merge with their
    // marks, while ﾏ has no marked form in JIS X 0208 and its mark goes out as a pair of its own.
    RunHostile({
        typed("an emoji goes out as the geta mark", "😀", geta, "〓"),
        typed("a circled digit, outside JIS X 0208", "①", geta, "〓"),
        typed("a variant kanji, outside JIS X 0208", "髙", geta, "〓"),
        typed("a Latin letter with an accent", "é", geta, "〓"),
        typed("half-width kana go out full-width", "ｱｲｳ", "\x1b$B%\"%$%&\x1b(B", "ｱｲｳ"),
        typed("sound marks merge where they can", "ｶﾞｷﾞﾊﾟﾏﾞ", "\x1b$B%,%.%Q%^!+\x1b(B", "ｶﾞｷﾞﾊﾟﾏﾞ"),
    });
}

namespace {

// Bytes of every value, the same ones each run.
std::string BinaryJunk(size_t size) {
    std::string junk(size, '\0');
    // A fixed seed makes a failure repeatable; a random one would give other files on each run.
    unsigned state = 2024;
    for (char& byte : junk) {
        // Unsigned arithmetic wraps, so the overflow is well defined; a signed state would not be.
        state = state * 1103515245 + 12345;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very few
        // steps. With a 32-bit unsigned, the first state is 131874305, which gives the byte 0xDC.
        byte = char(state >> 16);
    }
    return junk;
}

} // namespace

TEST(HostileInput, JunkSettingsAndFormatFilesLeaveTheLinesSentSound) {
    EngineScenario scenario;
    // XDG_CONFIG_HOME must be set by now: a std::string cannot be made from the null that getenv
    // gives for a missing variable.
    const std::string folder = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Brannoch/";
    // An ofstream creates a file but not its folder; if the folder is already there, this call
    // does nothing.
    std::filesystem::create_directories(folder);
    // Junk, and settings whose values are junk: control bytes, broken escapes, 8-bit bytes.
    const std::string junkValue = "q\x01\x1b$\x1b(I\xff\xfe\x80\r\x0bz";
    // The newline after the junk lets FormatFile start on a line of its own, whatever byte the
    // junk ends with. The stream is a temporary, closed at the end of the statement, so the file
    // is complete before Reload.
    std::ofstream(folder + "Orvellan.conf", std::ios::binary)
        << BinaryJunk(4000) << "\nFormatFile junk.fmt\nMessage.Quit " << junkValue
        << "\nMessage.Part " << junkValue << "\n"
        << BinaryJunk(2000);
    // The two PRIVMSG templates place the junk differently, between nickname and text or directly
    // before the text, so the lines shown below tell which one was used.
    std::ofstream(folder + "junk.fmt", std::ios::binary)
        << BinaryJunk(3000) << "\nPRIVMSG <%NICK> " << junkValue << " %MESSAGE\nPRIVMSG.self "
        << junkValue << "%MESSAGE\nJOIN " << BinaryJunk(300) << "\n";
    // Must follow both writes and come before the removals: the checks below rely on the values
    // read here, and the files are gone afterwards so that no later reload finds them.
    KSettingsStore::Reload();
    std::filesystem::remove(folder + "Orvellan.conf");
    std::filesystem::remove(folder + "junk.fmt");

    scenario.Feed({":me!u@h JOIN #c"});
    scenario.Type("#c", "typed");
    // Returns the echo of the typed line as well as ann's message, in that order, which is why the
    // checks below expect two lines.
    const Windows shown = scenario.Feed({":ann!a@h PRIVMSG #c :hello"});
    // The templates' junk is shown as it is; the values are put in.
    ASSERT_EQ(shown.at("#c").size(), 2u) << shown;
    EXPECT_EQ(shown.at("#c")[0].text, junkValue + "typed\n");
    EXPECT_EQ(shown.at("#c")[1].text, "<ann> " + junkValue + " hello\n");
    // Passes the part message as the settings store read it, so the junk takes the path of typed
    // text to the wire.
    scenario.Type("#c", "/PART #c :" + KSettingsStore::Current()->partMessage);
    // Lets the connection answer once more before it is disconnected.
    scenario.Feed({});
    scenario.Disconnect();
    // Taken only after Disconnect, so that the QUIT line is in it.
    const Lines wire = scenario.Wire();
    EXPECT_EQ(WireFault(wire), "");
    ASSERT_EQ(wire.size(), 3u) << testing::PrintToString(wire);
    EXPECT_EQ(wire[0], "PRIVMSG #c :typed");
    // Each value ends at its CR; 8-bit junk and escapes go out as geta marks.
    const std::string sent = "q\x01\x1b$B\".\x1b(B$\x1b$B\".\x1b(B(I\x1b$B\".\".\".\x1b(B";
    // Traced through the value: q and \x01 stay, the first ESC becomes a mark, "$" stays, the
    // second ESC becomes a mark, "(I" stays, and FF FE 80 become three marks inside one pair of
    // escapes.
    EXPECT_EQ(wire[1], "PART #c :" + sent);
    EXPECT_EQ(wire[2], "QUIT :" + sent);
}

// Odd text typed in a channel window, through the commands the program handles itself, in each
// encoding: every line sent must be sound in its encoding, and what it cannot carry becomes 〓.
TEST(HostileInput, OddTypedTextInBothEncodings) {
    // The bytes include a cut-off sequence (E3 81), an overlong one (C0 AF) and one beyond
    // U+10FFFF (F4 90 80 80). The 800 characters of "長い" take 1600 bytes in JIS and 2400 in UTF-8,
    // far more than one line holds, so a break between two lines must not fall inside a character.
    const std::vector<std::string> typed = {
        "bad \xE3\x81 UTF-8 \xFF",
        "an \x1b$B ESC",
        "/me \x1b(J waves \xC0\xAF",
        "/me",
        "/me    ",
        "/msg ann",
        "/msg",
        "/notice ann",
        "/msg ann " + Repeat("長い", 400),
        "/me " + Repeat("😀ｱ", 300),
        "//" + Repeat("x", 600),
        "a line\r\n/me and one\rmore\n",
        "/PRIVMSG #c :\xF4\x90\x80\x80 raw",
    };
    for (const char* encoding : {"JIS", "UTF-8"}) {
        SCOPED_TRACE(encoding);
        EngineScenario scenario;
        // Set before any text is typed, so that every typed line is sent in the encoding under
        // test.
        EngineScenario::ChangeSettings([&](KSettings& s) { s.encoding = encoding; });
        scenario.Feed({":me!u@h JOIN #c"});
        // Clears what came before the typing, so that wire[0] below is the first typed text.
        scenario.Wire();
        for (const std::string& text : typed)
            scenario.Type("#c", text);
        const Windows shown = scenario.Feed({});
        ExpectSoundOutput(shown);
        const Lines wire = scenario.Wire();
        // Each encoding has its own check of what a sound line is; both give an empty string when
        // they find no fault.
        EXPECT_EQ(std::string(encoding) == "JIS" ? WireFault(wire) : UTF8WireFault(wire), "");
        // Only a lower bound, since the total depends on how the long texts are divided. It also
        // guards the indexes below.
        ASSERT_GE(wire.size(), 4u);
        if (std::string(encoding) == "UTF-8") {
            EXPECT_EQ(wire[0], "PRIVMSG #c :bad 〓 UTF-8 〓");
            EXPECT_EQ(wire[1], "PRIVMSG #c :an 〓$B ESC");
            // C0 and AF are replaced one by one, giving two marks, while the cut-off E3 81 in the
            // first line gives a single one. The literal is split after \x01 because the A of
            // ACTION would be read as a hex digit.
            EXPECT_EQ(wire[2], "PRIVMSG #c :\x01"
                               "ACTION 〓(J waves 〓〓\x01");
        }
        EXPECT_TRUE(scenario.State().connected);
    }
}
