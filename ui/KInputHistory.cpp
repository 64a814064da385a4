/*
 * Walks a cursor over the sent lines; a cursor equal to the line count stands on the unsent line,
 * where sending puts it back.
 */
#include "ui/KInputHistory.h"

void KInputHistory::Add(std::string line) {
    if (!line.empty() && (lines_.empty() || lines_.back() != line)) {
        lines_.push_back(std::move(line));
        if (lines_.size() > kLines)
            lines_.pop_front();
    }
    at_ = lines_.size();
    unsent_.clear();
}

std::optional<std::string> KInputHistory::Older(std::string_view current) {
    if (at_ > lines_.size())
        at_ = lines_.size();
    if (at_ == 0)
        return std::nullopt;
    // Saved only on the step off the bottom; later steps would put a history line over it.
    if (at_ == lines_.size())
        unsent_ = current;
    return lines_[--at_];
}

std::optional<std::string> KInputHistory::Newer() {
    if (at_ >= lines_.size())
        return std::nullopt;
    ++at_;
    return at_ == lines_.size() ? unsent_ : lines_[at_];
}
