// One member of a channel as its window lists it, and one change to such a list.
#pragma once

#include <cstdint>
#include <string>

struct KMember {
    std::string nick;
    // The status symbols the member holds, highest first ("@+"); empty for none.
    std::string status;
    // The place of the highest symbol in the server's order, 0 the highest; the number of
    // the server's symbols for a member without one. Lists sort by it, then by the name.
    uint8_t rank = 0;

    bool operator==(const KMember&) const = default;
};

struct KMemberChange {
    enum class Kind : uint8_t {
        kJoin,   // member: who came, with any status the JOIN gave
        kLeave,  // member.nick: who left (PART, KICK, QUIT)
        kRename, // member.nick: the old nickname; newNick: the new one
        kStatus, // member: the nickname with its status as it is now
        kSpoke,  // member.nick: who said something in the channel
    };

    Kind kind;
    KMember member;
    std::string newNick;

    bool operator==(const KMemberChange&) const = default;
};
