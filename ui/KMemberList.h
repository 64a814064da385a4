// The member list of a channel window, as its connection tells it: sorted by status, highest
// first, then by the byte order of the UTF-8 nickname. Each change answers which row it
// touched, so that the list view changes by rows. It also keeps who spoke last, for the
// completion of nicknames.
//
// Threads: the window's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/KMember.h"

class KMemberList {
public:
    void Replace(std::vector<KMember> members);
    // The row a member now has; one there under that nickname already leaves its row first
    // (`removed`, else -1).
    int32_t Add(KMember member, int32_t* removed);
    // The row the member had; -1 when there was none.
    int32_t Remove(std::string_view nick);
    // The member gets the new nickname and its row moves: it left `removedFrom`, a member
    // already called `to` left `removedTo` after that (else -1), and the row returned is its
    // new one; -1 with nothing changed when there was no member `from`.
    int32_t Rename(std::string_view from, std::string_view to, int32_t* removedFrom,
                   int32_t* removedTo);
    void Spoke(std::string_view nick);

    size_t Count() const { return sorted_.size(); }
    const KMember& At(size_t row) const { return sorted_[row]; }
    const KMember* Find(std::string_view nick) const;
    // The text of a row: the highest status symbol and the nickname.
    static std::string RowText(const KMember& member);
    std::vector<std::string> Rows() const;
    // The nicknames that start with prefix (ASCII letters in either case): who spoke most
    // recently first, then the others in the list's order.
    std::vector<std::string> Completions(std::string_view prefix) const;

private:
    // Where a member of this rank and nickname goes in the sorted rows.
    size_t RowFor(uint8_t rank, std::string_view nick) const;

    std::vector<KMember> sorted_;
    std::unordered_map<std::string, uint8_t> rankOf_;
    // A number that grows with each message; larger is more recent.
    std::unordered_map<std::string, uint64_t> spoke_;
    uint64_t clock_ = 0;
};
