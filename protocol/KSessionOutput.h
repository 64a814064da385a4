// What a session asks of the world around it: the only way the protocol reaches the link and
// the windows. The connection implements it; tests record it.
//
// Every call comes from the session's own thread, and none may call back into the session.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <support/SupportDefs.h>

#include "protocol/KMember.h"

// Where a display line goes: the private window, or the window of one channel.
struct KDisplayTarget {
    enum class Kind { kPrivate, kChannel };

    static KDisplayTarget Private() { return {Kind::kPrivate, {}}; }
    static KDisplayTarget Channel(std::string_view name) { return {Kind::kChannel, name}; }

    Kind kind;
    std::string_view channel; // empty for the private window
};

// Why the session asks for the link to end. The connection tries again after the server ended
// the link or stopped answering (unless reconnecting is off), and not after the others.
enum class KLinkEnd {
    kServerError,  // the server's ERROR, not in answer to our QUIT
    kAnsweredQuit, // the server's ERROR after our QUIT
    kNoAnswer,     // the server stopped answering
    kLoginRefused, // the server would not log us in, and going on unauthenticated is not wanted
};

// Why a display line calls for the user.
enum class KAttention {
    kNone,
    kPrivate,   // a message sent to the user alone
    kHighlight, // a message that names the user's nickname or a highlight word
};

class KSessionOutput {
public:
    virtual ~KSessionOutput() = default;

    // One line for the server, in its wire form with its line end. True when it went out
    // whole; false when there is no link or the send failed.
    virtual bool SendLine(std::string wire) = 0;
    // One display line; the text, each line ended by a line feed, is handed over.
    virtual void Show(KDisplayTarget target, std::string_view code, std::string text) = 0;
    // Opens a window for the channel. False when none could be made: its lines then go to the
    // private window.
    virtual bool OpenChannel(std::string_view channel) = 0;
    // Closes the channel's window without a word to the server: the channel has been left.
    virtual void CloseChannel(std::string_view channel) = 0;
    // The nickname in use, whenever it changes or the server confirms it.
    virtual void NicknameChanged(std::string_view nick) = 0;
    // The server has accepted the user.
    virtual void Registered() = 0;
    // The link is to be closed, once the line at hand has been handled.
    virtual void EndLink(KLinkEnd why) = 0;
    // Asks for one call of the session's Tick after this long; a later request replaces an
    // earlier one that has not come yet.
    virtual void ScheduleTick(bigtime_t delay) = 0;

    // Member lists of channel windows. The whole list of a channel, once the server has named
    // them all (after its names reply, or empty when the user was kicked out), and each change
    // to it after that. Nothing by default: an output without member lists ignores them.
    virtual void MembersReplaced(std::string_view /*channel*/, std::vector<KMember> /*members*/) {}
    virtual void MemberChanged(std::string_view /*channel*/, const KMemberChange& /*change*/) {}
    // Highlights: a display line that calls for the user; by default an ordinary one.
    virtual void ShowForAttention(KDisplayTarget target, std::string_view code, std::string text,
                                  KAttention /*why*/) {
        Show(target, code, std::move(text));
    }
};
