// The member list changes a connection posts to a channel window ('mmbr', see MessageCodes.h),
// packed into one string field so that the names of a large channel cost one field, not
// thousands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <climits>

#include <app/LineSender.h>
#include <app/Message.h>

#include "connection/MessageCodes.h"

#include "protocol/KMember.h"

// What a member message says: the whole list, or one change to it.
struct KMemberUpdate {
    // Empty for a whole list.
    std::optional<KMemberChange> change;
    std::vector<KMember> members;
};

BMessage MakeMembersMessage(const std::vector<KMember>& members);
BMessage MakeMemberChangeMessage(const KMemberChange& change);
// Nothing for a message that is not a member message or does not read as one.
std::optional<KMemberUpdate> ReadMemberMessage(const BMessage& message);

// One change as a line of a window's line ring (BLineSender): the message it stands for is
// MakeMemberChangeMessage's. Writes the member into `packed` and returns the line's value.
inline constexpr BLineFields kMemberLineFields{kMsgMembers, kFieldNewNick, kFieldMembers,
                                               kFieldKind,  INT32_MIN,     B_INT8_TYPE};
int32 PackMemberChange(const KMemberChange& change, std::string& packed);
