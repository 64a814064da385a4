// Writes settings into the configuration file for the user (the first-run dialog, the font
// chosen from the menus): each key given is set where the file has it, the rest of the file
// (other keys, comments, blank lines, their order) is kept byte for byte, and keys the file
// does not have are added at its end.
//
// The file is written whole beside itself and renamed over the old one, so that a reader sees
// the old file or the new one and never half of one; it is readable by its owner only (0600),
// since it may hold the password. A folder that has to be made is made for the owner only
// (0700).
#pragma once

#include <string>
#include <utility>
#include <vector>

struct SettingValue {
    std::string key;
    std::string value;
};

class SettingsWriter {
public:
    // Sets the values in the file at folder/name (folder ending in '/'). False, with the
    // reason in `why`, when a value cannot be written as the file reads it back (a line end,
    // a NUL or a '#', which starts a comment) or the file cannot be written; the file is then
    // as it was.
    static bool Write(const std::string& folder, const std::string& name,
                      const std::vector<SettingValue>& values, std::string* why);

    // The file's text with the values set (for a missing file, empty text).
    static std::string Apply(const std::string& text, const std::vector<SettingValue>& values);
    // Whether a value reads back as it was written.
    static bool Writable(const std::string& value);
};
