// The chat windows lay themselves out by the desktop's fonts, so the scenarios run with the
// application and its desktop (Qt's offscreen platform).
#include "display/DisplayTestMain.h"

int main(int argc, char** argv) {
    return RunTestsWithDisplay(argc, argv);
}
