/*
 * Keeps the records in a list that owns them and a hash index of list iterators beside it, which
 * stay valid while other records come and go. A record is indexed under its current nickname, so
 * whatever changes a nickname or erases a record must update the index too. A key whose last
 * record goes is erased, so a key that is found has a front record.
 */
#include "protocol/KUserList.h"

#include <algorithm>
#include <iterator>

void KUserList::Index(Records::iterator record) {
    std::vector<Records::iterator>& same = byKey_[mapping_.Key(record->user->nick)];
    // Inserts by serial, not at the end, because a rename can bring in an older record: serial 1
    // joining 0 and 2 goes between them.
    auto later = std::find_if(same.begin(), same.end(), [&](Records::iterator other) {
        return other->serial > record->serial;
    });
    same.insert(later, record);
}

void KUserList::Unindex(Records::iterator record) {
    // Looks up by the nickname the record holds now, so this must run before that nickname
    // changes.
    auto found = byKey_.find(KCaseMapping::Name{record->user->nick});
    if (found == byKey_.end())
        return;
    std::erase(found->second, record);
    if (found->second.empty())
        byKey_.erase(found);
}

KUserList::Records::iterator KUserList::Locate(const KIRCUser* user) {
    auto found = byKey_.find(KCaseMapping::Name{user->nick});
    if (found != byKey_.end()) {
        for (Records::iterator record : found->second) {
            if (record->user.get() == user)
                return record;
        }
    }
    return users_.end();
}

KIRCUser* KUserList::Find(std::string_view nick, bool create) {
    auto found = byKey_.find(KCaseMapping::Name{nick});
    if (found != byKey_.end())
        return found->second.front()->user.get();
    if (!create)
        return nullptr;
    users_.push_back({nextSerial_++, std::make_unique<KIRCUser>(std::string(nick))});
    Index(std::prev(users_.end()));
    return users_.back().user.get();
}

std::unique_ptr<KIRCUser> KUserList::Remove(std::string_view nick) {
    auto found = byKey_.find(KCaseMapping::Name{nick});
    if (found == byKey_.end())
        return nullptr;
    const Records::iterator record = found->second.front();
    // The user is moved out first, so that erasing the record does not destroy it.
    std::unique_ptr<KIRCUser> user = std::move(record->user);
    found->second.erase(found->second.begin());
    if (found->second.empty())
        byKey_.erase(found);
    users_.erase(record);
    return user;
}

void KUserList::Rename(KIRCUser* user, const std::string& nick) {
    const Records::iterator record = Locate(user);
    if (record == users_.end())
        return;
    Unindex(record);
    user->SetNick(nick);
    Index(record);
}

void KUserList::Clear() {
    byKey_.clear();
    users_.clear();
}

void KUserList::SetCaseMapping(const KCaseMapping& mapping) {
    if (mapping == mapping_)
        return;
    mapping_ = mapping;
    // The hash and equality carry their rules from construction, so new rules need a new map,
    // refilled from the list.
    byKey_ = MapFor(mapping_);
    for (auto record = users_.begin(); record != users_.end(); ++record)
        Index(record);
}

void KUserList::ForgetChannel(const std::string& channel, const KIRCUser* keep) {
    for (auto record = users_.begin(); record != users_.end();) {
        KIRCUser* user = record->user.get();
        user->RemoveChannel(channel);
        // Taken before the erase, which invalidates only the erased record's iterator.
        auto next = std::next(record);
        if (user != keep && user->channels.empty()) {
            Unindex(record);
            users_.erase(record);
        }
        record = next;
    }
}

void KUserList::DropIfAlone(KIRCUser* user) {
    if (!user->channels.empty())
        return;
    const Records::iterator record = Locate(user);
    if (record == users_.end())
        return;
    Unindex(record);
    // Destroys the user, so the caller's pointer dangles afterwards.
    users_.erase(record);
}

KIRCUser* KUserList::At(size_t index) const {
    if (index >= users_.size())
        return nullptr;
    return std::next(users_.begin(), std::ptrdiff_t(index))->user.get();
}
