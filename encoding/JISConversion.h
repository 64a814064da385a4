// Whole lines between the program's UTF-8 and the JIS (ISO-2022-JP) of the wire, by way of
// Japanese EUC; the common lines take one pass that gives the same bytes. Safe to call from any
// thread at the same time.
#pragma once

#include <string>
#include <string_view>

#include <support/SupportDefs.h>

// The EUC form of a line is cut at the last whole character within this many bytes.
constexpr int32 kEUCLineCapacity = 1023;

// A received line, without its CR LF, in UTF-8. Bytes that do not make an EUC character show
// as U+FFFD.
std::string ConvertFromJIS(std::string_view jis);
// The same into `utf8`, whose room is used again.
void ConvertFromJIS(std::string_view jis, std::string& utf8);
// True when ConvertFromJIS would give the line back as it is: ASCII without an escape, a shift
// or a zero byte, within the EUC limit. Such a line can be read without converting it.
bool ReadsAsItIsFromJIS(std::string_view jis);

// A line to send, CR LF included, in JIS with every line end in ASCII. Half-width katakana
// go out as full-width ones; a character JIS cannot carry goes out as the geta mark 〓. A
// line cut to the EUC limit keeps its line end.
std::string ConvertToJIS(std::string_view utf8);
