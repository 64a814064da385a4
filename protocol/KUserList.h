// The connection's user records, owned, in order of creation, found by a hash of the nickname
// under the case rules in use. A nickname may have two records (a NICK to a name whose record
// is still here); lookups always take the older one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "protocol/KCaseMapping.h"
#include "protocol/KIRCUser.h"

class KUserList {
public:
    // The first record whose nick equals `nick` under the case rules. With `create`, a missing
    // record is made and appended; without it, a missing record gives null.
    KIRCUser* Find(std::string_view nick, bool create);
    // The first such record, taken out of the list and handed to the caller; null if none.
    std::unique_ptr<KIRCUser> Remove(std::string_view nick);
    // Gives the record a new nickname, under which it is found from now on.
    void Rename(KIRCUser* user, const std::string& nick);
    void Clear();
    // Names compared by these rules from now on; byte for byte until set.
    void SetCaseMapping(const KCaseMapping& mapping);
    // Takes the channel out of every record, and every record but keep's that is left without
    // one.
    void ForgetChannel(const std::string& channel, const KIRCUser* keep);
    // Takes the record out when it has no channel left.
    void DropIfAlone(KIRCUser* user);

    size_t Count() const { return users_.size(); }
    // Null outside the list; walks the list.
    KIRCUser* At(size_t index) const;

private:
    struct Record {
        uint64_t serial; // order of creation
        std::unique_ptr<KIRCUser> user;
    };
    using Records = std::list<Record>;

    void Index(Records::iterator record);
    void Unindex(Records::iterator record);
    Records::iterator Locate(const KIRCUser* user);

    using ByKey = std::unordered_map<std::string, std::vector<Records::iterator>,
                                     KCaseMapping::KeyHash, KCaseMapping::KeyEqual>;
    static ByKey MapFor(const KCaseMapping& mapping) {
        return ByKey(0, KCaseMapping::KeyHash(mapping.rules()),
                     KCaseMapping::KeyEqual(mapping.rules()));
    }

    KCaseMapping mapping_;
    Records users_;
    // The records of each key, oldest first.
    ByKey byKey_ = MapFor(mapping_);
    uint64_t nextSerial_ = 0;
};
