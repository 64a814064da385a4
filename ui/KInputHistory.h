// The lines sent from one window, for Up and Down in its input line. Walking up first keeps
// the line being typed, which Down brings back at the bottom.
//
// Threads: the window's.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

class KInputHistory {
public:
    // Lines kept; the oldest go first.
    static constexpr size_t kLines = 500;

    // A line sent; an empty one, or the same as the last, is not kept twice.
    void Add(std::string line);
    // The line before the one shown (`current`, kept when it is the unsent one); nothing at
    // the oldest.
    std::optional<std::string> Older(std::string_view current);
    // The line after the one shown, the unsent line at the bottom; nothing there.
    std::optional<std::string> Newer();

private:
    std::deque<std::string> lines_;
    size_t at_ = 0; // lines_.size() for the unsent line
    std::string unsent_;
};
