/*
 * Runs the tests on a thread of their own while the calling thread stays in the application's Run.
 * ReadyToRun starts that thread, the end of the tests quits the application, and Finish joins the
 * thread and returns the result.
 */
#include "DisplayTestMain.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include <app/Application.h>

#include "DisplayServer.h"

namespace {

class TestApplication : public BApplication {
public:
    explicit TestApplication(TestRunner& runner)
        : BApplication("application/x-vnd.brannoch-orvellan-tests"), runner_(runner) {}

    void ReadyToRun() override { runner_.Start(this); }

private:
    TestRunner& runner_;
};

} // namespace

void TestRunner::Start(BApplication* application) {
    thread_ = std::thread([this, application] {
        result_ = RUN_ALL_TESTS();
        done_ = true;
        if (application->Lock())
            application->Quit();
    });
}

int TestRunner::Finish() {
    // The join puts the write of result_ before the read below; if Start never ran, there is no
    // thread to join.
    if (thread_.joinable())
        thread_.join();
    return result_;
}

int RunTestsWithDisplay(int argc, char** argv) {
    return RunTestsWithDisplay(
        argc, argv, [](TestRunner& runner) { return std::make_unique<TestApplication>(runner); });
}

int RunTestsWithDisplay(int argc, char** argv, const TestApplicationMaker& makeApplication) {
    // Headless and the same on every machine: no desktop palette, no real screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // With this unset, OpenDisplay leaves the menu background at 219, 219, 219.
    unsetenv("XDG_CURRENT_DESKTOP");
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // Made before the application, so destroyed after it: TestApplication holds a reference to the
    // runner.
    TestRunner runner;
    std::unique_ptr<BApplication> application = makeApplication(runner);
    // Make sure the display is open even when no window code installed the host.
    DisplayServer::Instance().OpenDisplay();
    if (BApplication::DisplayHost() == nullptr)
        BApplication::SetDisplayHost(&DisplayServer::Instance());
    application->Run();
    return runner.Finish();
}
