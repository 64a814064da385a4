// Views keep their resizing modes when the desktop resizes their window, and hear of it.
#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include <interface/View.h>
#include <interface/Window.h>

#include "display/DisplayServer.h"
#include "display/FrameWidget.h"
#include "tests/support/GeometryPrinters.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/WaitUntil.h"

namespace {

// Keeps each size it is told of, in order of arrival. Whether the window calls FrameResized at all
// depends on the flags given to the constructor.
class RecordingView : public BView {
public:
    RecordingView(BRect frame, const char* name, uint32 mode, uint32 flags)
        : BView(frame, name, mode, flags) {}
    void FrameResized(float width, float height) override {
        resized.push_back(BPoint(width, height));
    }
    // Has no lock of its own: the window's thread may append to it, so the tests read it with the
    // window locked.
    std::vector<BPoint> resized;
};

struct ModeCase {
    const char* name;
    uint32 mode;
    BRect after; // the child (100, 100, 199, 149) once the window grew by 50 across, 30 down
};

// An edge that follows right or bottom moves by the full growth, so left-right moves only the
// right edge, 199 to 249, and right alone moves both. Centred views move by half: 50 / 2 = 25
// across and 30 / 2 = 15 down, hence (125, 115). The order matters, as the test picks "all" by its
// index 5.
const ModeCase kModes[] = {
    {"left top", B_FOLLOW_LEFT | B_FOLLOW_TOP, BRect(100, 100, 199, 149)},
    {"none", B_FOLLOW_NONE, BRect(100, 100, 199, 149)},
    {"right bottom", B_FOLLOW_RIGHT | B_FOLLOW_BOTTOM, BRect(150, 130, 249, 179)},
    {"left-right top", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP, BRect(100, 100, 249, 149)},
    {"left-right bottom", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, BRect(100, 130, 249, 179)},
    {"all", B_FOLLOW_ALL, BRect(100, 100, 249, 179)},
    {"right top-bottom", B_FOLLOW_RIGHT | B_FOLLOW_TOP_BOTTOM, BRect(150, 100, 249, 179)},
    {"centres", B_FOLLOW_H_CENTER | B_FOLLOW_V_CENTER, BRect(125, 115, 224, 164)},
};

// Resizes the real widget, as a user dragging the border would. The window learns of it later, so
// callers must wait for the effect. Sizes are in pixels, while a BRect includes both edges: width
// 450 gives a right edge of 449.
void ResizeFromDesktop(BWindow* window, int width, int height) {
    DisplayServer::Instance().WithWidget(window->DisplayId(), [=](FrameWidget* w) {
        if (w != nullptr)
            w->resize(width, height);
    });
}

} // namespace

TEST(Layout, DesktopResizeKeepsEveryResizingMode) {
    auto* window = new BWindow(BRect(50, 50, 449, 349), "layout", B_TITLED_WINDOW, 0);
    std::vector<RecordingView*> views;
    for (const ModeCase& c : kModes) {
        // Made without B_FRAME_EVENTS: the layout has to work whether or not a view asks to hear
        // of it.
        auto* view = new RecordingView(BRect(100, 100, 199, 149), c.name, c.mode, B_WILL_DRAW);
        window->AddChild(view);
        views.push_back(view);
    }
    // A view inside a growing view grows with it.
    auto* inner = new RecordingView(BRect(10, 10, 89, 39), "inner", B_FOLLOW_ALL, B_FRAME_EVENTS);
    // views[5] has mode "all" and grows by the same 50 and 30 as the window, which takes the inner
    // view's right edge from 89 to 139 and its bottom from 39 to 69.
    views[5]->AddChild(inner);
    window->Show();

    // The window was 400 by 300 pixels, so this is the growth of 50 and 30 that kModes expects.
    ResizeFromDesktop(window, 450, 330);
    ASSERT_TRUE(WaitUntil([&] {
        BRect b;
        Locked(window, [&] { b = window->Bounds(); });
        return b == BRect(0, 0, 449, 329);
    }));
    Locked(window, [&] {
        for (size_t i = 0; i < views.size(); i++)
            EXPECT_EQ(views[i]->Frame(), kModes[i].after) << kModes[i].name;
        EXPECT_EQ(inner->Frame(), BRect(10, 10, 139, 69));
    });
    Close(window);
}

TEST(Layout, FrameResizedArrivesOnlyWithFrameEvents) {
    auto* window = new BWindow(BRect(50, 50, 349, 249), "events", B_TITLED_WINDOW, 0);
    auto* listening = new RecordingView(BRect(0, 0, 299, 199), "listening", B_FOLLOW_ALL,
                                        B_WILL_DRAW | B_FRAME_EVENTS);
    auto* deaf = new RecordingView(BRect(0, 0, 99, 99), "deaf", B_FOLLOW_ALL, B_WILL_DRAW);
    window->AddChild(listening);
    window->AddChild(deaf);
    window->Show();
    ResizeFromDesktop(window, 340, 220);
    // Waits for the report itself, not for the new bounds, since the report is what is tested.
    ASSERT_TRUE(WaitUntil([&] {
        bool done = false;
        Locked(window, [&] { done = !listening->resized.empty(); });
        return done;
    }));
    Locked(window, [&] {
        // Only the last report counts, as a resize may come in several steps. Width is right minus
        // left, so 340 pixels are reported as 339.
        EXPECT_EQ(listening->resized.back(), BPoint(339, 219));
        // This view follows all sides too and was resized as well; it just lacks B_FRAME_EVENTS.
        EXPECT_TRUE(deaf->resized.empty());
        // The view's own ResizeBy reports the same way.
        listening->ResizeBy(-40, -20);
        // 339 - 40 and 219 - 20. No waiting here: the report comes before ResizeBy returns.
        EXPECT_EQ(listening->resized.back(), BPoint(299, 199));
    });
    Close(window);
}

TEST(Layout, FindViewByNameAndByPoint) {
    auto* window = new BWindow(BRect(50, 50, 349, 249), "find", B_TITLED_WINDOW, 0);
    auto* outer = new BView(BRect(10, 10, 209, 159), "outer", B_FOLLOW_ALL, B_WILL_DRAW);
    auto* inner = new BView(BRect(20, 20, 69, 69), "inner", B_FOLLOW_NONE, B_WILL_DRAW);
    outer->AddChild(inner);
    window->AddChild(outer);
    // The search goes down through "outer" to its child. All lookups here work before the window
    // is shown.
    EXPECT_EQ(window->FindView("inner"), inner);
    EXPECT_EQ(window->FindView("missing"), nullptr);
    // In window coordinates "inner" spans 30 to 79, its own 20 to 69 shifted by the parent's 10.
    // The point (35, 35) lies in both views and the deeper one is returned; (15, 15) lies in
    // "outer" alone.
    EXPECT_EQ(window->FindView(BPoint(35, 35)), inner);
    EXPECT_EQ(window->FindView(BPoint(15, 15)), outer);
    EXPECT_EQ(inner->ConvertToWindow(BPoint(0, 0)), BPoint(30, 30));
    window->Show();
    Close(window);
}
