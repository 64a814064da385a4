// The chat windows' tests run inside the program's own application object, headless on Qt's
// offscreen platform: the display runs on the main thread as in the program, the tests on a
// thread of their own.
#include <memory>

#include "UiTestSupport.h"
#include "display/DisplayTestMain.h"
#include "tests/support/SettingsFolder.h"

int main(int argc, char** argv) {
    // No configuration of the user's: the empty settings folder of the tests' own.
    ProcessSettingsFolder();
    return RunTestsWithDisplay(
        argc, argv, [](TestRunner& runner) { return std::make_unique<UiTestApp>(runner); });
}
