/*
 * Checks how an IRC line is split into prefix, command and parameters, which nick is read from the
 * prefix, and which handler a command is dispatched to. The parse tests copy a message into a
 * Parsed value and compare it with an expected one, taken either from a table written by hand or
 * from a plain reference parser run over generated lines. Dispatch is watched through a subclass
 * that overrides both handlers and records which one ran.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/KIRCMessage.h"

namespace {

// What a parse produced, comparable and printable so that a failing case shows both sides.
struct Parsed {
    std::string prefix;
    std::string command;
    std::string paramText;
    std::vector<std::string> params; // all fifteen

    // Vectors of different lengths are unequal, so both sides must hold the same number of
    // parameters; Expect pads its list for that.
    bool operator==(const Parsed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Parsed& p) {
    out << "{prefix '" << p.prefix << "', command '" << p.command << "', paramText '" << p.paramText
        << "', params [";
    // The separator carries the opening quote, so two parameters a and b print as 'a', 'b'.
    for (size_t i = 0; i < p.params.size(); ++i)
        out << (i ? ", '" : "'") << p.params[i] << "'";
    return out << "]}";
}

Parsed Expect(std::string prefix, std::string command, std::string paramText,
              std::vector<std::string> params = {}) {
    // Missing parameters become empty strings, so an absent parameter and an empty one compare
    // equal: {"a", ""} and {"a"} give the same result. A list longer than kMaxParams would be cut.
    params.resize(KIRCMessage::kMaxParams);
    return {std::move(prefix), std::move(command), std::move(paramText), std::move(params)};
}

Parsed ParseLine(const std::string& line) {
    KIRCMessage m(nullptr, line);
    // The fields are copied into strings while m is still alive, so the result does not depend on
    // the message.
    return {std::string(m.prefix),
            std::string(m.command),
            std::string(m.paramText),
            {m.params.begin(), m.params.end()}};
}

struct ParseCase {
    const char* description;
    std::string line;
    Parsed expected;
};

std::vector<ParseCase> ParseCases() {
    const std::string longText(580, 'x');
    const std::string sixHundred = ":nick!user@host PRIVMSG #c :" + longText;
    return {
        {"trailing parameter keeps its inner spaces", ":srv PRIVMSG #chan :hello  world",
         Expect("srv", "PRIVMSG", "#chan :hello  world", {"#chan", "hello  world"})},
        {"no prefix", "PING :x", Expect("", "PING", ":x", {"x"})},
        {"leading spaces before the command", "  PING   :x", Expect("", "PING", ":x", {"x"})},
        {"runs of spaces between middle parameters", ":nick!u@h MODE #c +o  other",
         Expect("nick!u@h", "MODE", "#c +o  other", {"#c", "+o", "other"})},
        {"only fifteen parameters are stored",
         ":srv 005 me A B C D E F G H I J K L M N O P :are supported",
         Expect("srv", "005", "me A B C D E F G H I J K L M N O P :are supported",
                {"me", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N"})},
        {"a trailing parameter in the fifteenth place is whole",
         "X 1 2 3 4 5 6 7 8 9 10 11 12 13 14 :t  u",
         Expect(
             "", "X", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 :t  u",
             {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "t  u"})},
        {"a colon alone is an empty trailing parameter and ends the split",
         "X a :", Expect("", "X", "a :", {"a", ""})},
        {"spaces after the opening colon belong to the text", "X a :  b ",
         Expect("", "X", "a :  b ", {"a", "  b "})},
        {"a colon inside a word is ordinary", ":s X a:b c",
         Expect("s", "X", "a:b c", {"a:b", "c"})},
        {"command without parameters", ":nick!u@h QUIT", Expect("nick!u@h", "QUIT", "")},
        {"command followed by one space", "QUIT ", Expect("", "QUIT", "")},
        {"only spaces after the command", "PING" + std::string(500, ' '), Expect("", "PING", "")},
        {"only a prefix", ":server", Expect("server", "", "")},
        {"a prefix followed by spaces only", ":server   ", Expect("server", "", "")},
        {"a lone colon", ":", Expect("", "", "")},
        {"an empty prefix", ": PING x", Expect("", "PING", "x", {"x"})},
        {"empty line", "", Expect("", "", "")},
        {"case of the command is kept", "privmsg #c :hi",
         Expect("", "privmsg", "#c :hi", {"#c", "hi"})},
        {"tabs are ordinary characters", ":a\tb X\ty\t z", Expect("a\tb", "X\ty\t", "z", {"z"})},
        {"a 600-byte line", sixHundred,
         Expect("nick!user@host", "PRIVMSG", "#c :" + longText, {"#c", longText})},
    };
}

} // namespace

TEST(KIRCMessageParse, SplitsLinesIntoPrefixCommandAndParameters) {
    for (const ParseCase& c : ParseCases()) {
        SCOPED_TRACE(c.description);
        // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports every
        // failing case.
        EXPECT_EQ(ParseLine(c.line), c.expected) << "line '" << c.line << "'";
    }
}

namespace {

// The parse written the plain way, one search at a time.
Parsed PlainParse(const std::string& line) {
    // Starts with every parameter slot present and empty; the loop below fills them in place, and
    // slots it does not reach stay empty.
    Parsed p = Expect("", "", "");
    size_t pos = 0;
    if (!line.empty() && line[0] == ':') {
        // A failed find returns npos, and std::min turns that into the end of the line. For
        // ":server" end is 7 and the prefix is the 6 characters after the colon; for ":" alone end
        // is 1 and the prefix is empty.
        size_t end = std::min(line.find(' ', 1), line.size());
        p.prefix = line.substr(1, end - 1);
        if (end == line.size())
            return p;
        pos = end;
    }
    pos = std::min(line.find_first_not_of(' ', pos), line.size());
    // For "PING :x" pos is 0 and end is 4. If only spaces are left, pos is already the line's size
    // and the command comes out empty.
    size_t end = std::min(line.find(' ', pos), line.size());
    p.command = line.substr(pos, end - pos);
    // Only the spaces before the first parameter are dropped; later runs and trailing spaces stay
    // in paramText.
    p.paramText = line.substr(std::min(line.find_first_not_of(' ', end), line.size()));
    const std::string& text = p.paramText;
    pos = 0;
    // Looping over the slots sets the limit: words after the last slot are ignored. For "#c :hi
    // x" the first round stores "#c" and leaves pos at 2, the second finds the colon at 3, stores
    // "hi  x" and stops.
    for (std::string& param : p.params) {
        pos = std::min(text.find_first_not_of(' ', pos), text.size());
        if (pos == text.size())
            break;
        if (text[pos] == ':') {
            param = text.substr(pos + 1);
            break;
        }
        end = std::min(text.find(' ', pos), text.size());
        param = text.substr(pos, end - pos);
        pos = end;
    }
    return p;
}

} // namespace

// Words, runs of spaces and line ends fall on every position of the blocks the scan reads,
// and lines come on both sides of the length the message keeps in itself.
TEST(KIRCMessageParse, AgreesWithAPlainSplitWhereverTheWordsFall) {
    // The fixed seed gives the same lines on each run of a build, so a failure can be repeated.
    // Unsigned arithmetic wraps by definition, and the shift skips the low bits, which repeat
    // quickly in a generator of this kind.
    uint32_t state = 12345;
    auto next = [&](uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
    };
    for (int i = 0; i < 3000; ++i) {
        std::string line = next(2) ? ":" : "";
        const size_t length = next(700);
        // Each round adds 0 to 2 spaces, or 60 to 62 one time in four, then sometimes a colon,
        // then a word of 1 to 12 or 1 to 70 letters. The word is never empty, so the loop always
        // ends.
        while (line.size() < length) {
            line.append(next(3) + (next(4) == 0 ? 60 : 0), ' ');
            if (next(8) == 0)
                line += ':';
            line.append(1 + next(next(5) == 0 ? 70 : 12), char('a' + i % 26));
        }
        // Cuts off the overshoot, so a line may end inside a word or a run of spaces. With length
        // 0 it also removes the opening colon and leaves an empty line.
        line.resize(length);
        ASSERT_EQ(ParseLine(line), PlainParse(line)) << "line '" << line << "'";
    }
}

TEST(KIRCMessageParse, KeepsTheSession) {
    // There is no object at this address; the test only compares the pointer, and a non-null value
    // tells it apart from the nullptr the other tests pass.
    auto* session = reinterpret_cast<KIRCSession*>(0x1000);
    KIRCMessage m(session, "PING :x");
    EXPECT_EQ(m.session, session);
}

TEST(KIRCMessage, SenderNickIsThePrefixUpToTheFirstBang) {
    // Without a bang the whole prefix is the nick; with a bang in first place, or with no prefix,
    // the nick is empty.
    const std::pair<const char*, const char*> cases[] = {
        {":nick!u@h PRIVMSG a :b", "nick"},
        {":a!b!c X", "a"},
        {":irc.example.net 001 me :hi", "irc.example.net"},
        {":!u@h X", ""},
        {"PING :x", ""},
    };
    for (const auto& [line, nick] : cases)
        EXPECT_EQ(KIRCMessage(nullptr, line).SenderNick(), nick) << "line '" << line << "'";
}

namespace {

// Stands in for the handler tables: records which one ran, then does what the test asks.
class ProbeMessage : public KIRCMessage {
public:
    ProbeMessage(const std::string& line, std::function<void()> body = {})
        : KIRCMessage(nullptr, line), body_(std::move(body)) {}

    void HandleCommand() override { Run("command"); }
    void HandleNumeric() override { Run("numeric"); }

    // Keeps this value when Dispatch calls neither handler.
    std::string route = "dropped";
    bool finished = false;

private:
    void Run(const char* which) {
        // Set before the body runs, so the route is known even if the body throws; finished then
        // stays false.
        route = which;
        // Calling an empty std::function would throw bad_function_call, and most probes have no
        // body.
        if (body_)
            body_();
        finished = true;
    }

    std::function<void()> body_;
};

} // namespace

// The first byte alone decides: an ASCII letter goes to the command handler, anything else to the
// numeric one, so "*" counts as numeric. A line without a command reaches neither.
TEST(KIRCMessageDispatch, RoutesByTheFirstCharacterOfTheCommand) {
    const std::pair<const char*, const char*> cases[] = {
        {":s PRIVMSG #c :x", "command"},
        {"privmsg #c :x", "command"},
        {"A", "command"},
        {"Z", "command"},
        {"a", "command"},
        {"z", "command"},
        {":s 376 me :end", "numeric"},
        {"*", "numeric"},
        {"0ab", "numeric"},
        // The neighbours of the letter ranges, and a non-ASCII lead byte.
        {"@x", "numeric"},
        {"[x", "numeric"},
        {"`x", "numeric"},
        {"{x", "numeric"},
        {"\xC3\x84X", "numeric"},
        {":server", "dropped"},
        {"", "dropped"},
    };
    for (const auto& [line, route] : cases) {
        // The std::string made from the literal is gone once m is constructed, so Dispatch works
        // on the text the message keeps itself.
        ProbeMessage m(line);
        m.Dispatch();
        EXPECT_EQ(m.route, route) << "line '" << line << "'";
    }
}

TEST(KIRCMessageDispatch, LetsFailuresThrough) {
    // Rows check what they read; a failure that still comes is no line's business to hide.
    ProbeMessage range(":s JOIN #c", [] { (void)std::string().at(0); });
    EXPECT_THROW(range.Dispatch(), std::out_of_range);
    // This type and out_of_range both derive from std::logic_error while runtime_error does not,
    // so a handler for one branch of the standard exceptions would fail one of these checks.
    ProbeMessage logic(":s JOIN #c", [] { throw std::invalid_argument("not a range failure"); });
    EXPECT_THROW(logic.Dispatch(), std::invalid_argument);
    ProbeMessage runtime(":s 001 me", [] { throw std::runtime_error("other"); });
    EXPECT_THROW(runtime.Dispatch(), std::runtime_error);
}
