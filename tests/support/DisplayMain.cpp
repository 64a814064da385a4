// The main of the test executables whose tests need the application and its display: the
// display on the main thread, the tests on a thread of their own.
#include "display/DisplayTestMain.h"

int main(int argc, char** argv) {
    return RunTestsWithDisplay(argc, argv);
}
