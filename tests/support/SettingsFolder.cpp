/*
 * Makes a uniquely named folder, points XDG_CONFIG_HOME at it and removes the whole tree on
 * destruction.
 */
#include "tests/support/SettingsFolder.h"

#include <cstdlib>
#include <system_error>

SettingsFolder::SettingsFolder(const std::filesystem::path& parent) {
    // A string of its own, because mkdtemp() writes the final name over the X's.
    std::string name = (parent / "orvellan-tests-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr)
        return;
    // Set only on success: an empty path_ tells the destructor that there is nothing to remove.
    path_ = name;
    setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
}

SettingsFolder::~SettingsFolder() {
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

const SettingsFolder& ProcessSettingsFolder() {
    static const SettingsFolder folder;
    return folder;
}
