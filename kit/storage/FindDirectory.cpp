/*
 * Works out the user's settings folder from the environment, falling back on the password
 * database, without touching the folder itself. An environment value that is unset, empty or
 * relative is passed over for the next source.
 */
#include <storage/FindDirectory.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

std::string WithoutTrailingSlashes(std::string path) {
    // The size check keeps the root folder "/" from becoming empty.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// $HOME, or the home folder of the user's password database entry.
bool FindHome(std::string* home) {
    const char* fromEnvironment = std::getenv("HOME");
    if (IsAbsolute(fromEnvironment)) {
        *home = fromEnvironment;
        return true;
    }
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // A missing entry is no error to getpwuid_r: it returns 0 and leaves found null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || !IsAbsolute(found->pw_dir))
        return false;
    *home = found->pw_dir;
    return true;
}

} // namespace

status_t find_directory(directory_which which, std::string* path) {
    if (which != B_USER_SETTINGS_DIRECTORY || path == nullptr)
        return B_BAD_VALUE;
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (IsAbsolute(configHome)) {
        *path = WithoutTrailingSlashes(configHome);
        return B_OK;
    }
    std::string home;
    if (!FindHome(&home))
        return B_ENTRY_NOT_FOUND;
    *path = WithoutTrailingSlashes(home) + "/.config";
    // A home of "/" gives "//.config", which becomes "/.config".
    if (path->starts_with("//"))
        path->erase(0, 1);
    return B_OK;
}
