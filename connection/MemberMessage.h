// The member list changes a connection posts to a channel window ('mmbr', see MessageCodes.h),
// packed into one string field so that the names of a large channel cost one field, not
// thousands.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <app/Message.h>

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
