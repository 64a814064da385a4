// The life of a link beyond the lines of a conversation: capabilities and the login at
// registration, the PING after a quiet spell, and the channels that come back on a new link.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "config/KSettings.h"
#include "protocol/KIRCSession.h"
#include "protocol/KSaslLogin.h"
#include "tests/support/EngineCase.h"

namespace {

// Times are counted in microseconds.
constexpr bigtime_t kSecond = 1000000;
const std::string kUser = "USER user * * :Real Name";
const std::string kNick = "NICK me";
const std::string kQuit = "QUIT :bye";

// Keeps the order within each window: the later lines go behind the earlier ones, and a window
// that is not there yet is created.
void Append(Windows& into, const Windows& more) {
    for (const auto& [window, lines] : more)
        into[window].insert(into[window].end(), lines.begin(), lines.end());
}

// A link that comes up with these settings; the server answers with `lines`, then `wait` passes.
struct LinkCase {
    const char* what;
    std::function<void(KSettings&)> settings;
    // What goes out when the link opens, before the server has said anything. The lines sent after
    // that are in wire.
    Lines registration;
    Lines lines;
    Lines wire;
    Windows shown = {};
    // Why the session ended the link; nothing when it goes on.
    std::optional<KLinkEnd> end = std::nullopt;
    bigtime_t wait = 0;
};

void RunLinkCases(const std::vector<LinkCase>& cases) {
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The negotiation is left open, so each case brings the server's CAP answers among its own
        // lines.
        EngineScenario scenario(EngineScenario::Cap::kUnanswered, c.settings);
        EXPECT_EQ(scenario.Registration(), c.registration);
        Windows shown = scenario.Feed(c.lines);
        // The time passes after the lines were fed, so a time limit is tested in the state they
        // left. What it shows is added to the same windows.
        if (c.wait != 0)
            Append(shown, scenario.Advance(c.wait));
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(scenario.Wire(), c.wire);
        // An empty value has to match as well: a case without an end also checks that the session
        // kept the link.
        EXPECT_EQ(scenario.LinkEnd(), c.end);
    }
}

void NoLogin(KSettings&) {}

void Plain(KSettings& settings) {
    settings.saslAccount = "kei";
    settings.saslPassword = "s3cr3t";
}

void PlainOptional(KSettings& settings) {
    Plain(settings);
    // The setting is text, and here it is written with a capital letter.
    settings.saslRequired = "False";
}

// The server password stands for the account's when SASL.Password is not set.
void PlainWithServerPassword(KSettings& settings) {
    // The password for the login stays unset, so the login has to take the one from
    // settings.password.
    settings.saslAccount = "kei";
    settings.password = "server-pw";
}

void External(KSettings& settings) {
    // Written in lower case here, while the wire carries EXTERNAL. No account and no password are
    // set.
    settings.saslMechanism = "external";
}

// Base64 of kei, a zero byte, kei, a zero byte and s3cr3t: the account twice, then the password.
const std::string kPlainAnswer = "AUTHENTICATE a2VpAGtlaQBzM2NyM3Q=";
// With a required login nothing but the question for capabilities goes out at first. USER and NICK
// wait until the server's list shows that the login is possible.
const Lines kHeld = {"CAP LS 302"};
// Without a login, or with an optional one, USER and NICK follow at once, so a server that does
// not know CAP registers us without delay.
const Lines kAtOnce = {"CAP LS 302", kUser, kNick};

// Shown when a login was tried and did not succeed, which includes one that ran into the time
// limit.
const Shown kRefused = {"ERROR", "Orvellan: Not logged in as kei, so not connected: the link is "
                                 "closed rather than registered under another identity.  Check "
                                 "SASL.Account and SASL.Password, or set SASL.Required false to "
                                 "connect without logging in.\n"};

// Shown when the login could not be tried: no CAP, no sasl in the list, the mechanism missing from
// it, or the capability refused.
Shown Unavailable(const std::string& mechanism) {
    return {"ERROR", "Orvellan: The server offers no SASL login by " + mechanism +
                         ", so not connected: the link is closed rather than registered under "
                         "another identity.  Set SASL.Required false to connect without "
                         "logging in.\n"};
}

const Shown kLoginFailed = {"904", "*** Login failed: the server did not accept the account "
                                   "name or its password (SASL authentication failed)\n"};

} // namespace

TEST(LinkLife, CapabilitiesAreAskedForAndTheNegotiationAlwaysEnds) {
    // CAP END waits until each request has its answer, ACK or NAK. In the list of several lines
    // the star after LS means that more follows, so the request goes out after the third line; no
    // answer is fed, and so no CAP END is expected. A second ACK for the same capability must not
    // send a second CAP END, and an ACK or NAK for sasl, which was not asked for here, counts for
    // nothing. The 421 and 410 cases expect no further line at all.
    RunLinkCases({
        {"a server without CAP answers 421 and registers as before: nothing more is sent",
         NoLogin,
         kAtOnce,
         {":irc.test 421 me CAP :Unknown command"},
         {}},
        {"a server that registers at once ends the negotiation; no CAP END at its time limit",
         NoLogin,
         kAtOnce,
         {":irc.test 001 me :Welcome"},
         {},
         {{"Private", {{"001", "*** Welcome\n"}}}},
         std::nullopt,
         20 * kSecond},
        {"the one capability the program uses without a login",
         NoLogin,
         kAtOnce,
         {":irc.test CAP * LS :away-notify multi-prefix server-time message-tags",
          ":irc.test CAP * ACK :multi-prefix"},
         {"CAP REQ :multi-prefix", "CAP END"}},
        {"a list in several lines is read to its end before anything is asked",
         NoLogin,
         kAtOnce,
         {":irc.test CAP * LS * :account-notify away-notify", ":irc.test CAP * LS * :chghost",
          ":irc.test CAP * LS :extended-join multi-prefix"},
         {"CAP REQ :multi-prefix"}},
        {"a refused request still ends the negotiation",
         NoLogin,
         kAtOnce,
         {":irc.test CAP * LS :multi-prefix", ":irc.test CAP * NAK :multi-prefix"},
         {"CAP REQ :multi-prefix", "CAP END"}},
        {"nothing the program uses: CAP END at once",
         NoLogin,
         kAtOnce,
         {":irc.test CAP * LS :sasl server-time"},
         {"CAP END"}},
        {"a server that never answers: CAP END after the time limit, and not before",
         NoLogin,
         kAtOnce,
         {},
         {"CAP END"},
         {},
         std::nullopt,
         15 * kSecond},
        {"an answer about what was not asked for changes nothing",
         NoLogin,
         kAtOnce,
         {":irc.test CAP * LS :multi-prefix", ":irc.test CAP * ACK :sasl",
          ":irc.test CAP * NAK :sasl", "AUTHENTICATE +", ":irc.test CAP * ACK :multi-prefix",
          ":irc.test CAP * ACK :multi-prefix"},
         {"CAP REQ :multi-prefix", "CAP END"}},
        {"an unknown subcommand's refusal ends it too",
         NoLogin,
         kAtOnce,
         {":irc.test 410 * LS :Invalid CAP command"},
         {}},
    });
}

TEST(LinkLife, TheLoginComesBeforeRegistrationAndAFailedOneEndsTheLink) {
    // multi-prefix and sasl are asked for in separate requests, so there are two answers, and a
    // refusal of one leaves the other standing.
    const Lines loginOffered = {":irc.test CAP * LS :multi-prefix sasl=PLAIN,EXTERNAL",
                                ":irc.test CAP me ACK :multi-prefix", ":irc.test CAP me ACK :sasl",
                                "AUTHENTICATE +"};
    // The order is fixed: USER and NICK once the list offers the login, then the requests, the
    // mechanism after the ACK for sasl, and the account data only after the server's "AUTHENTICATE
    // +".
    const Lines loginAnswered = {
        kUser, kNick, "CAP REQ :multi-prefix", "CAP REQ :sasl", "AUTHENTICATE PLAIN", kPlainAnswer};
    // Takes the first list by value, so the shared lists stay as they are for the other cases.
    auto with = [](Lines lines, const Lines& more) {
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    // A server holds back registration until CAP END, so a required login that fails sends QUIT in
    // its place and the nickname is never registered. An optional login sends CAP END after the
    // failure and goes on. A list entry such as sasl=EXTERNAL names the mechanisms and rules out
    // PLAIN at once, while a bare sasl names none, so the login is tried. In the case with the
    // server password the base64 text holds kei, kei and server-pw, and no PASS is expected.
    RunLinkCases({
        {"PLAIN: registration waits for the list, and CAP END for the login",
         Plain,
         kHeld,
         with(loginOffered, {":irc.test 900 me me!user@h kei :You are now logged in as kei",
                             ":irc.test 903 me :SASL authentication successful"}),
         with(loginAnswered, {"CAP END"}),
         {{"Private",
           {{"900", "*** You are now logged in as kei\n"}, {"903", "*** Login succeeded\n"}}}}},
        {"a wrong password: the link ends unregistered, and the window says why",
         Plain,
         kHeld,
         with(loginOffered, {":irc.test 904 me :SASL authentication failed"}),
         with(loginAnswered, {kQuit}),
         {{"Private", {kLoginFailed, kRefused}}},
         KLinkEnd::kLoginRefused},
        {"a server whose list has no sasl: not even USER and NICK go out",
         Plain,
         kHeld,
         {":irc.test CAP * LS :multi-prefix"},
         {kQuit},
         {{"Private", {Unavailable("PLAIN")}}},
         KLinkEnd::kLoginRefused},
        {"a server without CAP",
         Plain,
         kHeld,
         {":irc.test 421 * CAP :Unknown command"},
         {kQuit},
         {{"Private", {Unavailable("PLAIN")}}},
         KLinkEnd::kLoginRefused},
        {"a server that offers other mechanisms only",
         Plain,
         kHeld,
         {":irc.test CAP * LS :sasl=EXTERNAL"},
         {kQuit},
         {{"Private", {Unavailable("PLAIN")}}},
         KLinkEnd::kLoginRefused},
        {"a server that refuses the capability",
         Plain,
         kHeld,
         {":irc.test CAP * LS :sasl", ":irc.test CAP me NAK :sasl"},
         {kUser, kNick, "CAP REQ :sasl", kQuit},
         {{"Private", {Unavailable("PLAIN")}}},
         KLinkEnd::kLoginRefused},
        {"a login that never finishes ends at the time limit",
         Plain,
         kHeld,
         {":irc.test CAP * LS :sasl", ":irc.test CAP me ACK :sasl"},
         {kUser, kNick, "CAP REQ :sasl", "AUTHENTICATE PLAIN", kQuit},
         {{"Private", {kRefused}}},
         KLinkEnd::kLoginRefused,
         15 * kSecond},
        {"SASL.Required false: a failed login goes on to register",
         PlainOptional,
         kAtOnce,
         {":irc.test CAP * LS :sasl", ":irc.test CAP me ACK :sasl", "AUTHENTICATE +",
          ":irc.test 904 me :SASL authentication failed"},
         {"CAP REQ :sasl", "AUTHENTICATE PLAIN", kPlainAnswer, "CAP END"},
         {{"Private", {kLoginFailed}}}},
        {"SASL.Required false and no sasl: registers as without a login",
         PlainOptional,
         kAtOnce,
         {":irc.test CAP * LS :multi-prefix", ":irc.test CAP me ACK :multi-prefix"},
         {"CAP REQ :multi-prefix", "CAP END"}},
        {"the server password is the account's: no PASS, and it goes into the login",
         PlainWithServerPassword,
         kHeld,
         {":irc.test CAP * LS :sasl", ":irc.test CAP me ACK :sasl", "AUTHENTICATE +",
          ":irc.test 903 me :SASL authentication successful"},
         {kUser, kNick, "CAP REQ :sasl", "AUTHENTICATE PLAIN",
          "AUTHENTICATE a2VpAGtlaQBzZXJ2ZXItcHc=", "CAP END"},
         {{"Private", {{"903", "*** Login succeeded\n"}}}}},
        {"EXTERNAL: the certificate speaks, the answer is empty",
         External,
         kHeld,
         {":irc.test CAP * LS :sasl=EXTERNAL", ":irc.test CAP me ACK :sasl", "AUTHENTICATE +",
          ":irc.test 903 me :SASL authentication successful"},
         {kUser, kNick, "CAP REQ :sasl", "AUTHENTICATE EXTERNAL", "AUTHENTICATE +", "CAP END"},
         {{"Private", {{"903", "*** Login succeeded\n"}}}}},
        {"the mechanisms the server names, then its refusal",
         External,
         kHeld,
         {":irc.test CAP * LS :sasl", ":irc.test CAP me ACK :sasl",
          ":irc.test 908 me PLAIN :are available SASL mechanisms",
          ":irc.test 904 me :SASL authentication failed"},
         {kUser, kNick, "CAP REQ :sasl", "AUTHENTICATE EXTERNAL", kQuit},
         {{"Private",
           {{"908", "*** The server logs in with PLAIN\n"},
            kLoginFailed,
            // The certificate names the account; the nickname stands for it.
            {"ERROR", "Orvellan: Not logged in as me, so not connected: the link is closed "
                      "rather than registered under another identity.  Check SASL.Account and "
                      "SASL.Password, or set SASL.Required false to connect without logging "
                      "in.\n"}}}},
         KLinkEnd::kLoginRefused},
    });
}

// Base64 makes 4 characters of each 3 bytes, the last group padded. 299 bytes give 100 groups,
// exactly 400 characters, and 301 bytes give 101 groups: a line of 400 and one of 4.
TEST(LinkLife, TheLoginIsCutInto400ByteLines) {
    struct Case {
        size_t bytes; // of the message, before base64
        // The length of each line. After a last line of exactly 400 a lone "+" tells the server
        // that nothing more comes, so 600 bytes, or 800 characters, take three lines.
        std::vector<size_t> lines;
    } cases[] = {
        {0, {1}},        // "+" alone
        {297, {396}},    // short of a full line
        {299, {400, 1}}, // exactly 400 with its padding: "+" follows
        {301, {400, 4}}, {600, {400, 400, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::vector<std::string> lines = KSaslLogin::Chunks(std::string(c.bytes, 'x'));
        std::vector<size_t> sizes;
        for (const std::string& line : lines)
            sizes.push_back(line.size());
        EXPECT_EQ(sizes, c.lines);
        // Base64 comes in groups of four, so a line of one character can be nothing but the "+".
        if (c.lines.back() == 1) {
            EXPECT_EQ(lines.back(), "+");
        }
    }
}

TEST(LinkLife, ThePasswordIsNeverShown) {
    // A text that occurs nowhere else, so finding it in a window or in the error output can only
    // mean that the password got there.
    const std::string password = "pa55-w0rd-only-on-the-wire";
    auto settings = [&](KSettings& s) {
        s.saslAccount = "kei";
        s.saslPassword = password;
    };
    // One login that is refused and one that succeeds and goes on through the greeting, as the two
    // take different ways through the session.
    const std::vector<Lines> answers = {
        {":irc.test CAP * LS :sasl", ":irc.test CAP me ACK :sasl", "AUTHENTICATE +",
         ":irc.test 904 me :SASL authentication failed"},
        {":irc.test CAP * LS :sasl", ":irc.test CAP me ACK :sasl", "AUTHENTICATE +",
         ":irc.test 903 me :SASL authentication successful", ":irc.test 001 me :Welcome",
         ":irc.test 376 me :End of MOTD"},
    };
    for (const Lines& lines : answers) {
        // The capture starts before the scenario is built, so output from opening the link is
        // included. It has to be ended in each round, because gtest allows one capture of stderr
        // at a time.
        testing::internal::CaptureStderr();
        EngineScenario scenario(EngineScenario::Cap::kUnanswered, settings);
        Windows shown = scenario.Feed(lines);
        // The server echoing the login back, as a broken one might, shows nothing either.
        Append(shown, scenario.Feed({"AUTHENTICATE " + password}));
        const std::string errors = testing::internal::GetCapturedStderr();
        const Lines wire = scenario.Wire();
        // The first four lines are USER, NICK, the request for sasl and the mechanism, so the
        // answer with the password is the fifth. With fewer lines the text is empty and the check
        // below fails, instead of reading past the end.
        const std::string encoded = wire.size() > 4 ? wire[4] : "";
        // Has to hold before the searches: they would mean nothing if the login had not gone out.
        ASSERT_TRUE(encoded.starts_with("AUTHENTICATE ")) << "the login went out";
        // 13 is the length of "AUTHENTICATE " with its blank; what remains is the encoded login.
        // It is searched for as well, since base64 hides nothing.
        const std::string base64 = encoded.substr(13);
        for (const auto& [window, texts] : shown) {
            for (const Shown& line : texts) {
                EXPECT_EQ(line.text.find(password), std::string::npos) << "shown in " << window;
                EXPECT_EQ(line.text.find(base64), std::string::npos) << "shown in " << window;
            }
        }
        EXPECT_EQ(errors.find(password), std::string::npos);
        EXPECT_EQ(errors.find(base64), std::string::npos);
    }
}

TEST(LinkLife, AQuietLinkIsPingedAndOneThatStaysSilentIsLost) {
    const std::string ping = "PING :orvellan-alive";
    const std::string pong = ":irc.test PONG irc.test :orvellan-alive";
    // The 180 seconds are the 120 of quiet before the PING and the 60 of waiting for its answer.
    const Shown lost = {"ERROR", "Orvellan: No answer from the server for 180 seconds: the link "
                                 "is taken as lost\n"};
    struct Step {
        // The wait comes before the lines, so a PING due at the end of a wait is already out when
        // the lines of the same step answer it.
        bigtime_t wait;     // time passing first
        Lines lines;        // then the server's lines
        Lines wire;         // what went out meanwhile
        Windows shown = {}; // and was shown
    };
    struct Case {
        const char* what;
        std::function<void(KSettings&)> settings;
        // Times add up over the steps. In the second case a message arrives at 100 seconds, so
        // nothing is due at 200 and the PING goes out at 220, which is 120 after the message. In
        // the first case the answer to the PING starts the count again, and the next PING comes
        // 120 seconds after it.
        std::vector<Step> steps;
        std::optional<KLinkEnd> end = std::nullopt;
    } cases[] = {
        {"a PING after two minutes of quiet; its answer shows nothing",
         nullptr,
         {{119 * kSecond, {}, {}},
          {kSecond, {pong}, {ping}},
          {119 * kSecond, {}, {}},
          {kSecond, {}, {ping}}}},
        {"any line is a sign of life and puts the PING off",
         nullptr,
         {{100 * kSecond,
           {":ann!a@h PRIVMSG me :hi"},
           {},
           {{"Private", {{"PRIVMSG", "<ann> hi\n"}}}}},
          {100 * kSecond, {}, {}},
          {20 * kSecond, {}, {ping}}}},
        {"no answer in another minute: one line, and the link ends",
         nullptr,
         {{120 * kSecond, {}, {ping}},
          {59 * kSecond, {}, {}},
          {kSecond, {}, {kQuit}, {{"Private", {lost}}}}},
         KLinkEnd::kNoAnswer},
        {"the times are settings",
         [](KSettings& s) {
             // Both times are given as text in seconds. With 30 and 10 the message names their
             // sum, 40.
             s.pingAfter = "30";
             s.pingWait = "10";
         },
         {{30 * kSecond, {}, {ping}},
          {10 * kSecond,
           {},
           {kQuit},
           {{"Private",
             {{"ERROR", "Orvellan: No answer from the server for 40 seconds: the link is taken as "
                        "lost\n"}}}}}},
         KLinkEnd::kNoAnswer},
        {"PingAfter 0: never", [](KSettings& s) { s.pingAfter = "0"; }, {{3600 * kSecond, {}, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The negotiation is already answered here, so its time limit adds no CAP END to the lines
        // compared. A null settings function leaves the defaults.
        EngineScenario scenario(EngineScenario::Cap::kAnswered, c.settings);
        for (const Step& step : c.steps) {
            Windows shown = scenario.Advance(step.wait);
            Append(shown, scenario.Feed(step.lines));
            EXPECT_EQ(scenario.Wire(), step.wire) << "after " << step.wait / kSecond << " s";
            EXPECT_EQ(shown, step.shown);
        }
        EXPECT_EQ(scenario.LinkEnd(), c.end);
    }
}

TEST(LinkLife, OnlyTheOneTimerRunsWhileNobodyTalks) {
    EngineScenario scenario;
    // With the negotiation done the next timer is the one for the PING, a full 120 seconds away.
    EXPECT_EQ(scenario.NextTick(), 120 * kSecond);
    // Lines while it waits do not move it: it finds them when it comes, and waits again.
    scenario.Advance(50 * kSecond);
    scenario.Feed({":ann!a@h PRIVMSG me :hi"});
    // The message at 50 seconds leaves the timer at 120, so 70 remain.
    EXPECT_EQ(scenario.NextTick(), 70 * kSecond);
    scenario.Advance(70 * kSecond);
    // At 120 seconds the link has been quiet for 70, so the timer is set for the missing 50 and
    // would ping at 170, which is 120 after the message.
    EXPECT_EQ(scenario.NextTick(), 50 * kSecond);
    // The timer came once in this time but sent nothing, as the quiet had not lasted long enough.
    EXPECT_EQ(scenario.Wire(), Lines{});

    // Without a PING, the registration's time limit is the last timer.
    EngineScenario never(EngineScenario::Cap::kAnswered, [](KSettings& s) { s.pingAfter = "0"; });
    // Lets the time limit of the registration run out; with PingAfter 0 nothing is set after it.
    never.Advance(15 * kSecond);
    EXPECT_EQ(never.NextTick(), std::nullopt);
}

namespace {

const std::string kWelcome = ":irc.test 001 me :Welcome";
const std::string kEndOfMotd = ":irc.test 376 me :End of MOTD";
const std::string kDown = "Orvellan: The link to the server is down; ";

Shown LinkDown(const std::string& channel) {
    return {"ERROR", kDown + channel + " is no longer joined\n"};
}

// A session in #a (joined with a key), #b and #c, registered on its first link.
void JoinThree(EngineScenario& scenario) {
    // The greeting runs to its end first, so the session counts as registered and a later end of a
    // greeting belongs to a new link.
    scenario.Feed({kWelcome, kEndOfMotd});
    // Keys in a JOIN go to the channels in order, so the one key belongs to #a and #b has none.
    scenario.Type("Private", "/JOIN #a,#b secret");
    // The server answers with #A where #a was typed, and the key has to be found again by the case
    // rules. #c is joined without a JOIN typed here, so no key is known for it.
    scenario.Feed({":me!u@h JOIN #A", ":me!u@h JOIN #b", ":me!u@h JOIN #c"});
    // Empties the record of sent lines, so the tests see only what goes out after the joins.
    scenario.Wire();
}

} // namespace

TEST(LinkLife, ANewLinkJoinsTheOpenWindowsAgainWithTheirKeys) {
    EngineScenario scenario;
    JoinThree(scenario);
    // The key went with #a: the server spelled it in another case.
    scenario.LoseLink();
    scenario.Relink();
    // A new link brings a new greeting, and the channels are joined at its end, when the server
    // accepts commands.
    scenario.Feed({kWelcome, kEndOfMotd});
    // One JOIN for each channel, in the order of the windows and in the server's spelling, with
    // the key only on #A.
    EXPECT_EQ(scenario.Wire(), (Lines{"JOIN #A secret", "JOIN #b", "JOIN #c"}));
    scenario.Feed({":me!u@h JOIN #A", ":me!u@h JOIN #b", ":me!u@h JOIN #c"});
    // The joins on the new link go to the windows that are already open: the list is the same as
    // before, without doubles.
    EXPECT_EQ(scenario.State().windows, (Lines{"me", "#A", "#b", "#c"}));
    // A later end of a message of the day joins nothing more.
    scenario.Feed({kEndOfMotd});
    EXPECT_EQ(scenario.Wire(), Lines{});
}

TEST(LinkLife, WhileTheLinkIsDownTheWindowsSaySoAndSendNothing) {
    EngineScenario scenario;
    JoinThree(scenario);
    // The kick comes while the link is still up, so #c is already lost to us when the link goes
    // down.
    scenario.Feed({":op!o@h KICK #c me :out"});
    scenario.LoseLink();
    // Takes away the lines that say the link is down, so the comparison below holds only the
    // answers to the typed text.
    scenario.Feed({});
    // The text contains placeholder words on purpose: the notice has to repeat them as typed and
    // not fill them in.
    scenario.Type("#A", "hello? %UNICK %MESSAGE");
    scenario.Type("Private", "/NAMES");
    const Windows shown = scenario.Feed({});
    EXPECT_EQ(shown, (Windows{{"#A",
                               {{"ERROR", "Orvellan: Not sent, there is no link to the server: "
                                          "hello? %UNICK %MESSAGE\n"}}},
                              {"Private",
                               {{"ERROR", "Orvellan: Not sent, there is no link to the "
                                          "server: /NAMES\n"}}}}));
    // Text typed without a link is refused and not stored, so nothing waits to be sent when a link
    // comes back.
    EXPECT_EQ(scenario.Wire(), Lines{});
    // The window closed meanwhile sends no PART and is not joined again; the one the user was
    // kicked out of is not either.
    scenario.Session().WindowClosed("#b");
    scenario.Relink();
    scenario.Feed({kWelcome, kEndOfMotd});
    // Of the three channels one is left: #b was closed by the user and #c was lost to the kick.
    EXPECT_EQ(scenario.Wire(), (Lines{"JOIN #A secret"}));
}

TEST(LinkLife, TheLinkGoingDownIsOneLineInEachChannelWindow) {
    struct Case {
        const char* what;
        // What the windows showed as the link ended.
        std::function<Windows(EngineScenario&)> end;
        // Whether the channel windows get the line. It is left out when the user ended the link
        // and knows about it.
        bool said;
    } cases[] = {
        {"the link is lost",
         [](EngineScenario& s) {
             s.LoseLink();
             return s.Feed({});
         },
         true},
        {"the server ends it", [](EngineScenario& s) { return s.Feed({"ERROR :Closing link"}); },
         true},
        {"the user disconnects: nothing to say",
         [](EngineScenario& s) {
             s.Disconnect();
             return s.Feed({});
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineScenario scenario;
        JoinThree(scenario);
        Windows shown = c.end(scenario);
        // The Private window is left out of the comparison, as this test is about the channel
        // windows.
        shown.erase("Private");
        if (c.said) {
            EXPECT_EQ(shown, (Windows{{"#A", {LinkDown("#A")}},
                                      {"#b", {LinkDown("#b")}},
                                      {"#c", {LinkDown("#c")}}}));
        } else {
            EXPECT_EQ(shown, Windows{});
        }
        // Every case comes back to every window.
        scenario.Wire();
        // Even after the user's own disconnect the windows stay open, so a new link joins them
        // again with the key.
        scenario.Relink();
        scenario.Feed({kWelcome, kEndOfMotd});
        EXPECT_EQ(scenario.Wire(), (Lines{"JOIN #A secret", "JOIN #b", "JOIN #c"}));
    }
}

TEST(LinkLife, TheWindowsComeBackBeforeTheStartupFileWhichJoinsNothingTwice) {
    const std::filesystem::path startup =
        std::filesystem::path(testing::TempDir()) / "rejoin-startup.txt";
    // #B is the open channel #b in another case, so the session has to see by the case rules that
    // both would join the same channel.
    std::ofstream(startup) << "JOIN #B\nPRIVMSG nickserv :hello\nJOIN #new\n";
    EngineScenario scenario(EngineScenario::Cap::kAnswered,
                            [&](KSettings& s) { s.startupFile = startup.string(); });
    // The file's commands also go out at the end of this first greeting; the last step of
    // JoinThree drops them from the record.
    JoinThree(scenario);
    scenario.LoseLink();
    scenario.Relink();
    scenario.Feed({kWelcome, kEndOfMotd});
    // #b is left out of the rejoined windows because the file joins it itself. The windows come
    // first, then the file's lines in their order and spelling.
    EXPECT_EQ(scenario.Wire(), (Lines{"JOIN #A secret", "JOIN #c", "JOIN #B",
                                      "PRIVMSG nickserv :hello", "JOIN #new"}));
    std::filesystem::remove(startup);
}

TEST(LinkLife, WithMultiPrefixEveryStatusSymbolOfANameIsTakenOff) {
    // The 005 line tells which symbols can stand before a name. With multi-prefix a name can carry
    // several, so @%+bob has to be kept as bob, while the shown line repeats the symbols as sent.
    RunCases({
        {"several symbols before each name",
         {":irc.test 005 me PREFIX=(qaohv)~&@%+ :are supported", ":me!u@h JOIN #x"},
         {":irc.test 353 me = #x :~@ann @%+bob +me"},
         {{"#x", {{"353", "#x = ~@ann @%+bob +me\n"}}}},
         {},
         {.users = Users{{"me", {"#x"}}, {"ann", {"#x"}}, {"bob", {"#x"}}}}},
    });
}

TEST(LinkLife, AChannelIsJoinedAgainByTheBytesTheServerGaveIt) {
    // 福岡 in the older JIS escapes, as the server echoed the first JOIN.
    const std::string fukuokaOld = "#\x1b$@J!2,\x1b(J";
    // ESC $ @ and ESC ( J are older forms of ESC $ B and ESC ( B. Encoding the name anew could
    // give the newer escapes, and to a server that compares bytes that is a different channel.
    EngineScenario scenario;
    scenario.Feed({kWelcome, kEndOfMotd, ":me!u@h JOIN :" + fukuokaOld});
    scenario.LoseLink();
    scenario.Relink();
    // Drops the lines of the new registration, so the JOIN is the one line left to compare.
    scenario.Wire();
    scenario.Feed({kWelcome, kEndOfMotd});
    // The name has to go back with exactly the bytes of the server's JOIN, escapes included.
    EXPECT_EQ(scenario.Wire(), Lines{"JOIN " + fukuokaOld});
}
