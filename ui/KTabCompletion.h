// Tab completion of the input line: the word before the caret completes to a nickname of the
// channel's members, or to a channel name when it starts with '#'. At the start of the line a
// nickname gets ": ", elsewhere a space. Tab again, with the line as the last Tab left it,
// puts the next candidate in its place, round and round.
//
// Threads: the window's.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KTabCompletion {
public:
    struct Edit {
        std::string text;
        size_t caret; // in bytes

        bool operator==(const Edit&) const = default;
    };
    // The candidates for a word, best first: nicknames, or channel names for `channel`.
    using Source = std::function<std::vector<std::string>(std::string_view prefix, bool channel)>;

    // Nothing when there is no word before the caret or nothing it completes to.
    std::optional<Edit> Complete(std::string_view text, size_t caret, const Source& source);

private:
    Edit Build() const;

    // The last completion: the line and caret it left, and what it was made from.
    std::optional<Edit> last_;
    std::string before_;
    std::string after_;
    bool atLineStart_ = false;
    bool channel_ = false;
    std::vector<std::string> candidates_;
    size_t index_ = 0;
};
