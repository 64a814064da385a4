/*
 * Holds two hash maps under the same case rules: members_ for the current members and names_ for a
 * names reply still arriving. AddName fills only names_, and EndNames puts it in the place of
 * members_. Joins, departures and renames in between are applied to both, so the finished reply
 * does not undo them.
 */
#include "protocol/KChannelMembers.h"

#include <utility>

using Name = KCaseMapping::Name;

// The hash and the equality carry the rules with them, so a map serves one set of rules for life.
KChannelMembers::ByKey KChannelMembers::MapFor(const KCaseMapping& mapping, size_t size) {
    return ByKey(size, KCaseMapping::KeyHash(mapping.rules()),
                 KCaseMapping::KeyEqual(mapping.rules()));
}

const KMember* KChannelMembers::Find(std::string_view nick) const {
    // The Name wrapper selects the folding look-up. A plain string would be taken for a finished
    // key, and "Foo" would miss "foo".
    auto found = members_.find(Name{nick});
    return found == members_.end() ? nullptr : &found->second;
}

KMember* KChannelMembers::Find(std::string_view nick) {
    auto found = members_.find(Name{nick});
    return found == members_.end() ? nullptr : &found->second;
}

void KChannelMembers::Add(KMember member) {
    std::string key = mapping_.Key(member.nick);
    // One who comes while a names reply is gathered is a member at its end too.
    if (!names_.empty())
        names_.insert_or_assign(key, member);
    members_.insert_or_assign(std::move(key), std::move(member));
}

std::optional<std::string> KChannelMembers::Remove(std::string_view nick) {
    // Dropped here as well, or EndNames would bring back someone who has left. The result depends
    // on members_ alone.
    if (auto gathered = names_.find(Name{nick}); gathered != names_.end())
        names_.erase(gathered);
    auto found = members_.find(Name{nick});
    if (found == members_.end())
        return std::nullopt;
    std::string kept = std::move(found->second.nick);
    members_.erase(found);
    return kept;
}

std::optional<std::string> KChannelMembers::Rename(std::string_view from, std::string_view to) {
    if (auto gathered = names_.find(Name{from}); gathered != names_.end()) {
        KMember member = std::move(gathered->second);
        names_.erase(gathered);
        member.nick = to;
        names_.insert_or_assign(mapping_.Key(to), std::move(member));
    }
    auto found = members_.find(Name{from});
    if (found == members_.end())
        return std::nullopt;
    KMember member = std::move(found->second);
    // Erased before the new entry goes in: "foo" renamed to "Foo" keeps its key, and erasing last
    // would remove the renamed member.
    members_.erase(found);
    std::string kept = std::exchange(member.nick, std::string(to));
    // Add also enters the member in names_ if a reply is being gathered, even when its old name
    // had not arrived yet.
    Add(std::move(member));
    return kept;
}

void KChannelMembers::Clear() {
    members_.clear();
    names_.clear();
}

void KChannelMembers::AddName(KMember member) {
    std::string key = mapping_.Key(member.nick);
    names_.insert_or_assign(std::move(key), std::move(member));
}

std::vector<KMember> KChannelMembers::EndNames() {
    // Leaves an empty map with the same rules for the next reply. With no names gathered, the
    // channel ends up without members.
    members_ = std::exchange(names_, MapFor(mapping_));
    return All();
}

void KChannelMembers::SetCaseMapping(const KCaseMapping& mapping) {
    if (mapping == mapping_)
        return;
    mapping_ = mapping;
    Rekey(members_, mapping_);
    Rekey(names_, mapping_);
}

void KChannelMembers::Rekey(ByKey& members, const KCaseMapping& mapping) {
    ByKey rekeyed = MapFor(mapping, members.size());
    // Nicknames distinct under the old rules can now share a key, as "a[" and "a{" do under
    // kRfc1459; the one visited last stays.
    for (auto& [key, member] : members)
        rekeyed.insert_or_assign(mapping.Key(member.nick), std::move(member));
    members = std::move(rekeyed);
}

std::vector<KMember> KChannelMembers::All() const {
    std::vector<KMember> all;
    all.reserve(members_.size());
    for (const auto& [key, member] : members_)
        all.push_back(member);
    return all;
}
