// The application's windows, seen from a test's thread.
#pragma once

#include <functional>

class BWindow;

// Runs f on each window of the application, in the order they were made, with the window
// locked; one that is going away meanwhile is passed over.
void ForEachWindow(const std::function<void(BWindow*)>& f);
