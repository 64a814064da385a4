/*
 * Completes the word before the caret and steps through its candidates on repeated calls. A call
 * whose text and caret equal the stored edit only advances the index; otherwise the source is
 * asked again and the text around the word is saved, so Build can reassemble the line for each
 * candidate.
 */
#include "ui/KTabCompletion.h"

std::optional<KTabCompletion::Edit> KTabCompletion::Complete(std::string_view text, size_t caret,
                                                             const Source& source) {
    if (last_ && last_->text == text && last_->caret == caret && !candidates_.empty()) {
        index_ = (index_ + 1) % candidates_.size();
        last_ = Build();
        return last_;
    }
    // Cleared before the early returns, so a failed completion leaves nothing for the next call to
    // cycle.
    last_.reset();
    caret = std::min(caret, text.size());
    const size_t space = text.substr(0, caret).find_last_of(' ');
    const size_t start = space == std::string_view::npos ? 0 : space + 1;
    const std::string_view word = text.substr(start, caret - start);
    if (word.empty())
        return std::nullopt;
    channel_ = word.front() == '#';
    candidates_ = source(word, channel_);
    if (candidates_.empty())
        return std::nullopt;
    before_ = text.substr(0, start);
    after_ = text.substr(caret);
    atLineStart_ = start == 0;
    index_ = 0;
    last_ = Build();
    return last_;
}

KTabCompletion::Edit KTabCompletion::Build() const {
    std::string text = before_ + candidates_[index_];
    if (atLineStart_ && !channel_)
        text += ": ";
    else if (!after_.starts_with(' '))
        text += ' ';
    // Taken before the tail is appended, which puts the caret after the suffix.
    const size_t caret = text.size();
    return {text + after_, caret};
}
