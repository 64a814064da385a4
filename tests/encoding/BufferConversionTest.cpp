/*
 * Tests the JIS, EUC and UTF-8 buffer conversions at their edges: short destinations, cut-off
 * sources, bad lengths and concurrent first use. Small adapters give the program's own functions
 * and the platform's one signature, so a single table of samples can drive both. Convert runs an
 * adapter over a guarded buffer, checks both lengths and returns what was consumed and produced.
 * Tests that need unusual arguments call the functions without it, and the thread test goes
 * through the whole-line functions instead.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <support/UTF8.h>

#include "encoding/EUCJIS.h"
#include "encoding/JISConversion.h"

namespace {

// One buffer conversion with the length convention: consumed and produced bytes come back
// through the two lengths.
using Conversion = std::function<void(const char*, int32*, char*, int32*)>;

struct Result {
    int32 consumed;
    std::string output;
};

constexpr char kGuard = '\x5A';

// Runs the conversion into a destination of exactly the given capacity, followed by guard
// bytes that must stay untouched.
Result Convert(const Conversion& convert, const std::string& source, int32 capacity) {
    std::vector<char> destination(size_t(capacity) + 16, kGuard);
    // Both lengths are in and out: they go in as the source size and the capacity, and come back
    // as the bytes read and written.
    int32 consumed = int32(source.size());
    int32 produced = capacity;
    convert(source.data(), &consumed, destination.data(), &produced);
    EXPECT_GE(consumed, 0);
    EXPECT_LE(consumed, int32(source.size()));
    EXPECT_GE(produced, 0);
    EXPECT_LE(produced, capacity);
    for (size_t i = size_t(capacity); i < destination.size(); ++i)
        EXPECT_EQ(destination[i], kGuard) << "written past the destination at " << i;
    // The checks above do not stop the test, so a negative length can still get here; unclamped,
    // it would turn into a huge size_t.
    return {consumed, std::string(destination.data(), size_t(std::max(produced, 0)))};
}

const Conversion kJISToEUC = [](const char* s, int32* sl, char* d, int32* dl) {
    JISToEUC(s, sl, d, dl);
};
// The escape sequences are passed without their ESC byte, which the conversion writes itself.
const Conversion kEUCToJIS = [](const char* s, int32* sl, char* d, int32* dl) {
    EUCToJIS(s, sl, d, dl, "$B", "(B");
};
// The status is checked inside the adapter, so a short destination or a cut-off source must also
// return B_OK; only the lengths tell that the conversion stopped early.
const Conversion kEUCToUTF8 = [](const char* s, int32* sl, char* d, int32* dl) {
    EXPECT_EQ(convert_to_utf8(B_EUC_CONVERSION, s, sl, d, dl), B_OK);
};
const Conversion kUTF8ToEUC = [](const char* s, int32* sl, char* d, int32* dl) {
    EXPECT_EQ(convert_from_utf8(B_EUC_CONVERSION, s, sl, d, dl), B_OK);
};

struct Sample {
    const char* name;
    const Conversion* convert;
    bool carriesMode; // JIS and EUC: two-byte mode runs from one character to the next
    std::string source;
};

// Mixed text for each direction, malformed pieces included.
const Sample kSamples[] = {
    {"JIS to EUC", &kJISToEUC, true,
     "ab\x1b$B4A;z\x1b(Bc\r\n\x1b$B4A\n\x1bK%,\x1bH\x8e\xb1\xb4\xc1"},
    {"EUC to JIS", &kEUCToJIS, true,
     "a\xb4\xc1\xbb\xfa\r\n\x8e\xb6\x8e\xde\x8e\xca\x8e\xdf\xb4z\x8e\x41!"
     "\xb4\xc1\xb4z\xbb\xfa\xbb\xfa\xbb\xfa!"},
    {"EUC to UTF-8", &kEUCToUTF8, false, "a\xb4\xc1\x8e\xb1\x8f\xb0\xa1\x85\xa0\xb4z\xa9\xa1!"},
    {"UTF-8 to EUC", &kUTF8ToEUC, false, "a漢ｱ😀\xff\xe6\xbcz한\xc2\x85!"},
};

// Whatever the capacity, conversion stops at a character boundary. Where a mode carries
// over, the output is the whole conversion of the part consumed, escape sequences included;
// elsewhere the rest of the source, converted on its own, completes the output.
TEST(BufferConversion, ShortDestinationStopsAtACharacterBoundary) {
    for (const Sample& sample : kSamples) {
        // 4096 bytes is far more than any sample needs, so this run must consume the whole source,
        // malformed pieces included.
        const Result full = Convert(*sample.convert, sample.source, 4096);
        EXPECT_EQ(full.consumed, int32(sample.source.size())) << sample.name;
        // Capacity 0 and the exact output size are both tried. In "EUC to UTF-8" the leading "a"
        // takes one byte and the pair after it three, so at capacity 3 the pair must stay in the
        // source; consuming it would lose it from the joined output.
        for (int32 capacity = 0; capacity <= int32(full.output.size()); ++capacity) {
            const Result cut = Convert(*sample.convert, sample.source, capacity);
            const std::string consumed = sample.source.substr(0, size_t(cut.consumed));
            const std::string rest = sample.source.substr(size_t(cut.consumed));
            if (sample.carriesMode)
                EXPECT_EQ(cut.output, Convert(*sample.convert, consumed, 4096).output)
                    << sample.name << ", capacity " << capacity;
            else
                EXPECT_EQ(cut.output + Convert(*sample.convert, rest, 4096).output, full.output)
                    << sample.name << ", capacity " << capacity;
        }
    }
}

// An incomplete character at the end stays with the caller, who can put it before the next bytes.
// In the first case ESC $ B and the pair 4A make 5 bytes, and the lone 3 is left. This differs
// from a malformed sequence inside the text, which is consumed.
TEST(BufferConversion, CharacterCutOffByTheSourceIsNotConsumed) {
    const struct {
        const char* name;
        const Conversion* convert;
        std::string source;
        int32 consumed;
    } cases[] = {
        {"pair in two-byte mode", &kJISToEUC, "\x1b$B4A3", 5},
        {"ESC", &kJISToEUC, "a\x1b", 1},
        {"ESC $", &kJISToEUC, "a\x1b$", 1},
        {"ESC (", &kJISToEUC, "a\x1b(", 1},
        {"EUC lead byte", &kEUCToJIS, "a\xb4", 1},
        {"single shift", &kEUCToJIS, "a\x8e", 1},
        {"EUC lead byte", &kEUCToUTF8, "a\xb4", 1},
        {"single shift 3 and one byte", &kEUCToUTF8, "a\x8f\xb0", 1},
        {"UTF-8 sequence", &kUTF8ToEUC, "a\xf0\x9f\x98", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Convert(*c.convert, c.source, 64).consumed, c.consumed) << c.name;
}

TEST(BufferConversion, CallerChoosesTheEscapeSequences) {
    char destination[32];
    int32 consumed = 4;
    int32 produced = sizeof destination;
    // The pair B4 C1 without its high bits is 34 41, "4A"; the closing sequence has to come before
    // the line end.
    EUCToJIS("\xb4\xc1\r\n", &consumed, destination, &produced, "$@", "(J");
    EXPECT_EQ(std::string(destination, produced), "\x1b$@4A\x1b(J\r\n");
}

// A negative value in either length must set both to zero. Convert cannot be used here: it takes
// the source length from a string and expects no more output than the capacity, which 0 would
// break for -1.
TEST(BufferConversion, NegativeLengthsConvertNothing) {
    char destination[8] = {};
    for (const Conversion* convert : {&kJISToEUC, &kEUCToJIS}) {
        int32 consumed = -5;
        int32 produced = sizeof destination;
        (*convert)("ab", &consumed, destination, &produced);
        EXPECT_EQ(consumed, 0);
        EXPECT_EQ(produced, 0);
        // The first call has zeroed both lengths, so they are set again before the capacity is
        // tried.
        consumed = 2;
        produced = -1;
        (*convert)("ab", &consumed, destination, &produced);
        EXPECT_EQ(consumed, 0);
        EXPECT_EQ(produced, 0);
    }
}

// Unlike the program's own functions, the platform's report an unknown encoding, a null length or
// a negative length through their status.
TEST(BufferConversion, PlatformRefusesBadArguments) {
    char destination[8];
    int32 length = 1;
    int32 capacity = sizeof destination;
    EXPECT_EQ(convert_to_utf8(0, "a", &length, destination, &capacity), B_BAD_VALUE);
    EXPECT_EQ(convert_from_utf8(B_EUC_CONVERSION, "a", nullptr, destination, &capacity),
              B_BAD_VALUE);
    length = -1;
    EXPECT_EQ(convert_to_utf8(B_EUC_CONVERSION, "a", &length, destination, &capacity), B_BAD_VALUE);
}

// The tables are built on first use; threads that all arrive first must agree.
TEST(BufferConversion, FirstUseFromManyThreads) {
    const std::string line = "PRIVMSG #日本語 :ﾃｽﾄ、テスト、test\r\n";
    const std::string jis = "\x1b$B%F%9%H!\"%F%9%H!\"\x1b(Btest";
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<std::string> out(8), in(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < out.size(); ++i)
        threads.emplace_back([&, i] {
            out[i] = ConvertToJIS(line);
            in[i] = ConvertFromJIS(jis);
        });
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < out.size(); ++i) {
        // Half-width ﾃｽﾄ and full-width テスト both come out as %F%9%H, and the text returns to ASCII
        // for the space and colon between them.
        EXPECT_EQ(out[i], "PRIVMSG #\x1b$BF|K\\8l\x1b(B :\x1b$B%F%9%H!\"%F%9%H!\"\x1b(Btest\r\n");
        EXPECT_EQ(in[i], "テスト、テスト、test");
    }
}

} // namespace
