/*
 * Turns members and member changes into messages and back through one text form, which Pack writes
 * a line at a time and Unpack checks and splits. A number beside the text tells a whole list from
 * a change. ReadMemberMessage accepts a message only when the two fit together, and one malformed
 * line rejects all of it.
 */
#include "connection/MemberMessage.h"

#include <string_view>

#include "connection/MessageCodes.h"

namespace {

// No nickname or status symbol holds a space or a line feed: "<rank><status> <nick>\n" each.
// The rank is one byte past 'A', so that the field never holds a zero byte.
constexpr char kRankBase = 'A';

void Pack(std::string& packed, const KMember& member) {
    packed += static_cast<char>(kRankBase + member.rank);
    packed.append(member.status).append(1, ' ').append(member.nick).append(1, '\n');
}

// For "C@ bob\n" the space is at 2 and the line feed at 6, giving rank 2, status "@" and nick
// "bob". Empty text is a valid empty list.
std::optional<std::vector<KMember>> Unpack(std::string_view packed) {
    std::vector<KMember> members;
    while (!packed.empty()) {
        const size_t end = packed.find('\n');
        const size_t space = packed.find(' ');
        // When this line has no space, the search finds one in a later line or none, so the
        // position lies past `end`. The rank test also rejects a space at position 0, which keeps
        // `space - 1` below from wrapping.
        if (end == std::string_view::npos || space >= end || packed[0] < kRankBase)
            return std::nullopt;
        members.push_back({std::string(packed.substr(space + 1, end - space - 1)),
                           std::string(packed.substr(1, space - 1)),
                           static_cast<uint8_t>(packed[0] - kRankBase)});
        packed.remove_prefix(end + 1);
    }
    return members;
}

// The kind field: 0 for a whole list, else the change's kind plus one.
constexpr int8 kWholeList = 0;

} // namespace

BMessage MakeMembersMessage(const std::vector<KMember>& members) {
    std::string packed;
    packed.reserve(members.size() * 12);
    for (const KMember& member : members)
        Pack(packed, member);
    BMessage message(kMsgMembers);
    message.AddInt8(kFieldKind, kWholeList);
    message.AddString(kFieldMembers, std::move(packed));
    return message;
}

BMessage MakeMemberChangeMessage(const KMemberChange& change) {
    std::string packed;
    const int32 kind = PackMemberChange(change, packed);
    BMessage message(kMsgMembers);
    message.AddInt8(kFieldKind, static_cast<int8>(kind));
    message.AddString(kFieldMembers, std::move(packed));
    message.AddString(kFieldNewNick, change.newNick);
    return message;
}

int32 PackMemberChange(const KMemberChange& change, std::string& packed) {
    packed.clear();
    Pack(packed, change.member);
    return static_cast<int>(change.kind) + 1;
}

std::optional<KMemberUpdate> ReadMemberMessage(const BMessage& message) {
    int8 kind = -1;
    std::string packed;
    if (message.what != kMsgMembers || message.FindInt8(kFieldKind, &kind) != B_OK ||
        message.FindString(kFieldMembers, &packed) != B_OK)
        return std::nullopt;
    std::optional<std::vector<KMember>> members = Unpack(packed);
    if (!members)
        return std::nullopt;
    if (kind == kWholeList)
        return KMemberUpdate{std::nullopt, std::move(*members)};
    // The kind must lie within the enum's range before it is cast, and there must be exactly one
    // member before front() is taken.
    if (kind < 1 || kind > static_cast<int8>(KMemberChange::Kind::kSpoke) + 1 ||
        members->size() != 1)
        return std::nullopt;
    KMemberChange change{
        static_cast<KMemberChange::Kind>(kind - 1), std::move(members->front()), {}};
    // The result is not checked, so a change without a new nick is still accepted.
    message.FindString(kFieldNewNick, &change.newNick);
    return KMemberUpdate{std::move(change), {}};
}
