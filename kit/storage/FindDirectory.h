// Well-known folders of the user.
#pragma once

#include <string>

#include <support/SupportDefs.h>

enum directory_which {
    // The user's settings folder: $XDG_CONFIG_HOME when that is an absolute path, otherwise
    // ".config" in the home folder ($HOME, or the password database's entry when unset).
    B_USER_SETTINGS_DIRECTORY,
};

// Sets path to the folder, without a trailing '/'. The folder is only named, never created,
// and need not exist.
status_t find_directory(directory_which which, std::string* path);
