// The connection's user records, owned, in order of creation. A nickname may have two records
// (a NICK to a name whose record is still here); lookups always take the older one.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "protocol/KIRCUser.h"

class KUserList {
public:
    // The first record whose nick equals `nick` byte for byte. With `create`, a missing record
    // is made and appended; without it, a missing record gives null.
    KIRCUser* Find(const std::string& nick, bool create);
    // The first such record, taken out of the list and handed to the caller; null if none.
    std::unique_ptr<KIRCUser> Remove(const std::string& nick);
    void Clear();

    size_t Count() const { return users_.size(); }
    // Null outside the list.
    KIRCUser* At(size_t index) const;

private:
    std::vector<std::unique_ptr<KIRCUser>>::iterator FindFirst(const std::string& nick);

    std::vector<std::unique_ptr<KIRCUser>> users_;
};
