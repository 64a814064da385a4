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

// Changes colour at each key; counts its drawings, and those that show a key.
class KeyedView : public BView {
public:
    explicit KeyedView(BRect frame) : BView(frame, "keyed", B_FOLLOW_ALL, B_WILL_DRAW) {}
    void KeyDown(const char*, int32) override {
        keys++;
        Invalidate();
    }
    void Draw(BRect) override {
        draws++;
        if (keys.load() > 0)
            keyDrawn = true;
        FillRect(Bounds());
    }
    std::atomic<int> keys{0};
    std::atomic<int> draws{0};
    std::atomic<bool> keyDrawn{false};
};

// Counts the messages that bring a frame the frame rate held back, from the first key on.
class FrameCountingWindow : public BWindow {
public:
    FrameCountingWindow() : BWindow(BRect(60, 60, 259, 159), "keys", B_TITLED_WINDOW, 0) {}
    void DispatchMessage(BMessage* message, BHandler* handler) override {
        if (message->what == FourCC("_FRD") && view->keys.load() > 0 && !view->keyDrawn.load())
            heldFramesBeforeKeyShown++;
        BWindow::DispatchMessage(message, handler);
    }
    KeyedView* view = nullptr;
    std::atomic<int> heldFramesBeforeKeyShown{0};
};

} // namespace

// Lines arriving faster than the display refreshes are drawn a refresh apart; a key typed
// meanwhile is drawn at once, not with the next held-back frame.
TEST(Frame, AKeyIsDrawnAtOnceWhileTheFrameRateHoldsOtherChangesBack) {
    auto* window = new FrameCountingWindow;
    auto* view = new KeyedView(window->Bounds());
    window->view = view;
    window->AddChild(view);
    Locked(window, [&] { view->MakeFocus(true); });
    window->Show();
    ASSERT_TRUE(WaitUntil([&] { return view->draws.load() > 0; }));

    // A change right after a frame waits for the next refresh; the key after it does not.
    Locked(window, [&] { view->Invalidate(); });
    BMessage key(B_KEY_DOWN);
    key.AddString("bytes", "a");
    window->PostMessage(&key);
    ASSERT_TRUE(WaitUntil([&] { return view->keyDrawn.load(); }));
    EXPECT_EQ(window->heldFramesBeforeKeyShown.load(), 0)
        << "the key waited for a frame the frame rate held back";
    Close(window);
}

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
