// Received lines in whichever encoding their sender wrote: today's networks carry UTF-8 beside
// the JIS of Japanese clients, and a few old clients send EUC as it is. Safe to call from any
// thread at the same time.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

enum class IncomingEncoding {
    kJIS,  // JIS, ASCII or EUC: read through ConvertFromJIS
    kUTF8, // UTF-8 that holds non-ASCII: read as it is
};

// How a received line, without its CR LF, is read. A line that is valid UTF-8, holds a byte
// above 0x7F and no ESC is UTF-8, unless it is also well-formed EUC and reads better as EUC
// (docs/encoding.md gives the rule and the figures behind it); every other line is JIS.
IncomingEncoding EncodingOfIncoming(std::string_view wire);

namespace incoming {
using Reader = std::string_view (*)(std::string_view, std::string&);
// The widest reader the processor has; until the first line, one that asks which it is.
extern constinit std::atomic<Reader> gWidestReader;
} // namespace incoming

// The line in UTF-8: the wire bytes themselves when they read as they are (ASCII, UTF-8), or
// their conversion from JIS in `room`, whose space is used again. Inline, so that a line goes
// from the caller straight into the reader.
inline std::string_view ReadIncoming(std::string_view wire, std::string& room) {
    return incoming::gWidestReader.load(std::memory_order_relaxed)(wire, room);
}

// For the tests of the rule: the two readings of a line that could be either are weighed, and
// this is true when the UTF-8 one wins. The line must be valid UTF-8 and well-formed EUC.
bool PrefersUTF8Reading(std::string_view line);

// The widths of scan a line can be read with, narrowest first. ReadIncoming takes the widest
// the processor has; the tests and the benchmark may ask for a narrower one.
enum class IncomingScan { kBytes, kSSSE3, kAVX2, kAVX512 };
IncomingScan WidestIncomingScan();
// ReadIncoming by the given scan, or by the widest there is where the processor lacks it.
std::string_view ReadIncomingWith(IncomingScan scan, std::string_view wire, std::string& room);

// For the tests and the fuzzer: the sixteen-byte scan of the rule finds what the scan byte by
// byte finds, and every reader the processor has reads the line as the rule does.
bool IncomingScansAgree(std::string_view line);
