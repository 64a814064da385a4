// A window flooded with posted messages while the desktop resizes it and types into it: every
// message is handled, nothing races, nothing waits forever.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <app/Messenger.h>
#include <interface/ScrollBar.h>
#include <interface/TextView.h>
#include <interface/Window.h>

#include "display/DisplayServer.h"
#include "display/DisplayTestCalls.h"
#include "display/FrameWidget.h"
#include "tests/support/Desktop.h"
#include "tests/support/GeometryPrinters.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/WaitUntil.h"

namespace {

constexpr uint32 kLine = FourCC("prnt");
constexpr int kLines = 3000;
constexpr int kKeys = 100;

class LogWindow : public BWindow {
public:
    LogWindow() : BWindow(BRect(50, 50, 449, 349), "flood", B_TITLED_WINDOW, 0) {
        output = new BTextView(BRect(0, 0, 385, 269), "Output", BRect(1, 1, 384, 268), B_FOLLOW_ALL,
                               B_WILL_DRAW | B_FRAME_EVENTS);
        output->SetStylable(true);
        output->MakeEditable(false);
        AddChild(output);
        AddChild(new BScrollBar(BRect(386, -1, 400, 270), "bar", output, 0, 0, B_VERTICAL));
        input = new BTextView(BRect(0, 274, 399, 299), "Input", BRect(1, 1, 398, 24),
                              B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, B_WILL_DRAW | B_PULSE_NEEDED);
        AddChild(input);
        input->MakeFocus(true);
    }
    void MessageReceived(BMessage* message) override {
        if (message->what == kLine) {
            const char* text = message->GetString("text", "");
            output->Insert(output->TextLength(), text, int32(strlen(text)));
            output->ScrollToOffset(output->TextLength());
            lines++;
            return;
        }
        BWindow::MessageReceived(message);
    }
    BTextView* output;
    BTextView* input;
    std::atomic<int> lines{0};
};

// The widget sends the window one size at a time and holds the newest back until the window
// has handled the last, so the window's queue may be empty while a size is still to come.
bool ResizesSettled(BWindow* window) {
    int32 id = window->DisplayId();
    return WaitUntil([&] {
        bool pending = true;
        OnGuiThread([&] {
            FrameWidget* widget = DisplayServer::Instance().WidgetForTesting(id);
            pending = widget == nullptr || widget->ResizePending();
        });
        return !pending;
    });
}

} // namespace

TEST(Flood, PostedLinesResizesAndKeysTogether) {
    auto* window = new LogWindow;
    window->Show();
    int32 id = window->DisplayId();

    // The poster holds no lock, so it waits for room when the queue is full: back-pressure.
    std::thread poster([window] {
        BMessenger messenger(window);
        for (int i = 0; i < kLines; i++) {
            BMessage line(kLine);
            line.AddString("text", "ログの行 line of the flood\n");
            messenger.SendMessage(&line);
        }
    });
    for (int i = 0; i < kKeys; i++) {
        int width = 300 + (i % 10) * 20;
        DisplayServer::Instance().WithWidget(id, [width](FrameWidget* w) {
            if (w != nullptr)
                w->resize(width, 300);
        });
        TypeKey(window, Qt::Key_X, Qt::NoModifier, "x");
    }
    poster.join();
    ASSERT_TRUE(WaitUntil([&] { return window->lines.load() == kLines; }, 30s));
    ASSERT_TRUE(ResizesSettled(window));
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] {
        EXPECT_EQ(window->input->TextLength(), kKeys) << "no key was lost";
        EXPECT_EQ(window->Bounds().Width(), 300 + 9 * 20 - 1) << "the last size won";
        int32 length = window->output->TextLength();
        EXPECT_EQ(length, kLines * int32(strlen("ログの行 line of the flood\n")));
    });
    EXPECT_FALSE(CurrentFrame(window).isNull());
    Close(window);
}
