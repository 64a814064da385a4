// GoogleTest with the display server on the main thread, as the program has it: the
// application object is made on the main thread (which opens the display on Qt's offscreen
// platform), its loop runs as in the program, the display runs on the main thread, and the
// tests run on a thread of their own. When they are done the application quits, which closes
// the windows the tests left open, and the display stops.
//
// A test executable's main is just: return RunTestsWithDisplay(argc, argv);
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class BApplication;

// Runs every test on a thread of its own beside the application's loop: started from the
// application's ReadyToRun, it quits the application when the tests are done.
class TestRunner {
public:
    void Start(BApplication* application);
    // Whether the tests have finished.
    bool Done() const { return done_; }
    // Waits for the tests; their result.
    int Finish();

private:
    std::thread thread_;
    int result_ = 1;
    std::atomic<bool> done_{false};
};

// With an application object of the tests' own, which starts the runner from its ReadyToRun.
using TestApplicationMaker = std::function<std::unique_ptr<BApplication>(TestRunner& runner)>;

int RunTestsWithDisplay(int argc, char** argv);
int RunTestsWithDisplay(int argc, char** argv, const TestApplicationMaker& makeApplication);
