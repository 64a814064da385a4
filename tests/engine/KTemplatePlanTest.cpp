/*
 * Compares two ways of filling a message template: a plan prepared from the template and its
 * placeholders, which can join ready pieces, and the plain way that replaces one placeholder after
 * the other. A table fixes the text for the awkward cases, and random templates search for
 * differences between the two. The remaining tests cover the set of plans a session holds, which
 * has to follow the settings given to Reset and to give the right text when several threads, each
 * with its own set, read the same settings.
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/KSettings.h"
#include "protocol/KTemplatePlans.h"
#include "protocol/HandlerRow.h"
#include "protocol/KIRCMessage.h"
#include "protocol/KTemplatePlan.h"
#include "protocol/Placeholders.h"

namespace {

// The placeholders of a row and the value each takes; the strings outlive the fills that point
// into them.
struct RowFills {
    // There is no check on the number of pairs, so they have to fit the fixed slots of fills and
    // values. The table uses at most two and the random test at most five.
    RowFills(const std::vector<std::pair<std::string, std::string>>& pairs) {
        for (const auto& [placeholder, value] : pairs) {
            placeholders.push_back(placeholder);
            stored.push_back(value);
        }
        // Pointers are taken in a second loop, once both vectors have stopped growing. A push_back
        // can move the strings, and the pointers taken before it would then dangle.
        for (size_t i = 0; i < placeholders.size(); ++i) {
            fills.items[i] = {placeholders[i].c_str(), nullptr};
            values[i] = stored[i];
        }
        fills.count = placeholders.size();
    }

    // A copied row would still point into the strings of the row it came from, so the tests build
    // each row in place.
    std::vector<std::string> placeholders;
    std::vector<std::string> stored;
    row::Fills fills;
    KTemplatePlan::Values values{};
};

// Replacing in turn, one placeholder after the other, as the handlers always did.
std::string InTurn(std::string text, bool isTemplate, const std::string& nick,
                   const RowFills& row) {
    // The line feed is added before any replacing, so a placeholder that ends in a line feed can
    // match it. The nickname comes next and replaces each %UNICK; a fixed format gets neither
    // step.
    if (isTemplate) {
        text += '\n';
        KIRCMessage::ReplacePlaceholder(text, "%UNICK", nick, true);
    }
    // Each fill replaces one occurrence, the first in the text as the earlier fills left it. With
    // %NICK filled by %MESSAGE and %MESSAGE by hi, "%NICK says %MESSAGE" becomes "%MESSAGE says
    // %MESSAGE" and then "hi says %MESSAGE".
    for (size_t i = 0; i < row.placeholders.size(); ++i)
        KIRCMessage::ReplacePlaceholder(text, row.placeholders[i], row.stored[i], false);
    return text;
}

struct PlanCase {
    const char* description;
    std::string source;
    bool isTemplate;
    std::string nick;
    // The order counts: a value put in by one fill can be found by the fills after it, not by
    // those before.
    std::vector<std::pair<std::string, std::string>> fills;
    std::string expected;
    // Whether the text can be joined from runs (it still is not when a value holds a '%').
    bool joins;
};

// Joining is ruled out where a value could complete a later placeholder with the text around it.
// "%NI%TEXTCK" with an empty %TEXT turns into "%NICK", which the next fill then takes, giving ann.
// If no later fill starts with %NI, as when only %CHANNEL follows, the same template can be
// joined. The nickname counts as a value too: NICK behind a lone % gives "%NICK".
const PlanCase kPlanCases[] = {
    {"%CHANNEL first, then %CHANNELS",
     "%CHANNEL and %CHANNELS",
     true,
     "me",
     {{"%CHANNEL", "#a"}, {"%CHANNELS", "#b #c"}},
     "#a and #b #c\n",
     true},
    {"%CHANNEL takes the start of %CHANNELS",
     "channels: %CHANNELS",
     true,
     "me",
     {{"%CHANNEL", "#a"}},
     "channels: #aS\n",
     true},
    {"%CHANNELS first, then %CHANNEL",
     "%CHANNELS %CHANNEL",
     true,
     "me",
     {{"%CHANNELS", "x"}, {"%CHANNEL", "y"}},
     "x y\n",
     true},
    {"a placeholder filled twice takes its two occurrences in order",
     "%NICK / %NICK",
     true,
     "me",
     {{"%NICK", "a"}, {"%NICK", "b"}},
     "a / b\n",
     true},
    {"a placeholder filled once leaves its second occurrence",
     "%NICK / %NICK",
     true,
     "me",
     {{"%NICK", "a"}},
     "a / %NICK\n",
     true},
    {"a value holding a later placeholder takes that fill",
     "%NICK says %MESSAGE",
     true,
     "me",
     {{"%NICK", "%MESSAGE"}, {"%MESSAGE", "hi"}},
     "hi says %MESSAGE\n",
     true},
    {"a value completing a placeholder with the text behind it",
     "%NICKAGE [%MESSAGE]",
     true,
     "me",
     {{"%NICK", "%MESS"}, {"%MESSAGE", "hi"}},
     "hi [%MESSAGE]\n",
     true},
    {"a value holding its own placeholder",
     "<%NICK> %MESSAGE",
     true,
     "me",
     {{"%NICK", "%NICK"}, {"%MESSAGE", "%NICK"}},
     "<%NICK> %NICK\n",
     true},
    {"empty values",
     "<%NICK>%MESSAGE|",
     true,
     "",
     {{"%NICK", ""}, {"%MESSAGE", ""}},
     "<>|\n",
     true},
    {"an empty value between a '%NI' and a 'CK'",
     "%NI%TEXTCK",
     true,
     "me",
     {{"%TEXT", ""}, {"%NICK", "ann"}},
     "ann\n",
     false},
    {"an empty nickname between a '%NI' and a 'CK'",
     "%NI%UNICKCK",
     true,
     "",
     {{"%NICK", "ann"}},
     "ann\n",
     false},
    {"a nickname that ends a '%'",
     "%%UNICK %TEXT",
     true,
     "NICK",
     {{"%NICK", "ann"}},
     "ann %TEXT\n",
     false},
    {"a value that completes a longer placeholder",
     "%CHANNEL%TEXT",
     true,
     "me",
     {{"%TEXT", "S"}, {"%CHANNELS", "#a"}},
     "#a\n",
     false},
    {"a '%NI' before a value, with no later fill that starts so",
     "%NI%TEXTCK",
     true,
     "me",
     {{"%TEXT", ""}, {"%CHANNEL", "#a"}},
     "%NICK\n",
     true},
    {"a whole placeholder right before a value is found in its run",
     "%NICK%TEXT",
     true,
     "me",
     {{"%TEXT", "t"}, {"%NICK", "n"}},
     "nt\n",
     true},
    {"%UNICK everywhere in the template",
     "%UNICK%UNICK, %UNICKS",
     true,
     "me",
     {},
     "meme, meS\n",
     true},
    {"%UNICK in a value is not the nickname's",
     "<%NICK> %MESSAGE",
     true,
     "me",
     {{"%NICK", "%UNICK"}, {"%MESSAGE", "%UNICK"}},
     "<%UNICK> %UNICK\n",
     true},
    {"a nickname holding %UNICK and a fill",
     "%UNICK %UNICK %NICK",
     true,
     "%UNICK%NICK",
     {{"%NICK", "n"}},
     "%UNICKn %UNICK%NICK %NICK\n",
     true},
    {"a fill of %UNICK after the nickname step finds nothing",
     "%UNICK",
     true,
     "me",
     {{"%UNICK", "x"}},
     "me\n",
     true},
    {"a fixed format keeps %UNICK",
     "%UNICK %PREFIX %COMMAND\n",
     false,
     "me",
     {{"%PREFIX", "srv"}, {"%COMMAND", "X"}},
     "%UNICK srv X\n",
     true},
    {"a template that is only a placeholder",
     "%NICK",
     true,
     "me",
     {{"%NICK", "ann"}},
     "ann\n",
     true},
    {"a template that is empty", "", true, "me", {{"%NICK", "ann"}}, "\n", true},
    {"text without placeholders",
     "*** You are no longer marked as being away",
     true,
     "me",
     {{"%NICK", "ann"}},
     "*** You are no longer marked as being away\n",
     true},
    {"an absent placeholder",
     "<%NICK>",
     true,
     "me",
     {{"%TOPIC", "t"}, {"%NICK", "a"}},
     "<a>\n",
     true},
    {"an empty placeholder replaces nothing",
     "<%NICK>",
     true,
     "me",
     {{"", "x"}, {"%NICK", "a"}},
     "<a>\n",
     true},
    {"a placeholder without '%' is only filled in turn",
     "<NICK>",
     true,
     "NI",
     {{"NICK", "a"}},
     "<a>\n",
     false},
    {"a bare '%' as placeholder",
     "50% of %NICK",
     true,
     "me",
     {{"%NICK", "a"}, {"%", "pct"}},
     "50pct of a\n",
     true},
    {"the line feed of a template takes part in the search",
     "%NICK",
     true,
     "me",
     {{"%NICK\n", "x"}},
     "x",
     true},
    {"multibyte values",
     "<%NICK> %MESSAGE",
     true,
     "\xE3\x81\x82",
     {{"%NICK", "\xE3\x81\x84"}, {"%MESSAGE", "\xE3\x81\x86%"}},
     "<\xE3\x81\x84> \xE3\x81\x86%\n",
     true},
};

} // namespace

TEST(KTemplatePlan, JoinsRunsExactlyAsFillingInTurnDoes) {
    for (const PlanCase& c : kPlanCases) {
        const RowFills row(c.fills);
        // The plan sees the template and the names of the placeholders but no values, so whether
        // it joins is settled before any value is known.
        const KTemplatePlan plan(c.source, c.isTemplate, row.fills);
        EXPECT_EQ(plan.Joins(), c.joins) << c.description;
        // Holds the plain way to the table as well, since the random test below relies on it as
        // the reference.
        EXPECT_EQ(InTurn(c.source, c.isTemplate, c.nick, row), c.expected) << c.description;
        EXPECT_EQ(plan.Expand(c.nick, row.values), c.expected) << c.description;
        // The slow path has to give the same text for plans that join too, because Expand cannot
        // join when a value holds a '%'.
        EXPECT_EQ(plan.ExpandInTurn(c.nick, row.values), c.expected) << c.description;
    }
}

// Templates and values made of the pieces that meet at the edges of values: placeholders, the
// starts that a value or the text behind it could complete, the completions, '%' alone.
TEST(KTemplatePlan, RandomTemplatesAndValuesComeOutAsFilledInTurn) {
    // Some of these are the start of others, such as %N of %NICK and %CHANNEL of %CHANNELS, so a
    // short placeholder can take the front of a longer one.
    const std::vector<std::string> placeholders = {"%NICK", "%N",     "%CHANNEL", "%CHANNELS",
                                                   "%TEXT", "%UNICK", "%"};
    const std::vector<std::string> starts = {"%NI", "%", "%CHAN", "%CHANNEL", "%U", "%UNI", "%TE"};
    // Endings that fit the starts above: %NI with CK, %CHAN with NEL, %CHANNEL with S, %TE with
    // XT.
    const std::vector<std::string> ends = {"CK", "ICK", "S", "NICK", "XT", "NEL", "a", " "};
    const std::vector<std::string> percentValues = {"%", "%NICK", "%NI", "%UNICK", "a%"};
    // The seed is fixed, so the same build draws the same rounds again and a failing round can be
    // repeated.
    std::mt19937 random(20261222);
    auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    };
    auto chance = [&](int percent) {
        return std::uniform_int_distribution<int>(0, 99)(random) < percent;
    };
    auto piece = [&] {
        const int which = std::uniform_int_distribution<int>(0, 2)(random);
        return pick(which == 0 ? placeholders : which == 1 ? starts : ends);
    };
    auto value = [&] {
        // Values with a '%' are kept rare, about one in twenty, because they force filling in
        // turn. Of the others three in ten are empty, which lets the text on both sides meet.
        if (chance(5))
            return pick(percentValues);
        return chance(30) ? std::string() : pick(ends);
    };

    constexpr int kRounds = 20000;
    int joined = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::string source;
        // The number of pieces is drawn once, before the loop counts it down; zero pieces give an
        // empty template.
        for (int n = std::uniform_int_distribution<int>(0, 7)(random); n > 0; --n)
            source += piece();
        const bool isTemplate = chance(80);
        const std::string nick = value();
        std::vector<std::pair<std::string, std::string>> pairs;
        // A placeholder may be drawn more than once, so repeated fills of the same name are
        // covered as well.
        for (int n = std::uniform_int_distribution<int>(0, 5)(random); n > 0; --n)
            pairs.emplace_back(pick(placeholders), value());
        const RowFills row(pairs);
        const KTemplatePlan plan(source, isTemplate, row.fills);
        // A '%' in the nickname counts here even for a fixed format, which does not use the
        // nickname, so the count of joined lines is on the low side.
        bool percent = nick.find('%') != std::string::npos;
        for (const auto& fill : pairs)
            percent = percent || fill.second.find('%') != std::string::npos;
        // Adds one for a round where the plan joins and no value stands in the way.
        joined += plan.Joins() && !percent;
        // Stops at the first difference and prints the template, nickname and round, instead of
        // failing thousands of times.
        ASSERT_EQ(plan.Expand(nick, row.values), InTurn(source, isTemplate, nick, row))
            << "template '" << source << "', nickname '" << nick << "', round " << round;
    }
    // Most lines must have been joined, or the comparison says little about joining.
    EXPECT_GT(joined, kRounds / 2);
}

TEST(KTemplatePlan, PlansFollowTheSettingsTheyWereResetTo) {
    // Rows name their placeholders by constant strings, and keep their fills for good.
    static constexpr row::Fills kFills{{placeholder::kNick, nullptr},
                                       {placeholder::kChannel, nullptr}};
    // Values go by position and have to follow the order of kFills: ann for the nickname, #x for
    // the channel.
    const KTemplatePlan::Values values{"ann", "#x"};
    KTemplatePlans plans;
    // Each call builds new settings and resets the same set of plans, so a plan left over from the
    // call before would show the old text. Asking twice checks that the second request for a row
    // gives the same text as the first.
    auto expandWith = [&](const char* text) {
        KSettings settings;
        settings.SetTemplate(TemplateId::kPart, text);
        plans.Reset(settings);
        std::string first = plans.ForTemplate(TemplateId::kPart, kFills).Expand("me", values);
        EXPECT_EQ(plans.ForTemplate(TemplateId::kPart, kFills).Expand("me", values), first);
        return first;
    };
    EXPECT_EQ(expandWith("%NICK left %CHANNEL"), "ann left #x\n");
    // As long as before, so that only the content tells the two apart.
    EXPECT_EQ(expandWith("%CHANNEL left %NICK"), "#x left ann\n");
    // The nickname is not among the fills; it is handed to Expand as me, and the result is ann
    // followed by me.
    EXPECT_EQ(expandWith("%NICK%UNICK"), "annme\n");
}

// Each session keeps plans of its own; sessions on several threads expand the same rows of one
// snapshot at once.
TEST(KTemplatePlan, ThreadsExpandTheSameRowsAtOnce) {
    KSettings shared;
    shared.SetTemplate(TemplateId::kPrivmsg, "<%NICK> %MESSAGE");
    shared.SetTemplate(TemplateId::kNotice, "<%NICK> %MESSAGE");
    // The settings are filled before the first thread starts, and the threads read them through a
    // const reference.
    const KSettings& settings = shared;
    static constexpr row::Fills kFills{{placeholder::kNick, nullptr},
                                       {placeholder::kMessage, nullptr}};
    const KTemplatePlan::Values values{"ann", "hi"};
    std::vector<std::thread> threads;
    // One slot per thread, all made before the threads start, so each thread writes to its own
    // string without a lock and the vector never moves them.
    std::vector<std::string> wrong(4);
    for (size_t t = 0; t < wrong.size(); ++t) {
        // The index is captured by value, as the loop changes t while the threads run.
        threads.emplace_back([&, t] {
            KTemplatePlans plans;
            plans.Reset(settings);
            const std::string nick = "n" + std::to_string(t);
            for (int i = 0; i < 2000; ++i) {
                // Odd rounds take one template and even rounds the other, 1000 each, so both rows
                // are in use on all threads.
                const TemplateId id = i % 2 ? TemplateId::kPrivmsg : TemplateId::kNotice;
                std::string text = plans.ForTemplate(id, kFills).Expand(nick, values);
                // A wrong text is stored and judged later on the main thread. The nicknames differ
                // but the template has no %UNICK, so all threads expect the same line.
                if (text != "<ann> hi\n")
                    wrong[t] = text;
            }
        });
    }
    // The joins come before the slots are read: after them no thread writes any more.
    for (std::thread& thread : threads)
        thread.join();
    for (const std::string& text : wrong)
        EXPECT_EQ(text, "");
}
