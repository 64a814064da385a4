#include "protocol/KWireLimit.h"

#include <algorithm>

#include "encoding/JISConversion.h"

namespace {

// Bytes that end a line on the wire, wherever they stand.
constexpr std::string_view kLineBreaks("\r\n\0", 3);
constexpr std::string_view kKanjiIn = "\x1b$B";
constexpr std::string_view kKanjiOut = "\x1b(B";

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// U+FF61 to U+FF9F, and the two sound marks U+FF9E and U+FF9F among them.
bool IsHalfwidthKana(std::string_view text, size_t at) {
    if (text.size() - at < 3 || text[at] != '\xEF')
        return false;
    const unsigned char second = text[at + 1];
    const unsigned char third = text[at + 2];
    return (second == 0xBD && third >= 0xA1) || (second == 0xBE && third <= 0x9F);
}
bool IsSoundMark(std::string_view text, size_t at) {
    return text.size() - at >= 3 && text.substr(at, 2) == "\xEF\xBE" &&
           (text[at + 2] == '\x9E' || text[at + 2] == '\x9F');
}

// The end of the character at `at`: its lead byte and its continuation bytes, with the sound
// mark that follows a half-width kana, since the two may go out as one full-width character.
size_t CharacterEnd(std::string_view text, size_t at) {
    const bool kana = IsHalfwidthKana(text, at);
    size_t end = at + 1;
    while (end < text.size() && end - at < 4 && IsContinuation(text[end]))
        ++end;
    if (kana && IsSoundMark(text, end))
        end += 3;
    return end;
}

// One character's share of a JIS line: its bytes without the escape sequences around them,
// and whether it needs the two-byte set.
struct CharacterCost {
    size_t bytes;
    bool twoByte;
};

CharacterCost Measure(std::string_view character, WireEncoding encoding) {
    if (encoding == WireEncoding::kUTF8)
        return {ConvertToUTF8Wire(character).size(), false};
    const std::string jis = ConvertToJIS(character);
    const std::string_view form = jis;
    if (form.starts_with(kKanjiIn) && form.ends_with(kKanjiOut))
        return {form.size() - kKanjiIn.size() - kKanjiOut.size(), true};
    return {form.size(), false};
}

// The ends of the leading characters whose JIS form, adding up the cost of each and of the
// escape sequences between them, stays within budget.
std::vector<size_t> EstimatedEnds(std::string_view text, size_t budget, WireEncoding encoding) {
    std::vector<size_t> ends;
    size_t used = 0;
    bool twoByte = false;
    for (size_t at = 0; at < text.size();) {
        const size_t end = CharacterEnd(text, at);
        const CharacterCost cost = Measure(text.substr(at, end - at), encoding);
        const size_t switching = cost.twoByte != twoByte ? kKanjiIn.size() : 0;
        const size_t closing = cost.twoByte ? kKanjiOut.size() : 0;
        if (used + switching + cost.bytes + closing > budget)
            break;
        used += switching + cost.bytes;
        twoByte = cost.twoByte;
        ends.push_back(end);
        at = end;
    }
    return ends;
}

bool IsASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

} // namespace

void KWireLimit::NotePrefix(std::string_view prefix, std::string_view nickname) {
    const size_t bang = prefix.find('!');
    if (bang == std::string_view::npos || prefix.substr(0, bang) != nickname ||
        prefix.find('@', bang) == std::string_view::npos)
        return;
    userHost_ = prefix.substr(bang + 1);
}

size_t KWireLimit::RelayedTextBudget(std::string_view head, std::string_view nickname,
                                     std::string_view userName, WireEncoding encoding) const {
    std::string userHost = userHost_;
    if (userHost.empty()) {
        // Servers put "~" in front of a user name that no ident service vouched for.
        userHost = "~" + std::string(userName) + "@" + std::string(kUnknownHostLength, 'h');
    }
    // ":" nick "!" user@host " "
    const size_t prefix = WireLength(nickname, encoding) + WireLength(userHost, encoding) + 3;
    const size_t used = prefix + WireLength(head, encoding) + kLineEnd.size();
    return used >= kMaxLine ? 0 : kMaxLine - used;
}

std::string_view KWireLimit::FirstLine(std::string_view line) {
    return line.substr(0, line.find_first_of(kLineBreaks));
}

std::string KWireLimit::ProtocolLine(std::string_view line, std::string_view lineEnd,
                                     WireEncoding encoding) {
    line = FirstLine(line);
    const size_t budget = kMaxLine - std::min(lineEnd.size(), kMaxLine);
    if (line.size() <= budget && IsASCII(line))
        return std::string(line);
    if (WireLength(line, encoding) <= budget)
        return std::string(line);
    return std::string(line.substr(0, FittingLength(line, budget, encoding)));
}

std::vector<std::string_view> KWireLimit::TextLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = std::min(text.find_first_of(kLineBreaks), text.size());
        if (end > 0)
            lines.push_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

std::vector<std::string> KWireLimit::Split(std::string_view text, size_t budget,
                                           WireEncoding encoding) {
    std::vector<std::string> pieces;
    while (!text.empty()) {
        const size_t length = FittingLength(text, budget, encoding);
        if (length == 0)
            return {};
        pieces.emplace_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return pieces;
}

size_t KWireLimit::FittingLength(std::string_view text, size_t budget, WireEncoding encoding) {
    std::vector<size_t> ends = EstimatedEnds(text, budget, encoding);
    // The estimate adds up characters measured one by one; the converter has the last word.
    while (!ends.empty() && WireLength(text.substr(0, ends.back()), encoding) > budget)
        ends.pop_back();
    return ends.empty() ? 0 : ends.back();
}

size_t KWireLimit::JISLength(std::string_view text) {
    return ConvertToJIS(text).size();
}

size_t KWireLimit::WireLength(std::string_view text, WireEncoding encoding) {
    return ConvertForWire(text, encoding).size();
}
