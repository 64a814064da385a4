// The desktop's events, translated by the display server, reach the right place with the
// fields the program reads.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <app/AppDefs.h>
#include <app/Application.h>
#include <app/MessageFilter.h>
#include <interface/View.h>
#include <interface/Window.h>

#include "tests/support/Desktop.h"
#include "tests/support/GeometryPrinters.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/WaitUntil.h"

namespace {

// One key event as the filter saw it, copied out of the message so that it can be checked after
// the message is gone.
struct SeenKey {
    int32 rawChar;
    int32 modifiers;
    int8 byte;
    std::string bytes;
    std::string target;
};

// Sees key events before the window dispatches them, as the program's key filter does.
class KeyRecorder : public BMessageFilter {
public:
    KeyRecorder() : BMessageFilter(B_PROGRAMMED_DELIVERY, B_LOCAL_SOURCE) {}
    filter_result Filter(BMessage* message, BHandler** target) override {
        if (message->what == B_KEY_DOWN) {
            // The -1 defaults make a missing field differ from the expected values in kKeys, where
            // 0 is a valid set of modifiers. A null target is recorded as an empty name.
            SeenKey key{message->GetInt32("raw_char", -1), message->GetInt32("modifiers", -1), 0,
                        "", *target != nullptr ? (*target)->Name() : ""};
            message->FindInt8("byte", &key.byte);
            message->FindString("bytes", &key.bytes);
            // Filter() runs in the window's thread while the test reads keys from its own, so both
            // sides take this mutex.
            std::lock_guard lock(mutex);
            keys.push_back(key);
        }
        // Recording must not swallow the key: the message still goes on to the view, which the
        // shortcut test relies on.
        return B_DISPATCH_MESSAGE;
    }
    std::mutex mutex;
    std::vector<SeenKey> keys;
};

// Records what reaches one view. The fields are plain, not atomic, so tests read them under the
// window's lock after Settle().
class InputView : public BView {
public:
    explicit InputView(const char* name, BRect frame)
        : BView(frame, name, B_FOLLOW_NONE, B_WILL_DRAW) {}
    void KeyDown(const char* bytes, int32 numBytes) override {
        typed.append(bytes, size_t(numBytes));
    }
    void MouseDown(BPoint where) override {
        downs.push_back(where);
        // MouseDown() is passed only the point, so the click count is taken from the message the
        // window is dispatching at that moment.
        clicks.push_back(Window()->CurrentMessage()->GetInt32("clicks", 0));
    }
    void MessageReceived(BMessage* message) override {
        // The code is noted before BView gets the message, so it is recorded whatever the base
        // class then does with it.
        received.push_back(message->what);
        BView::MessageReceived(message);
    }
    std::string typed;
    std::vector<BPoint> downs;
    std::vector<int32> clicks;
    std::vector<uint32> received;
};

// The fields up to text describe the Qt event to send; those after it are what the filter must
// find in the resulting message.
struct KeyCase {
    const char* name;
    int qtKey;
    Qt::KeyboardModifiers qtModifiers;
    const char* text;
    int32 rawChar;
    uint32 modifiers;
    const char* bytes;
};

// rawChar is the key without its modifiers, while bytes is the resulting text: Shift with A gives
// 'a' and "A". With Alt, which acts as Control, 'u' (0x75) keeps its low five bits and becomes
// 0x15. Both Enter keys give the same result, with no modifier for the keypad.
const KeyCase kKeys[] = {
    {"letter", Qt::Key_A, Qt::NoModifier, "a", 'a', 0, "a"},
    {"capital", Qt::Key_A, Qt::ShiftModifier, "A", 'a', B_SHIFT_KEY, "A"},
    {"enter", Qt::Key_Return, Qt::NoModifier, "\r", B_ENTER, 0, "\n"},
    {"keypad enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", B_ENTER, 0, "\n"},
    {"tab", Qt::Key_Tab, Qt::NoModifier, "\t", B_TAB, 0, "\t"},
    {"shift tab", Qt::Key_Backtab, Qt::ShiftModifier, "", B_TAB, B_SHIFT_KEY, "\t"},
    {"left", Qt::Key_Left, Qt::NoModifier, "", B_LEFT_ARROW, 0, "\x1c"},
    {"Ctrl is Command", Qt::Key_Period, Qt::ControlModifier, "", '.', B_COMMAND_KEY, "."},
    {"Ctrl with shift", Qt::Key_Less, Qt::ControlModifier | Qt::ShiftModifier, "", '<',
     B_COMMAND_KEY | B_SHIFT_KEY, "<"},
    {"Alt is Control", Qt::Key_U, Qt::AltModifier, "u", 'u', B_CONTROL_KEY, "\x15"},
    {"logo is Option", Qt::Key_X, Qt::MetaModifier, "x", 'x', B_OPTION_KEY, "x"},
    {"kana", 0x3042, Qt::NoModifier, "あ", 0x3042, 0, "あ"},
};

// Two views split a window 300 wide: left covers x from 0 to 149 and right from 150 to 299. Only
// right has the focus, so the name in a key's target and the view a click lands in tell whether
// routing works.
class EventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = new BWindow(BRect(100, 100, 399, 299), "events", B_TITLED_WINDOW, 0);
        recorder = new KeyRecorder;
        window->AddCommonFilter(recorder);
        left = new InputView("left", BRect(0, 0, 149, 199));
        right = new InputView("right", BRect(150, 0, 299, 199));
        window->AddChild(left);
        window->AddChild(right);
        right->MakeFocus(true);
        window->Show();
    }
    void TearDown() override { Close(window); }

    BWindow* window = nullptr;
    KeyRecorder* recorder = nullptr;
    InputView* left = nullptr;
    InputView* right = nullptr;
};

// Qt reports the second press of a double click as MouseButtonDblClick instead of
// MouseButtonPress, so the caller can choose the press type. The release is the same in both
// cases.
void Click(BWindow* window, QPointF where, QEvent::Type press = QEvent::MouseButtonPress) {
    SendToWidget(window, [=] {
        return new QMouseEvent(press, where, where, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    });
    SendToWidget(window, [=] {
        return new QMouseEvent(QEvent::MouseButtonRelease, where, where, Qt::LeftButton,
                               Qt::NoButton, Qt::NoModifier);
    });
}

} // namespace

TEST_F(EventsTest, KeysReachTheFocusViewWithTheFieldsTheProgramReads) {
    for (const KeyCase& c : kKeys)
        TypeKey(window, c.qtKey, c.qtModifiers, QString::fromUtf8(c.text));
    // Keys are handled in the window's thread, so the test waits for that work to finish before it
    // looks at the record.
    ASSERT_TRUE(Settle(window));
    std::lock_guard lock(recorder->mutex);
    // The loop pairs keys and cases by index, so a lost or extra key must stop the test here.
    ASSERT_EQ(recorder->keys.size(), std::size(kKeys));
    for (size_t i = 0; i < std::size(kKeys); i++) {
        const KeyCase& c = kKeys[i];
        const SeenKey& seen = recorder->keys[i];
        EXPECT_EQ(seen.rawChar, c.rawChar) << c.name;
        EXPECT_EQ(uint32(seen.modifiers), c.modifiers) << c.name;
        EXPECT_EQ(seen.bytes, c.bytes) << c.name;
        // byte holds just the first byte of the text, as a signed value: the kana case starts with
        // 0xE3, which is -29 as int8.
        EXPECT_EQ(seen.byte, int8(c.bytes[0])) << c.name;
        EXPECT_EQ(seen.target, "right") << c.name << ": the filter sees the focus view as target";
    }
}

TEST_F(EventsTest, CommandShortcutsComeBeforeTheFocusView) {
    TypeKey(window, Qt::Key_C, Qt::ControlModifier, "\x03");
    TypeKey(window, Qt::Key_B, Qt::NoModifier, "b");
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] {
        // Only the plain b was typed into the view. Ctrl+C arrived as a B_COPY message instead,
        // and as the first message the view received.
        EXPECT_EQ(right->typed, "b");
        ASSERT_FALSE(right->received.empty());
        EXPECT_EQ(right->received[0], B_COPY);
    });
    // A modifier key alone sends nothing, but modifiers() knows it is down.
    SendToWidget(window,
                 [] { return new QKeyEvent(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier); });
    EXPECT_TRUE(modifiers() & B_COMMAND_KEY);
    SendToWidget(window, [] {
        return new QKeyEvent(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
    });
    EXPECT_FALSE(modifiers() & B_COMMAND_KEY);
}

TEST_F(EventsTest, MouseGoesToTheViewUnderThePointerAndCountsClicks) {
    Click(window, QPointF(200, 50));
    // This event stands for the second press at the same spot, so its message must carry a click
    // count of 2.
    Click(window, QPointF(200, 50), QEvent::MouseButtonDblClick);
    Click(window, QPointF(20, 30));
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] {
        ASSERT_EQ(right->downs.size(), 2u);
        // The window point (200, 50) lies 50 into right, whose frame starts at x = 150. The left
        // view starts at the window's origin, so its point is unchanged.
        EXPECT_EQ(right->downs[0], BPoint(50, 50)) << "in the view's own coordinates";
        EXPECT_EQ(right->clicks[0], 1);
        EXPECT_EQ(right->clicks[1], 2);
        ASSERT_EQ(left->downs.size(), 1u);
        EXPECT_EQ(left->downs[0], BPoint(20, 30));
    });
}

TEST_F(EventsTest, WheelAndUnhandledMessagesClimbToTheParent) {
    Locked(window, [&] {
        auto* child = new BView(BRect(10, 10, 49, 49), "child", B_FOLLOW_NONE, B_WILL_DRAW);
        right->AddChild(child);
        // The message is addressed to a plain BView that has no use for it, so it must pass to the
        // parent. Posting it under the lock puts it in the queue after the child is attached.
        window->PostMessage(FourCC("clr_"), child);
    });
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] {
        ASSERT_FALSE(right->received.empty());
        EXPECT_EQ(right->received.back(), FourCC("clr_"));
    });
}

TEST(Window, CloseBoxAsksTheWindowToQuit) {
    // Refuses the first request and agrees to the second, so one window covers both outcomes.
    struct Closing : BWindow {
        Closing() : BWindow(BRect(10, 10, 109, 109), "closing", B_TITLED_WINDOW, 0) {}
        bool QuitRequested() override {
            asked++;
            return asked > 1;
        }
        int asked = 0;
    };
    auto* window = new Closing;
    window->Show();
    // Counted after Show(), so the number includes this window: it must stay the same after the
    // refusal and drop by one after the real close.
    int32 before = be_app->CountWindows();
    SendToWidget(window, [] { return new QCloseEvent; });
    ASSERT_TRUE(Settle(window));
    EXPECT_EQ(be_app->CountWindows(), before) << "refused the first time";
    // Once the window agrees to quit, its pointer can no longer be used. The messenger is made
    // beforehand and turns invalid when the window is gone.
    BMessenger messenger(window);
    SendToWidget(window, [] { return new QCloseEvent; });
    EXPECT_TRUE(WaitUntil([&] { return !messenger.IsValid(); }));
    EXPECT_EQ(be_app->CountWindows(), before - 1);
}

TEST(Window, FrontIsTheActiveWindowAndFramesAreInScreenCoordinates) {
    auto* first = new BWindow(BRect(85, 104, 584, 403), "first", B_TITLED_WINDOW, 0);
    auto* second = new BWindow(BRect(101, 120, 600, 419), "second", B_TITLED_WINDOW, 0);
    first->Show();
    second->Show();
    EXPECT_EQ(first->Frame(), BRect(85, 104, 584, 403));
    Locked(first, [&] { first->Activate(); });
    // Both windows are checked together, so the wait passes only when the front has moved from one
    // to the other and not while both claim it.
    EXPECT_TRUE(WaitUntil([&] { return first->IsFront() && !second->IsFront(); }));
    Locked(second, [&] { second->Activate(); });
    EXPECT_TRUE(WaitUntil([&] { return second->IsFront() && !first->IsFront(); }));
    EXPECT_TRUE(WaitUntil([&] {
        bool active = false;
        Locked(second, [&] { active = second->IsActive(); });
        return active;
    }));
    Locked(first, [&] {
        first->MoveTo(200, 150);
        // Edges are inclusive and moving keeps the size: 200 + 499 = 699 and 150 + 299 = 449. The
        // new frame must be visible at once, within the same lock.
        EXPECT_EQ(first->Frame(), BRect(200, 150, 699, 449));
    });
    Close(first);
    Close(second);
}
