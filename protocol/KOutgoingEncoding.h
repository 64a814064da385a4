// Which encoding a line to a target goes out in. The setting `Encoding` chooses JIS or UTF-8
// for the whole connection; unset, the server chooses: UTF-8 when its greeting (005) announces
// UTF8ONLY, JIS otherwise. `Encoding.UTF-8` and `Encoding.JIS` name the channels that talk the
// other encoding, separated by spaces or commas; since '#' starts a comment in the settings
// file, a name is written without its leading '#' (`Encoding.UTF-8  japan linux-jp` means
// #japan and #linux-jp), and a name starting with '&', '+' or '!' is written whole.
//
// Belongs to the session's thread.
#pragma once

#include <string_view>

#include "config/KSettings.h"
#include "encoding/OutgoingLine.h"

class KOutgoingEncoding {
public:
    // The server's greeting said UTF8ONLY, or the link has gone.
    void SetServerUTF8Only(bool only) { serverUTF8Only_ = only; }
    bool ServerUTF8Only() const { return serverUTF8Only_; }

    // For the connection as a whole, and for a target: a nickname, a channel, or empty.
    WireEncoding Default(const KSettings& settings) const;
    WireEncoding For(const KSettings& settings, std::string_view target) const;
    // For a protocol line: the target is its first parameter.
    WireEncoding ForLine(const KSettings& settings, std::string_view line) const;

private:
    bool serverUTF8Only_ = false;
};
