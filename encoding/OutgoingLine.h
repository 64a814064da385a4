// Lines to send, in the encoding their target talks: JIS (ISO-2022-JP) by default, or UTF-8.
// Safe to call from any thread at the same time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class WireEncoding { kJIS, kUTF8 };

// The name of an encoding as the settings write it: "JIS" or "UTF-8".
std::string_view EncodingName(WireEncoding encoding);

// A line to send in UTF-8, as it is but for what no line may carry: each invalid UTF-8
// sequence and each ESC become the geta mark 〓, as they do in JIS (an ESC would switch a JIS
// reader's character set in the middle of the line). Half-width katakana stay as they are.
std::string ConvertToUTF8Wire(std::string_view utf8);

// The line in the encoding given: ConvertToJIS or ConvertToUTF8Wire.
std::string ConvertForWire(std::string_view utf8, WireEncoding encoding);

// What the peer sees of typed text sent in the encoding: each character the encoding cannot
// carry as the geta mark, and those characters, once each in the order they came (an ESC is
// named "ESC", bytes that are no UTF-8 U+FFFD). Half-width katakana stay as typed: JIS
// carries them, full-width.
struct SentText {
    std::string shown;
    std::vector<std::string> lost;
};
SentText AsSent(std::string_view utf8, WireEncoding encoding);
