// Windows past the process's limit of threads: none is shown, each goes at once, and nothing
// waits for a loop that never ran.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <app/Application.h>
#include <app/Messenger.h>
#include <interface/Alert.h>
#include <interface/Window.h>

#include "display/DisplayTestCalls.h"
#include "tests/kit/ThreadLimit.h"

namespace {

// Counts the top-level widgets the display shows, on the GUI thread.
class ShowCounter : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->isWidgetType() &&
            static_cast<QWidget*>(object)->isWindow())
            shown++;
        return false;
    }
    int shown = 0;
};

} // namespace

TEST(WindowDeathTest, AWindowWhoseThreadCannotStartIsNeverShownAndGoesAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Waiting for a loop that never runs would never end: the alarm ends the child.
            alarm(20);
            // Made on the GUI thread: an event filter must live on the thread of what it watches.
            ShowCounter* counter = nullptr;
            OnGuiThread([&] {
                counter = new ShowCounter;
                qApp->installEventFilter(counter);
            });
            EXPECT_IN_CHILD(ForbidNewThreads());

            auto* window = new BWindow(BRect(100, 100, 299, 199), "no thread", B_TITLED_WINDOW, 0);
            BMessenger handle(window);
            window->Show();
            EXPECT_IN_CHILD(!handle.IsValid());
            EXPECT_IN_CHILD(be_app->CountWindows() == 0);

            // A blocking alert answers as its close box would instead of waiting for ever.
            auto* alert = new BAlert("", "no thread", "Cancel", "OK");
            EXPECT_IN_CHILD(alert->Go() == 1);

            int shown = -1;
            OnGuiThread([&] {
                shown = counter->shown;
                delete counter;
            });
            EXPECT_IN_CHILD(shown == 0);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
