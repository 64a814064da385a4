// A window's frame, drawn by the window's thread and read by the display server in place: no
// copy of it is ever made to hand it over. The window holds the mutex while it draws a frame,
// so that the display never reads half of one; the display server only ever tries the mutex
// and, while the window holds it, shows what it showed before and looks again a moment later.
#pragma once

#include <mutex>

#include <QImage>

struct SharedFrame {
    std::mutex mutex;
    // Guarded by the mutex.
    QImage image;
};
