// An empty settings folder of the tests' own: from its making XDG_CONFIG_HOME names it, so
// that the settings are read from no one's configuration; it goes with everything written
// into it.
#pragma once

#include <filesystem>
#include <string>

class SettingsFolder {
public:
    // Made inside `parent`; without a folder (Path() empty) when none could be made there.
    explicit SettingsFolder(
        const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ~SettingsFolder();
    SettingsFolder(const SettingsFolder&) = delete;
    SettingsFolder& operator=(const SettingsFolder&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// The folder of this process, made at the first call and removed when the process ends. Call
// it before the settings are first read.
const SettingsFolder& ProcessSettingsFolder();
