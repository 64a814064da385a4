// Lines as they travel between client and server: their JIS form, what every line the client
// sends must be, and reading such lines back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The longest line a server takes, CR LF included.
constexpr size_t kWireLimit = 512;

// A line as it goes over the wire, without its CR LF: in JIS.
std::string JisLine(const std::string& utf8);

// Empty for a sound line (as received, without its CR LF); otherwise what is wrong with it:
// too long, a CR, LF or zero byte inside, an 8-bit byte, or an end in the two-byte set.
std::string WireFault(std::string_view line);
// The first fault of the lines, with the line it was found in; empty when all are sound.
std::string WireFault(const std::vector<std::string>& lines);
// The same for lines sent in UTF-8: too long, a CR, LF, zero byte or ESC inside, or invalid
// UTF-8.
std::string UTF8WireFault(std::string_view line);
std::string UTF8WireFault(const std::vector<std::string>& lines);

// The text after head of a line from the wire, back in UTF-8; empty when the line does not
// start with head.
std::string TextAfter(const std::string& wire, const std::string& head);

// The text n times over.
std::string Repeat(std::string_view text, size_t n);
