/*
 * Keeps one process-wide set of window addresses behind a mutex; marking a window twice or
 * clearing one that is not marked changes nothing.
 */
#include "ui/KAttentionMarks.h"

std::mutex KAttentionMarks::lock_;
std::set<const BWindow*> KAttentionMarks::marked_;

void KAttentionMarks::Mark(const BWindow* window) {
    std::lock_guard lock(lock_);
    marked_.insert(window);
}

void KAttentionMarks::Clear(const BWindow* window) {
    std::lock_guard lock(lock_);
    marked_.erase(window);
}

bool KAttentionMarks::Marked(const BWindow* window) {
    std::lock_guard lock(lock_);
    return marked_.count(window) > 0;
}
