// The one thread that works with Qt's fonts. Qt keeps its font engines (the font file mapped,
// its tables read, the glyphs it rendered) per thread, so every thread that measured or drew
// text kept a copy of all of it; here every window asks this thread instead, and keeps only
// what it gets back, shared by all (FontCache).
#pragma once

#include <functional>

namespace FontThread {

// Runs the task on the font thread and returns once it has run. On the font thread itself, or
// when no thread could be started for it, the task runs on the calling thread.
void Run(const std::function<void()>& task);
// Whether the caller is the font thread, or stands in for it.
bool OnFontThread();
// Ends the thread, which then lets go of its fonts; the next Run starts it again. Called once
// no window is left, before Qt goes.
void Stop();

} // namespace FontThread
