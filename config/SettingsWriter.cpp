/*
 * Saves settings into a configuration file while keeping its comments, unknown lines and line
 * order. Write checks and trims the values, makes the folder, reads the present text, has Apply
 * merge the values into it and puts the result in place by renaming a temporary file. Until that
 * rename the old file stays as it was, so a failure before it loses nothing. Errors come back as
 * false with a message in why.
 */
#include "config/SettingsWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

namespace {

constexpr mode_t kFolderMode = 0700;
// Owner only, since the settings can include passwords.
constexpr mode_t kFileMode = 0600;
constexpr std::string_view kBlank = " \t\v\f\r";

bool SameKey(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// The key a line sets, as the reader finds it: the first word, ended by a blank or '='; none
// for a comment.
std::string_view KeyOf(std::string_view line) {
    const size_t start = line.find_first_not_of(std::string_view(" \t\v\f\r="));
    if (start == std::string_view::npos || line[start] == '#')
        return {};
    line.remove_prefix(start);
    return line.substr(0, line.find_first_of(std::string_view(" \t\v\f\r=#")));
}

// Makes the folder and any missing parent for the owner only; an existing one is left as it is.
bool MakeFolder(const std::string& folder, std::string* why) {
    // Each prefix that ends before a slash is made in turn: "/a/b/" makes "/a", then "/a/b". The
    // last folder is made only if the path ends in '/'. Starting at 1 passes over the root's
    // slash.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), kFolderMode) != 0 && errno != EEXIST) {
            *why = part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// One write may take only part of the text, so the loop goes on from what is done. A result of 0
// counts as failure, or the loop might never end.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

bool SettingsWriter::Writable(const std::string& value) {
    // The explicit length 4 is needed because the NUL inside the literal would otherwise end the
    // set before '#'.
    return value.find_first_of(std::string_view("\r\n\0#", 4)) == std::string::npos;
}

std::string SettingsWriter::Apply(const std::string& text,
                                  const std::vector<SettingValue>& values) {
    std::vector<bool> placed(values.size(), false);
    std::string result;
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const std::string_view key = KeyOf(line);
        size_t match = values.size();
        // An empty key, from a blank or comment line, matches nothing, so that line is copied
        // unchanged.
        for (size_t i = 0; i < values.size() && !key.empty(); ++i)
            if (SameKey(key, values[i].key))
                match = i;
        if (match == values.size()) {
            result.append(line);
        } else {
            // The file's own spelling of the key is kept; every line of it gets the new value.
            result.append(key).append(" ").append(values[match].value);
            // A comment after the old value stays after the new one.
            if (const size_t comment = line.find('#'); comment != std::string_view::npos)
                result.append(" ").append(line.substr(comment));
            placed[match] = true;
        }
        if (end != std::string_view::npos)
            result.push_back('\n');
    }
    // Without this, a setting added below would join an unfinished last line.
    if (!result.empty() && result.back() != '\n')
        result.push_back('\n');
    for (size_t i = 0; i < values.size(); ++i)
        if (!placed[i])
            result.append(values[i].key).append(" ").append(values[i].value).append("\n");
    return result;
}

bool SettingsWriter::Write(const std::string& folder, const std::string& name,
                           const std::vector<SettingValue>& values, std::string* why) {
    std::string unused;
    if (why == nullptr)
        why = &unused;
    // All values are checked before the disk is touched, so one bad value leaves everything as it
    // was.
    std::vector<SettingValue> trimmed;
    for (const SettingValue& setting : values) {
        if (!Writable(setting.value)) {
            *why = setting.key + ": a line end or '#' cannot be written";
            return false;
        }
        // The reader drops blanks around a value.
        std::string value = setting.value;
        value.erase(0, std::min(value.find_first_not_of(kBlank), value.size()));
        // For an all-blank value npos + 1 wraps to 0, which erases nothing more than the already
        // empty string.
        value.erase(value.find_last_not_of(kBlank) + 1);
        trimmed.push_back({setting.key, value});
    }
    if (folder.empty() || !MakeFolder(folder, why))
        return folder.empty() ? (*why = "no settings folder", false) : false;

    const std::string path = folder + name;
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream all;
            all << in.rdbuf();
            text = all.str();
        } else if (errno != ENOENT && access(path.c_str(), F_OK) == 0) {
            *why = path + ": cannot be read";
            return false;
        }
    }
    const std::string written = Apply(text, trimmed);

    std::string temporary = path + ".XXXXXX";
    // The temporary file is in the target's own folder, because rename cannot cross file systems.
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        *why = folder + ": " + std::strerror(errno);
        return false;
    }
    // The data is synced before the rename, so the real name is not given to contents still
    // unwritten.
    const bool ok = fchmod(fd, kFileMode) == 0 && WriteAll(fd, written) && fsync(fd) == 0;
    // Kept now because close may overwrite errno.
    const int error = errno;
    // close comes first in the condition so that the descriptor is released even when writing
    // failed; rename runs only if all before it succeeded.
    if (close(fd) != 0 || !ok || rename(temporary.c_str(), path.c_str()) != 0) {
        *why = path + ": " + std::strerror(ok ? errno : error);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}
