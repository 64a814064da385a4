// The chat windows that asked for the user's attention (a private message or a highlight came
// while they were not active) and have not been looked at since: the Channel menu marks them.
// Any window thread may ask and change it.
#pragma once

#include <mutex>
#include <set>

class BWindow;

class KAttentionMarks {
public:
    static void Mark(const BWindow* window);
    // The window has been looked at, or has gone.
    static void Clear(const BWindow* window);
    static bool Marked(const BWindow* window);

private:
    static std::mutex lock_;
    // Compared only, never followed.
    static std::set<const BWindow*> marked_;
};
