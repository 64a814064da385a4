// A channel's name as the server has it. Servers compare names byte for byte, and one name can
// be written in several ways that read the same: JIS with `ESC $ @` or `ESC $ B`, back to ASCII
// with `ESC ( J` or `ESC ( B`, or UTF-8 on a JIS link. A channel window keeps the bytes of the
// server's echo of our JOIN, and lines to the channel go out with those, whatever the encoding of
// the rest of the line.
//
// The static functions may run on any thread.
#pragma once

#include <string>
#include <string_view>

#include "encoding/OutgoingLine.h"

class KChannelWire {
public:
    // The channel of a received JOIN as its wire bytes (the line without tags and line end),
    // up to a space or the status a server appends after a BEL; empty for any other line.
    static std::string_view FromJoinEcho(std::string_view wire);
    // The first parameter of a protocol line, as KOutgoingEncoding reads it: the word after the
    // command, up to a space or a comma.
    static std::string_view Target(std::string_view line);
    // The protocol line with lineEnd in the encoding given, its target written as channelWire
    // when that is not empty.
    static std::string Convert(std::string_view line, std::string_view lineEnd,
                               WireEncoding encoding, std::string_view channelWire);
    // The first parameter whole, up to a space: every name of a list such as JOIN's.
    static std::string_view TargetList(std::string_view line);
    // As Convert, with the whole first parameter written as listWire.
    static std::string ConvertWithList(std::string_view line, std::string_view lineEnd,
                                       WireEncoding encoding, std::string_view listWire);
};
