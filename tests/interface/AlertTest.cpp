// An alert blocks only the thread that waits on it.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <QMouseEvent>

#include <app/Messenger.h>
#include <interface/Alert.h>
#include <interface/Button.h>
#include <interface/Window.h>

#include "tests/support/Alerts.h"
#include "tests/support/Desktop.h"
#include "tests/support/GeometryPrinters.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/WaitUntil.h"

namespace {

// Posted by the test and counted by CountingWindow, so a tally of 20 can come only from the test's
// own messages.
constexpr uint32 kCount = FourCC("cnt_");

// The window's own thread raises handled and the test thread polls it, hence the atomic. Only
// kCount is counted; other messages go on to BWindow, so normal window handling still works.
class CountingWindow : public BWindow {
public:
    CountingWindow() : BWindow(BRect(10, 10, 209, 109), "counting", B_TITLED_WINDOW, 0) {}
    void MessageReceived(BMessage* message) override {
        if (message->what == kCount)
            handled++;
        else
            BWindow::MessageReceived(message);
    }
    std::atomic<int> handled{0};
};

} // namespace

TEST(Alert, GoReturnsWhenItsButtonIsPressedWhileOtherWindowsWork) {
    auto* other = new CountingWindow;
    other->Show();
    BMessenger toOther(other);

    // Button indexes start at 0, so -1 can only mean that Go() has not returned yet.
    std::atomic<int32> result{-1};
    // Go() blocks its caller until a button is pressed, so it gets a thread of its own and leaves
    // the test thread free to find the alert and click it.
    std::thread waiter([&] {
        auto* alert = new BAlert("Orvellan", "Can't open IRC connection", "OK", nullptr, nullptr,
                                 B_WIDTH_AS_USUAL, B_STOP_ALERT);
        result = alert->Go();
    });

    BAlert* alert = WaitForAlert();
    ASSERT_NE(alert, nullptr);
    for (int i = 0; i < 20; i++)
        toOther.SendMessage(kCount);
    EXPECT_TRUE(WaitUntil([&] { return other->handled.load() == 20; }))
        << "another window keeps handling messages while Go() waits";
    EXPECT_EQ(result.load(), -1);

    // Press the button as the user would: a click on it, through the display server.
    BPoint centre;
    // The button is looked up under the alert's lock, and only the computed centre leaves the
    // lambda, so the click can be sent with no lock held.
    Locked(alert, [&] {
        BButton* button = alert->ButtonAt(0);
        ASSERT_NE(button, nullptr);
        EXPECT_STREQ(button->Label(), "OK");
        BRect frame = button->ConvertToWindow(button->Bounds());
        centre = BPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
    });
    // held is the button state after the event: the left button on a press, none on a release.
    auto press = [&](QEvent::Type type, Qt::MouseButtons held) {
        SendToWidget(alert, [=] {
            QPointF p(centre.x, centre.y);
            return new QMouseEvent(type, p, p, Qt::LeftButton, held, Qt::NoModifier);
        });
    };
    press(QEvent::MouseButtonPress, Qt::LeftButton);
    press(QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_TRUE(WaitUntil([&] { return result.load() == 0; }));
    waiter.join();
    EXPECT_TRUE(WaitUntil([] { return FindAlert() == nullptr; })) << "the alert is gone";
    Close(other);
}

TEST(Alert, EnterPressesTheDefaultButton) {
    std::atomic<int32> result{-1};
    std::thread waiter([&] {
        // Stay has index 0 and Leave index 1, so a result of 1 shows that Enter chose the last
        // button.
        auto* alert = new BAlert("Question", "Leave #japan?", "Stay", "Leave");
        result = alert->Go();
    });
    BAlert* alert = WaitForAlert();
    ASSERT_NE(alert, nullptr);
    TypeKey(alert, Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_TRUE(WaitUntil([&] { return result.load() == 1; }));
    waiter.join();
}
