/*
 * Looks up the process's real user ID with getpwuid_r and copies the names out before the local
 * buffer they point into is freed.
 */
#include "config/UserAccount.h"

#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#include <vector>

bool FindUserAccount(UserAccount& account) {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no suggestion.
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    int error;
    // A large entry asks for a larger buffer.
    while ((error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) ==
               ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // A user without an entry gives error 0 and a null result.
    if (error != 0 || found == nullptr)
        return false;
    account.loginName = found->pw_name != nullptr ? found->pw_name : "";
    std::string gecos = found->pw_gecos != nullptr ? found->pw_gecos : "";
    // Without a comma, find returns npos and the whole field is kept.
    account.fullName = gecos.substr(0, gecos.find(','));
    return true;
}
