// How much of a protocol line fits on the wire. A server takes at most 512 bytes per line, CR LF
// included, counted in the encoding the line goes out in (JIS unless said otherwise), and hands a
// message on with the sender's prefix in front, so a message must leave room for that prefix as
// well. Lines are cut and split only between whole characters; a half-width kana stays with its
// sound mark, which it may merge with.
//
// The static functions may run on any thread; the noted prefix is the session's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "encoding/OutgoingLine.h"

class KWireLimit {
public:
    // The longest line a server takes, CR LF included.
    static constexpr size_t kMaxLine = 512;
    // The longest host name, assumed while the server has not shown the user's own prefix.
    static constexpr size_t kUnknownHostLength = 63;
    static constexpr std::string_view kLineEnd = "\r\n";

    // Keeps the "user@host" of a server line's prefix when the prefix is the user's own.
    void NotePrefix(std::string_view prefix, std::string_view nickname);
    // The bytes of JIS that the text after head may take so that the line as the server relays
    // it, ":nick!user@host " + head + text + CR LF, stays within kMaxLine. Counts with the user
    // name from the settings while no prefix of the user's has been seen.
    size_t RelayedTextBudget(std::string_view head, std::string_view nickname,
                             std::string_view userName,
                             WireEncoding encoding = WireEncoding::kJIS) const;

    // The line as it may go out before lineEnd: cut at its first CR, LF or zero byte, which
    // would end it early on the wire, and then at the last whole character that keeps the
    // JIS form with lineEnd within kMaxLine.
    static std::string ProtocolLine(std::string_view line, std::string_view lineEnd = kLineEnd,
                                    WireEncoding encoding = WireEncoding::kJIS);
    // The line up to its first CR, LF or zero byte.
    static std::string_view FirstLine(std::string_view line);
    // The typed lines of a text: it is cut at every CR, LF and zero byte; empty lines are left
    // out.
    static std::vector<std::string_view> TextLines(std::string_view text);
    // The text in pieces whose JIS forms take at most budget bytes each, in order and together
    // the whole text. Empty when some character does not fit the budget on its own.
    static std::vector<std::string> Split(std::string_view text, size_t budget,
                                          WireEncoding encoding = WireEncoding::kJIS);
    // The byte length of the longest start of text, ending between whole characters, whose
    // JIS form takes at most budget bytes.
    static size_t FittingLength(std::string_view text, size_t budget,
                                WireEncoding encoding = WireEncoding::kJIS);
    // The JIS form of text alone.
    static size_t JISLength(std::string_view text);
    // The form of text alone in the encoding given.
    static size_t WireLength(std::string_view text, WireEncoding encoding);

private:
    std::string userHost_; // empty while unknown
};
