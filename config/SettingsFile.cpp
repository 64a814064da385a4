#include "config/SettingsFile.h"

#include <new>
#include <string_view>

#include <storage/File.h>

namespace {

// Lines are taken in pieces of at most this many bytes, newline included; the rest of a longer
// line is read as if it were the next line.
constexpr size_t kLinePieceLength = 1025;
constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
constexpr std::string_view kKeyEnd = " \t=";

class LineReader {
public:
    explicit LineReader(BFile& file) : file_(file) {}

    // The next piece of a line, or false at the end of the file or after a read failure.
    bool Next(std::string& piece) {
        piece.clear();
        while (piece.size() < kLinePieceLength) {
            if (start_ == end_ && !Fill())
                return !piece.empty();
            char byte = buffer_[start_++];
            piece.push_back(byte);
            if (byte == '\n')
                break;
        }
        return true;
    }

    bool Failed() const { return failed_; }

private:
    bool Fill() {
        ssize_t count = file_.Read(buffer_, sizeof buffer_);
        if (count < 0)
            failed_ = true;
        start_ = 0;
        end_ = count > 0 ? static_cast<size_t>(count) : 0;
        return end_ > 0;
    }

    BFile& file_;
    char buffer_[4096];
    size_t start_ = 0;
    size_t end_ = 0;
    bool failed_ = false;
};

void SkipLeading(std::string_view& text, std::string_view set) {
    size_t first = text.find_first_not_of(set);
    text.remove_prefix(first == std::string_view::npos ? text.size() : first);
}

void DropTrailing(std::string_view& text, std::string_view set) {
    size_t last = text.find_last_not_of(set);
    text = text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

// A NUL ends the text of a line, the comment sign ends what counts of it.
std::string_view Significant(std::string_view piece) {
    piece = piece.substr(0, piece.find('\0'));
    piece = piece.substr(0, piece.find('#'));
    DropTrailing(piece, kWhiteSpace);
    SkipLeading(piece, kWhiteSpace);
    return piece;
}

// Splits a line into key and value; false for a line that holds no setting.
bool SplitSetting(std::string_view line, std::string_view& key, std::string_view& value) {
    SkipLeading(line, kKeyEnd);
    size_t keyLength = line.find_first_of(kKeyEnd);
    // The key must be followed by its separator and at least one more character.
    if (keyLength == std::string_view::npos || keyLength + 1 >= line.size())
        return false;
    key = line.substr(0, keyLength);
    value = line.substr(keyLength + 1);
    SkipLeading(value, kWhiteSpace);
    if (!value.empty() && value.front() == '=')
        value.remove_prefix(1);
    SkipLeading(value, kWhiteSpace);
    return true;
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

SettingSlot* FindSlot(std::span<SettingSlot> slots, std::string_view key) {
    for (SettingSlot& slot : slots) {
        if (slot.key != nullptr && SameKey(slot.key, key))
            return &slot;
    }
    return nullptr;
}

} // namespace

int ReadSettingsFile(const std::string& path, std::span<SettingSlot> slots) {
    BFile file(path.c_str(), B_READ_ONLY);
    if (file.InitCheck() != B_OK)
        return kSettingsFileCannotOpen;
    LineReader reader(file);
    std::string piece;
    while (reader.Next(piece)) {
        std::string_view key, value;
        if (!SplitSetting(Significant(piece), key, value))
            continue;
        SettingSlot* slot = FindSlot(slots, key);
        if (slot == nullptr)
            continue;
        try {
            slot->value.emplace(value);
        } catch (const std::bad_alloc&) {
            return kSettingsFileNoMemory;
        }
    }
    // A read that failed half-way has not read the whole file.
    return reader.Failed() ? kSettingsFileCannotOpen : kSettingsFileRead;
}
