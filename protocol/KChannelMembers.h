// The members of one channel that has a window, found by the server's case rules, each with
// the status symbols it holds. A names reply is gathered apart and replaces the members at its
// end, so that a list asked for again drops those who left meanwhile.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/KCaseMapping.h"
#include "protocol/KMember.h"

class KChannelMembers {
public:
    const KMember* Find(std::string_view nick) const;
    KMember* Find(std::string_view nick);
    // A member, or the same one again with the status given.
    void Add(KMember member);
    // The member's nickname as it was kept; nothing when there was no such member.
    std::optional<std::string> Remove(std::string_view nick);
    // The same for a member `from`, now `to`; a member already called `to` is replaced.
    std::optional<std::string> Rename(std::string_view from, std::string_view to);
    void Clear();

    // One name of a names reply, kept until its end.
    void AddName(KMember member);
    // The end of a names reply: its names are the members from now on. The list, in no order.
    std::vector<KMember> EndNames();

    void SetCaseMapping(const KCaseMapping& mapping);
    size_t Count() const { return members_.size(); }
    std::vector<KMember> All() const;

private:
    using ByKey =
        std::unordered_map<std::string, KMember, KCaseMapping::KeyHash, KCaseMapping::KeyEqual>;
    static ByKey MapFor(const KCaseMapping& mapping, size_t size = 0);
    static void Rekey(ByKey& members, const KCaseMapping& mapping);

    KCaseMapping mapping_{KCaseMapping::Rules::kRfc1459};
    ByKey members_ = MapFor(mapping_);
    ByKey names_ = MapFor(mapping_);
};
