// The line syntax shared by the configuration file and the format file: one "key value" per
// line, '#' starts a comment, keys compared without regard to ASCII letter case.
#pragma once

#include <optional>
#include <span>
#include <string>

// One recognised key and the value the file gave it, if any.
struct SettingSlot {
    const char* key;
    std::optional<std::string> value;
};

enum : int {
    kSettingsFileRead = 0,       // the whole file was read
    kSettingsFileCannotOpen = 1, // not there, a directory, unreadable, or a read failed
    kSettingsFileNoMemory = 2,   // a value could not be copied
};

// Reads the file at path into slots; a later line with the same key replaces an earlier one.
// Returns one of the codes above.
int ReadSettingsFile(const std::string& path, std::span<SettingSlot> slots);
