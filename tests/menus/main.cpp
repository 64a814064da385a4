/*
 * Runs this binary's tests through RunTestsWithDisplay and returns its result.
 */
#include "display/DisplayTestMain.h"

int main(int argc, char** argv) {
    return RunTestsWithDisplay(argc, argv);
}
