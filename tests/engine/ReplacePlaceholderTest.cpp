/*
 * Runs a table of texts through KIRCMessage::ReplacePlaceholder, which edits the string it is
 * given, and compares each result with the expected text.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/KIRCMessage.h"

namespace {

struct ReplaceCase {
    const char* description;
    std::string text;
    std::string placeholder;
    std::string value;
    // When false, the first match alone is replaced: <%NICK> %NICK becomes <ann> %NICK.
    bool every;
    std::string expected;
};

// A match needs no word end: %CHANNEL with the value #a turns %CHANNELS into #aS, so a caller has
// to replace the longer of two such names first.
const ReplaceCase kReplaceCases[] = {
    {"first occurrence only", "<%NICK> %NICK\n", "%NICK", "ann", false, "<ann> %NICK\n"},
    {"every occurrence", "%UNICK, %UNICK\n", "%UNICK", "kei", true, "kei, kei\n"},
    {"a placeholder matches the start of a longer word", "channels: %CHANNELS\n", "%CHANNEL", "#a",
     false, "channels: #aS\n"},
    {"absent placeholder changes nothing", "no placeholder\n", "%NICK", "ann", false,
     "no placeholder\n"},
    {"empty placeholder is not searched", "abc", "", "x", true, "abc"},
    {"empty value removes the placeholder", "[%TOPIC]", "%TOPIC", "", false, "[]"},
    // Resuming behind the inserted value: a value that holds the placeholder is left alone.
    {"inserted text is not searched again", "%UNICK and %UNICK", "%UNICK", "x%UNICKy", true,
     "x%UNICKy and x%UNICKy"},
    {"every with the placeholder back to back", "%A%A%A", "%A", "b", true, "bbb"},
    {"value longer than the placeholder", "%N!", "%N", "a-very-long-nickname", false,
     "a-very-long-nickname!"},
    {"multibyte value", "<%NICK>", "%NICK", "\xE3\x81\x82", false, "<\xE3\x81\x82>"},
};

} // namespace

TEST(ReplacePlaceholder, ReplacesFirstOrEveryOccurrenceResumingBehindTheValue) {
    for (const ReplaceCase& c : kReplaceCases) {
        // A copy, since the table is const and the call writes into its argument.
        std::string text = c.text;
        KIRCMessage::ReplacePlaceholder(text, c.placeholder, c.value, c.every);
        EXPECT_EQ(text, c.expected) << c.description;
    }
}
