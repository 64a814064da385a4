#include "encoding/OutgoingLine.h"

#include <algorithm>

#include <support/EUCTables.h>
#include <support/UTF8CodePoint.h>

#include "encoding/JISConversion.h"

namespace {

constexpr std::string_view kGeta = "〓";
constexpr char32_t kGetaMark = 0x3013;
constexpr char32_t kEscape = 0x1B;

// One character of typed text: its code point (utf8::kInvalid for an ill-formed sequence,
// which is as long as its longest well-formed beginning) and its bytes. A sequence cut off by
// the end of the text is one ill-formed character.
struct Typed {
    char32_t value;
    size_t length;
};

Typed NextCharacter(std::string_view text) {
    const utf8::CodePoint c =
        utf8::Decode(reinterpret_cast<const uint8*>(text.data()), int32(text.size()));
    if (c.length == 0)
        return {utf8::kInvalid, text.size()};
    return {c.value, size_t(c.length)};
}

// What a line in the encoding cannot carry: in both, ESC and what is not UTF-8; in JIS also
// every character outside ASCII, JIS X 0208 and half-width katakana (the geta mark itself
// is one of JIS X 0208).
bool Carries(char32_t c, WireEncoding encoding) {
    if (c == utf8::kInvalid || c == kEscape)
        return false;
    if (encoding == WireEncoding::kUTF8 || c < 0x80 || c == kGetaMark)
        return true;
    const euc::EncodeTable& table = euc::EUCEncodeTable();
    return c < table.bmp.size() && table.bmp[c] != table.substitute;
}

} // namespace

std::string_view EncodingName(WireEncoding encoding) {
    return encoding == WireEncoding::kUTF8 ? "UTF-8" : "JIS";
}

std::string ConvertToUTF8Wire(std::string_view utf8) {
    std::string wire;
    wire.reserve(utf8.size());
    while (!utf8.empty()) {
        // Runs of what UTF-8 carries are copied whole.
        size_t run = 0;
        Typed c{};
        while (run < utf8.size()) {
            c = NextCharacter(utf8.substr(run));
            if (!Carries(c.value, WireEncoding::kUTF8))
                break;
            run += c.length;
        }
        wire.append(utf8.substr(0, run));
        utf8.remove_prefix(run);
        if (utf8.empty())
            break;
        wire.append(kGeta);
        utf8.remove_prefix(c.length);
    }
    return wire;
}

std::string ConvertForWire(std::string_view utf8, WireEncoding encoding) {
    return encoding == WireEncoding::kUTF8 ? ConvertToUTF8Wire(utf8) : ConvertToJIS(utf8);
}

SentText AsSent(std::string_view utf8, WireEncoding encoding) {
    SentText sent;
    while (!utf8.empty()) {
        const Typed c = NextCharacter(utf8);
        const std::string_view bytes = utf8.substr(0, c.length);
        utf8.remove_prefix(c.length);
        if (Carries(c.value, encoding)) {
            sent.shown.append(bytes);
            continue;
        }
        sent.shown.append(kGeta);
        // Named as typed when it is a character; an ESC or bytes that are none by a stand-in.
        const std::string name = c.value == kEscape          ? std::string("ESC")
                                 : c.value == utf8::kInvalid ? std::string("\uFFFD")
                                                             : std::string(bytes);
        if (std::find(sent.lost.begin(), sent.lost.end(), name) == sent.lost.end())
            sent.lost.push_back(name);
    }
    return sent;
}
