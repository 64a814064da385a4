#include <malloc.h>

#include "app/KOrvellApp.h"

int main() {
    // Fixed thresholds, so that the memory of a burst of server lines (the messages queued
    // for a window) goes back to the system once the burst is shown, instead of the allocator
    // raising its thresholds after the first large block it frees and keeping it all.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    auto* app = new KOrvellApp;
    app->Run();
    delete app;
    return 0;
}
