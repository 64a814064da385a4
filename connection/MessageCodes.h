// The messages that the program's loops send one another, with the fields each carries.
#pragma once

#include <app/AppDefs.h>
#include <app/LineSender.h>

// Connect and register. No fields. To the connection.
constexpr uint32 kMsgConnect = FourCC("conn");
// Disconnect. No fields. To the connection.
constexpr uint32 kMsgDisconnect = FourCC("disc");
// One server line as received. "text": string, JIS, without CR or LF, never empty.
constexpr uint32 kMsgResponse = FourCC("resp");
// A typed line. "channel": string, the window's target; "text": string, UTF-8.
constexpr uint32 kMsgSend = FourCC("send");
// A display line. "code": string; "text": string, UTF-8, each line ended by a line feed.
constexpr uint32 kMsgPrint = FourCC("prnt");
// A chat window closed. "window": pointer. To the connection.
constexpr uint32 kMsgWindowClosed = FourCC("wcls");
// A connection agreed to quit. "connection": pointer. To the application.
constexpr uint32 kMsgConnectionClosed = FourCC("ccls");
// Reload the configuration. No fields. To the application.
constexpr uint32 kMsgReloadConfig = FourCC("crld");
// Bring a window forward. "index": int32, added by the menu item. To a chat window.
constexpr uint32 kMsgChannelSelect = FourCC("csel");
// Toggle the away state. No fields. To a chat window, which hands it on to its connection.
constexpr uint32 kMsgAway = FourCC("away");
// LIST, TOPIC and NAMES for the window's target. No fields. To a chat window.
constexpr uint32 kMsgList = FourCC("list");
constexpr uint32 kMsgTopic = FourCC("topi");
constexpr uint32 kMsgNames = FourCC("name");
// Change the font size. "size": int32. To a chat window, for its chat view.
constexpr uint32 kMsgSizeChange = FourCC("schg");
// Change the font. "family": string; "style": string, when known. To a chat window.
constexpr uint32 kMsgFontChange = FourCC("fchg");
// Delete the selection of the focused text view. No fields. To the chat view.
constexpr uint32 kMsgClear = FourCC("clr_");

// A new target and title for the private window. "target": string; "title": string. From the
// connection.
constexpr uint32 kMsgSetTarget = FourCC("tgt_");
// Close without a word to the server: the channel has been left. No fields. From the
// connection to a channel window.
constexpr uint32 kMsgCloseQuietly = FourCC("clsq");

// Member lists. A channel's members, whole or one change: "kind": int8, "members": string,
// "newnick": string (see MemberMessage.h). From the connection to a channel window.
constexpr uint32 kMsgMembers = FourCC("mmbr");
// Hide or show the member list. No fields. To a chat window.
constexpr uint32 kMsgToggleMembers = FourCC("mbtg");

// Field names.
inline constexpr const char* kFieldText = "text";
inline constexpr const char* kFieldCode = "code";
inline constexpr const char* kFieldChannel = "channel";
inline constexpr const char* kFieldWindow = "window";
inline constexpr const char* kFieldConnection = "connection";
inline constexpr const char* kFieldIndex = "index";
inline constexpr const char* kFieldSize = "size";
inline constexpr const char* kFieldFamily = "family";
inline constexpr const char* kFieldStyle = "style";
inline constexpr const char* kFieldTarget = "target";
inline constexpr const char* kFieldTitle = "title";
// Member lists.
inline constexpr const char* kFieldKind = "kind";
inline constexpr const char* kFieldMembers = "members";
inline constexpr const char* kFieldNewNick = "newnick";

// Highlights and the first run.
// On a display line ('prnt'): why it calls for the user, a KAttention; absent for none.
inline constexpr const char* kFieldAttention = "attention";

// Display lines through a window's line ring (BLineSender): the code as the tag, the text, and
// the attention as the value; a line that goes as a message is the 'prnt' above.
inline constexpr BLineFields kPrintLineFields{kMsgPrint, kFieldCode, kFieldText, kFieldAttention,
                                              0 /* KAttention::kNone */};
