// GoogleTest with the display server on the main thread, as the program has it: the
// application object is made on the main thread (which opens the display on Qt's offscreen
// platform), its loop runs as in the program, the display runs on the main thread, and the
// tests run on a thread of their own. When they are done the application quits, which closes
// the windows the tests left open, and the display stops.
//
// A test executable's main is just: return RunTestsWithDisplay(argc, argv);
#pragma once

int RunTestsWithDisplay(int argc, char** argv);
