/*
 * Keeps the members in a sorted vector, with a map from nickname to rank beside it. A lookup takes
 * the rank from the map and then finds the row by binary search, so both must change together. Add
 * and Rename are built on Remove, and the row numbers they give hold in the order of those steps.
 * A separate map numbers who spoke when, for ordering completions.
 */
#include "ui/KMemberList.h"

#include <algorithm>

namespace {

// A smaller rank sorts first; within one rank the nicknames compare byte by byte.
bool Before(const KMember& a, uint8_t rank, std::string_view nick) {
    return a.rank != rank ? a.rank < rank : std::string_view(a.nick) < nick;
}

// Bytes outside A to Z, those of multi-byte UTF-8 characters too, pass unchanged, so other letters
// must match exactly.
char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (AsciiLower(text[i]) != AsciiLower(prefix[i]))
            return false;
    }
    return true;
}

} // namespace

size_t KMemberList::RowFor(uint8_t rank, std::string_view nick) const {
    auto at = std::partition_point(sorted_.begin(), sorted_.end(),
                                   [&](const KMember& m) { return Before(m, rank, nick); });
    return size_t(at - sorted_.begin());
}

void KMemberList::Replace(std::vector<KMember> members) {
    std::sort(members.begin(), members.end(),
              [](const KMember& a, const KMember& b) { return Before(a, b.rank, b.nick); });
    sorted_ = std::move(members);
    rankOf_.clear();
    rankOf_.reserve(sorted_.size());
    for (const KMember& member : sorted_)
        rankOf_[member.nick] = member.rank;
    // Who spoke last outlives a new list for those still in it; entries of the others are dropped.
    std::erase_if(spoke_, [&](const auto& entry) { return !rankOf_.contains(entry.first); });
}

const KMember* KMemberList::Find(std::string_view nick) const {
    auto found = rankOf_.find(std::string(nick));
    if (found == rankOf_.end())
        return nullptr;
    const size_t row = RowFor(found->second, nick);
    return row < sorted_.size() ? &sorted_[row] : nullptr;
}

int32_t KMemberList::Add(KMember member, int32_t* removed) {
    *removed = Remove(member.nick);
    // Reckoned after the old row is gone. With a at rank 0 and b, c at rank 1, c moving to rank 0
    // leaves row 2 and gets row 1.
    const size_t row = RowFor(member.rank, member.nick);
    // Must come before the insert, which moves the nickname out of member.
    rankOf_[member.nick] = member.rank;
    sorted_.insert(sorted_.begin() + std::ptrdiff_t(row), std::move(member));
    return int32_t(row);
}

int32_t KMemberList::Remove(std::string_view nick) {
    auto found = rankOf_.find(std::string(nick));
    if (found == rankOf_.end())
        return -1;
    const size_t row = RowFor(found->second, nick);
    rankOf_.erase(found);
    if (row >= sorted_.size() || sorted_[row].nick != nick)
        return -1;
    sorted_.erase(sorted_.begin() + std::ptrdiff_t(row));
    return int32_t(row);
}

int32_t KMemberList::Rename(std::string_view from, std::string_view to, int32_t* removedFrom,
                            int32_t* removedTo) {
    *removedFrom = -1;
    *removedTo = -1;
    const KMember* member = Find(from);
    if (member == nullptr)
        return -1;
    // A copy, since Remove erases the row that member points to.
    KMember renamed = *member;
    renamed.nick = to;
    *removedFrom = Remove(from);
    // The record of speaking is filed under the nickname and Remove does not touch it, so it is
    // moved to the new one here.
    auto spoke = spoke_.extract(std::string(from));
    const int32_t row = Add(std::move(renamed), removedTo);
    if (!spoke.empty()) {
        spoke.key() = std::string(to);
        spoke_.insert_or_assign(std::string(to), spoke.mapped());
    }
    return row;
}

void KMemberList::Spoke(std::string_view nick) {
    if (rankOf_.contains(std::string(nick)))
        spoke_[std::string(nick)] = ++clock_;
}

std::string KMemberList::RowText(const KMember& member) {
    return member.status.substr(0, 1) + member.nick;
}

std::vector<std::string> KMemberList::Rows() const {
    std::vector<std::string> rows;
    rows.reserve(sorted_.size());
    for (const KMember& member : sorted_)
        rows.push_back(RowText(member));
    return rows;
}

std::vector<std::string> KMemberList::Completions(std::string_view prefix) const {
    std::vector<std::pair<uint64_t, const std::string*>> recent;
    std::vector<std::string> others;
    // Walking the rows and not spoke_ offers only present members and keeps the others in list
    // order.
    for (const KMember& member : sorted_) {
        if (!StartsWithIgnoringAsciiCase(member.nick, prefix))
            continue;
        auto spoke = spoke_.find(member.nick);
        if (spoke != spoke_.end())
            recent.emplace_back(spoke->second, &member.nick);
        else
            others.push_back(member.nick);
    }
    std::sort(recent.begin(), recent.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> all;
    all.reserve(recent.size() + others.size());
    for (const auto& [when, nick] : recent)
        all.push_back(*nick);
    all.insert(all.end(), others.begin(), others.end());
    return all;
}
