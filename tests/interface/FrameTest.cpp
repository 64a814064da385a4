// A window's frame is read by the display server where the window draws it: the display never
// waits for a window that is drawing, and shows the frame once it is drawn.
#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <interface/View.h>
#include <interface/Window.h>

#include "display/DisplayServer.h"
#include "display/DisplayTestCalls.h"
#include "display/FrameWidget.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/WaitUntil.h"

namespace {

constexpr rgb_color kBefore = {200, 0, 0, 255};
constexpr rgb_color kAfter = {0, 0, 200, 255};

// Fills itself with its colour; once stalled, its next drawing waits at a gate first.
class StallingView : public BView {
public:
    explicit StallingView(BRect frame) : BView(frame, "stalling", B_FOLLOW_ALL, B_WILL_DRAW) {}
    void Draw(BRect) override {
        if (stall.exchange(false)) {
            drawing = true;
            WaitUntil([&] { return release.load(); });
        }
        SetHighColor(color);
        FillRect(Bounds());
    }
    std::atomic<bool> stall{false};
    rgb_color color = kBefore;
    std::atomic<bool> drawing{false};
    std::atomic<bool> release{false};
};

// The colour of the middle of what the display shows for the window.
QRgb ShownMiddle(int32 id) {
    QRgb pixel = 0;
    OnGuiThread([&] {
        if (FrameWidget* widget = DisplayServer::Instance().WidgetForTesting(id)) {
            QImage shown = widget->screen()->grabWindow(widget->winId()).toImage();
            if (!shown.isNull())
                pixel = shown.pixel(shown.width() / 2, shown.height() / 2);
        }
    });
    return pixel;
}

bool Shows(int32 id, rgb_color c) {
    return WaitUntil([&] { return ShownMiddle(id) == qRgb(c.red, c.green, c.blue); });
}

} // namespace

TEST(Frame, TheDisplayPaintsOnWhileAWindowDrawsAndShowsTheFrameOnceDrawn) {
    auto* window = new BWindow(BRect(60, 60, 259, 159), "frame", B_TITLED_WINDOW, 0);
    auto* view = new StallingView(window->Bounds());
    window->AddChild(view);
    window->Show();
    int32 id = window->DisplayId();
    ASSERT_TRUE(Shows(id, kBefore));

    Locked(window, [&] {
        view->color = kAfter;
        view->stall = true;
        view->Invalidate();
    });
    ASSERT_TRUE(WaitUntil([&] { return view->drawing.load(); })) << "the window began to draw";
    // The window holds its frame; the display paints the window anew all the same.
    bool painted = false;
    auto started = std::chrono::steady_clock::now();
    OnGuiThread([&] {
        if (FrameWidget* widget = DisplayServer::Instance().WidgetForTesting(id))
            widget->repaint();
        painted = true;
    });
    EXPECT_TRUE(painted);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(ShownMiddle(id), qRgb(kBefore.red, kBefore.green, kBefore.blue))
        << "what the screen showed stays while the window draws";

    view->release = true;
    EXPECT_TRUE(Shows(id, kAfter));
    Close(window);
}
