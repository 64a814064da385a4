/*
 * Feeds chunks of bytes to a KLineAssembler as a socket might deliver them and compares the lines
 * it hands out with the expected ones. Each table row becomes one test: Frame replays the row's
 * receives through one assembler and returns the lines in order.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connection/KLineAssembler.h"

namespace {

struct FramingCase {
    const char* name;
    std::vector<std::string> receives; // one entry per receive
    std::vector<std::string> lines;
};

std::vector<std::string> Frame(const std::vector<std::string>& receives) {
    KLineAssembler assembler;
    std::vector<std::string> lines;
    // The assembler is kept across receives: "A 1\r" followed by "\nB 2\r" must count as one line
    // break, not two.
    for (const std::string& bytes : receives)
        assembler.Feed(bytes.data(), bytes.size(),
                       [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

// Both strings stand above kCases because its initializer reads them, and initialization follows
// the order of definition.
const std::string kLong(5000, 'a');
const std::string kFull(KLineAssembler::kLineCapacity, 'b');

// Rows with a zero byte give their length (12 and 7), because a string built from the bare literal
// would end at that byte.
const FramingCase kCases[] = {
    {"PingWithCrLf", {"PING :irc.test\r\n"}, {"PING :irc.test"}},
    {"TwoLinesInOneReceive", {"A 1\r\nB 2\r\n"}, {"A 1", "B 2"}},
    {"EveryTerminator", {"a\r\nb\n\rc\rd\ne\r"}, {"a", "b", "c", "d", "e"}},
    {"LineSplitInTheMiddle", {"PRIVMSG #a :hel", "lo\r\n"}, {"PRIVMSG #a :hello"}},
    {"CrAndLfInSeparateReceives", {"A 1\r", "\nB 2\r", "\n"}, {"A 1", "B 2"}},
    {"RunsOfBlankLines", {"\r\n\r\n\n\n\r\rA\r\n\r\n", "\n\n"}, {"A"}},
    {"ZeroByteEndsTheText", {std::string("A b\0c d\r\nB\r\n", 12)}, {"A b", "B"}},
    {"LineThatStartsWithZeroIsDropped", {std::string("\0x\r\nB\r\n", 7)}, {"B"}},
    {"PartialLineIsNotPosted", {"A 1\r\nB unfinished"}, {"A 1"}},
    {"JisEscapesPassUntouched", {"X :\x1b$B$\"\x1b(B\r\n"}, {"X :\x1b$B$\"\x1b(B"}},
    {"FullLineIsKept", {kFull + "\r\n"}, {kFull}},
    {"OverlongLineIsCutAndItsRestDropped",
     {kLong.substr(0, 1000), kLong.substr(1000) + "\r\nNEXT\r\n"},
     {std::string(KLineAssembler::kLineCapacity, 'a'), "NEXT"}},
};

class Framing : public testing::TestWithParam<FramingCase> {};

} // namespace

TEST_P(Framing, CutsTheStreamIntoLines) {
    EXPECT_EQ(Frame(GetParam().receives), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(KLineAssembler, Framing, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
