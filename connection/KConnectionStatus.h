// What the windows show of their connection in their menus: whether the link is up and whether
// the user is away. Written by the connection's thread after each change, read by any thread.
#pragma once

#include <atomic>

struct KConnectionStatus {
    std::atomic<bool> connected{false};
    std::atomic<bool> away{false};
    // An attempt at the link is under way; cleared once its failure, if any, has been shown.
    std::atomic<bool> connecting{false};
};
