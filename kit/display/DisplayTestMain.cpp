#include "DisplayTestMain.h"

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include <app/Application.h>

#include "DisplayServer.h"

namespace {

class TestApplication : public BApplication {
public:
    TestApplication() : BApplication("application/x-vnd.brannoch-orvellan-tests") {}

    void ReadyToRun() override {
        runner_ = std::thread([this] {
            result_ = RUN_ALL_TESTS();
            if (Lock())
                Quit();
        });
    }

    int Finish() {
        if (runner_.joinable())
            runner_.join();
        return result_;
    }

private:
    std::thread runner_;
    int result_ = 1;
};

} // namespace

int RunTestsWithDisplay(int argc, char** argv) {
    // Headless and the same on every machine: no desktop palette, no real screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    TestApplication app;
    // Make sure the display is open even when no window code installed the host.
    DisplayServer::Instance().OpenDisplay();
    if (BApplication::DisplayHost() == nullptr)
        BApplication::SetDisplayHost(&DisplayServer::Instance());
    app.Run();
    return app.Finish();
}
