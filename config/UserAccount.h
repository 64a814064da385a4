// The user's entry in the system's password database, which supplies the default user name and
// full name.
#pragma once

#include <string>

struct UserAccount {
    std::string loginName;
    std::string fullName; // the GECOS field up to its first comma
};

// True when the calling user has an entry; account is filled then.
bool FindUserAccount(UserAccount& account);
