#include "protocol/KUserList.h"

#include <algorithm>

std::vector<std::unique_ptr<KIRCUser>>::iterator KUserList::FindFirst(const std::string& nick) {
    return std::find_if(
        users_.begin(), users_.end(),
        [&nick](const std::unique_ptr<KIRCUser>& user) { return user->nick == nick; });
}

KIRCUser* KUserList::Find(const std::string& nick, bool create) {
    auto found = FindFirst(nick);
    if (found != users_.end())
        return found->get();
    if (!create)
        return nullptr;
    users_.push_back(std::make_unique<KIRCUser>(nick));
    return users_.back().get();
}

std::unique_ptr<KIRCUser> KUserList::Remove(const std::string& nick) {
    auto found = FindFirst(nick);
    if (found == users_.end())
        return nullptr;
    std::unique_ptr<KIRCUser> user = std::move(*found);
    users_.erase(found);
    return user;
}

void KUserList::Clear() {
    users_.clear();
}

KIRCUser* KUserList::At(size_t index) const {
    return index < users_.size() ? users_[index].get() : nullptr;
}
