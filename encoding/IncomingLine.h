// Received lines in whichever encoding their sender wrote: today's networks carry UTF-8 beside
// the JIS of Japanese clients, and a few old clients send EUC as it is. Safe to call from any
// thread at the same time.
#pragma once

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

// The line in UTF-8: the wire bytes themselves when they read as they are (ASCII, UTF-8), or
// their conversion from JIS in `room`, whose space is used again.
std::string_view ReadIncoming(std::string_view wire, std::string& room);

// For the tests of the rule: the two readings of a line that could be either are weighed, and
// this is true when the UTF-8 one wins. The line must be valid UTF-8 and well-formed EUC.
bool PrefersUTF8Reading(std::string_view line);

// For the fuzzer: the scan of a line sixteen bytes at a time, where the processor has it, finds
// what the scan byte by byte finds.
bool IncomingScansAgree(std::string_view line);
