// The chat windows' tests run inside the program's own application object, headless on Qt's
// offscreen platform: the display runs on the main thread as in the program, the tests on a
// thread of their own.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <unistd.h>

#include "UiTestSupport.h"
#include "display/DisplayServer.h"

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    // No configuration of the user's: an empty settings folder of the tests' own.
    std::string settings =
        (std::filesystem::temp_directory_path() / ("orvellan-ui-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(settings);
    setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    int result;
    {
        UiTestApp app;
        DisplayServer::Instance().OpenDisplay();
        app.Run();
        result = app.Finish();
    }
    std::filesystem::remove_all(settings);
    return result;
}
