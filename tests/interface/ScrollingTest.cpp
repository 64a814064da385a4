// Scroll bars and their targets follow each other; a log that grows at the bottom moves what
// is on screen instead of drawing it again.
#include <vector>

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QWheelEvent>

#include <interface/ScrollBar.h>
#include <interface/TextView.h>
#include <interface/Window.h>

#include "tests/support/Desktop.h"
#include "tests/support/GeometryPrinters.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/WaitUntil.h"

namespace {

// Records what it was asked to draw.
class WatchedText : public BTextView {
public:
    using BTextView::BTextView;
    // Records the rectangle before the inherited drawing runs. The list grows until a test clears
    // it, so a test clears it just before the change it wants to measure.
    void Draw(BRect update) override {
        drawn.push_back(update);
        BTextView::Draw(update);
    }
    std::vector<BRect> drawn;
};

class ScrollingTest : public ::testing::Test {
protected:
    // The text comes first because the bar takes it as its target. The text fills x 0 to 285 and
    // the bar starts at 286. The pane is 200 pixels high, since a BRect includes both its edges,
    // and the tests rely on that height.
    void SetUp() override {
        window = new BWindow(BRect(100, 100, 399, 299), "scrolling", B_TITLED_WINDOW, 0);
        text = new WatchedText(BRect(0, 0, 285, 199), "Output", BRect(1, 1, 284, 198), B_FOLLOW_ALL,
                               B_WILL_DRAW);
        text->MakeEditable(false);
        window->AddChild(text);
        bar = new BScrollBar(BRect(286, -1, 300, 200), "bar", text, 0, 0, B_VERTICAL);
        window->AddChild(bar);
        window->Show();
    }
    void TearDown() override { Close(window); }

    // Call it with the window locked. It scrolls to the end after each line, as a growing log
    // does, so once the pane is full every added line causes a scroll of its own.
    void AddLines(int count) {
        for (int i = 0; i < count; i++) {
            std::string line = "line " + std::to_string(text->CountLines()) + "\n";
            text->Insert(text->TextLength(), line.data(), int32(line.size()));
            text->ScrollToOffset(text->TextLength());
        }
    }

    BWindow* window = nullptr;
    WatchedText* text = nullptr;
    BScrollBar* bar = nullptr;
};

} // namespace

TEST_F(ScrollingTest, TheBarFollowsTheTextAndTheTextTheBar) {
    Locked(window, [&] {
        AddLines(100);
        float min = 0;
        float max = 0;
        bar->GetRange(&min, &max);
        EXPECT_EQ(min, 0);
        EXPECT_GT(max, 1000) << "a hundred lines are much taller than the pane";
        EXPECT_EQ(bar->Value(), max) << "scrolled to the end, the bar is at its end";
        // The proportion is the visible height over the whole height. With max at 1400 that would
        // be 200 / 1600 = 0.125.
        EXPECT_NEAR(bar->Proportion(), 200.0 / (max + 200), 0.01);
        bar->SetValue(0);
        EXPECT_EQ(text->Bounds().top, 0);
        // The other direction: here the text is moved, and the bar has to take over its new top.
        text->ScrollToOffset(text->TextLength() / 2);
        EXPECT_EQ(bar->Value(), text->Bounds().top);
        EXPECT_GT(bar->Value(), 0);
    });
}

TEST_F(ScrollingTest, ArrowsPagesThumbAndWheelScroll) {
    float line = 0;
    Locked(window, [&] {
        AddLines(100);
        bar->SetValue(0);
        // The small step is the distance of one arrow click, and the later checks are expressed in
        // it instead of in a fixed pixel count.
        bar->GetSteps(&line, nullptr);
    });
    auto click = [&](float x, float y) {
        for (auto [type, held] : {std::pair{QEvent::MouseButtonPress, Qt::LeftButton},
                                  std::pair{QEvent::MouseButtonRelease, Qt::NoButton}}) {
            // The init captures copy the structured bindings, which a lambda can't portably
            // capture by name in C++17. The release reports no button held, as Qt does once the
            // last button is up.
            SendToWidget(window, [=, type = type, held = held] {
                QPointF p(x, y);
                return new QMouseEvent(type, p, p, Qt::LeftButton, held, Qt::NoModifier);
            });
        }
    };
    auto value = [&] {
        float v = 0;
        // The mouse events are handled by the window, so let it finish them before the value is
        // read under the lock.
        Settle(window);
        Locked(window, [&] { v = bar->Value(); });
        return v;
    };
    click(293, 195); // the lower arrow
    EXPECT_EQ(value(), line);
    click(293, 150); // the trough below the thumb
    // The bar stood at one line after the arrow click, so this asks for a page step of more than
    // 100 pixels, far more than another line step.
    EXPECT_GT(value(), line + 100);
    float before = value();
    // The pointer is over the text at (100, 100), not over the bar, so the text has to pass the
    // scrolling on. An angle delta of -120 is one notch towards the user.
    SendToWidget(window, [] {
        return new QWheelEvent(QPointF(100, 100), QPointF(200, 200), QPoint(), QPoint(0, -120),
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    });
    EXPECT_EQ(value(), before + 3 * line) << "one notch down is three lines";

    // Dragging the thumb past the bottom of the trough reaches the end.
    float max = 0;
    Locked(window, [&] {
        // Back at 0 the thumb lies at the top of the trough, where the press at y = 20 takes hold
        // of it.
        bar->SetValue(0);
        bar->GetRange(nullptr, &max);
    });
    // The move ends at y = 400, well below the 200-pixel window, so the value must stop at the
    // maximum and not run past it.
    for (auto [type, where, held] :
         {std::tuple{QEvent::MouseButtonPress, QPointF(293, 20), Qt::LeftButton},
          std::tuple{QEvent::MouseMove, QPointF(293, 400), Qt::LeftButton},
          std::tuple{QEvent::MouseButtonRelease, QPointF(293, 400), Qt::NoButton}}) {
        SendToWidget(window, [type = type, where = where, held = held] {
            return new QMouseEvent(type, where, where, Qt::LeftButton, held, Qt::NoModifier);
        });
    }
    EXPECT_EQ(value(), max);
}

TEST_F(ScrollingTest, ALineAddedAtTheBottomDrawsOnlyWhatScrolledIn) {
    // Fifty lines overfill the 200-pixel pane, so one more line has to scroll.
    Locked(window, [&] { AddLines(50); });
    QImage before = CurrentFrame(window);
    float height = 0;
    Locked(window, [&] {
        // Clearing, adding and updating happen under one lock, so the list holds just the drawing
        // caused by the new line.
        text->drawn.clear();
        AddLines(1);
        text->PointAt(text->TextLength(), &height);
        window->UpdateIfNeeded();
    });
    QImage after = CurrentFrame(window);
    Locked(window, [&] {
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(text->drawn.empty());
        for (const BRect& r : text->drawn)
            EXPECT_LE(r.Height() + 1, 2 * height + 1) << "only the strip that scrolled in";
    });
    // What was on screen moved up by one line.
    int dy = int(height);
    // Row y of the new frame must equal row y + dy of the old one. With a line height of 14, y
    // runs from 20 to 165. The margins leave out the pane's edges, and x stops at 280, short of
    // the bar at 286.
    int same = 0;
    int rows = 0;
    for (int y = 20; y + dy < 180; y++, rows++) {
        bool equal = true;
        for (int x = 0; x < 280 && equal; x++)
            equal = before.pixel(x, y + dy) == after.pixel(x, y);
        same += equal;
    }
    EXPECT_EQ(same, rows);
}

// Lines that come between two frames scroll in as strips one above the other: the frame draws
// them as one, once, not each strip on its own with the lines around it.
TEST_F(ScrollingTest, LinesAddedBetweenTwoFramesAreDrawnAsOneStrip) {
    Locked(window, [&] {
        AddLines(50);
        // Gets the drawing of the first fifty lines out of the way, so it can't be merged with the
        // strips measured below.
        window->UpdateIfNeeded();
    });
    float height = 0;
    Locked(window, [&] {
        // The lock is held from here to the update, so no frame can be drawn between the four
        // insertions.
        text->drawn.clear();
        AddLines(4);
        text->PointAt(text->TextLength(), &height);
        window->UpdateIfNeeded();
        // The assertion also guards the access to drawn[0] below, because on failure it leaves the
        // lambda.
        ASSERT_EQ(text->drawn.size(), 1u) << "each line's strip was drawn apart";
        // The four new lines and the one that was last before them.
        EXPECT_LE(text->drawn[0].Height() + 1, 5 * height + 1);
    });
}

TEST(InputLine, AOneLineFieldKeepsItsCaretInView) {
    auto* window = new BWindow(BRect(100, 100, 199, 129), "field", B_TITLED_WINDOW, 0);
    auto* field =
        new BTextView(BRect(0, 0, 99, 29), "Input", BRect(1, 1, 98, 28), B_FOLLOW_ALL, B_WILL_DRAW);
    // Without wrapping the text runs on past the right edge, so the caret can be kept in view just
    // by scrolling sideways.
    field->SetWordWrap(false);
    field->MakeResizable(true);
    window->AddChild(field);
    field->MakeFocus(true);
    window->Show();
    TypeText(window, "a line much longer than the field is wide");
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] {
        BPoint caret = field->PointAt(field->TextLength());
        EXPECT_GT(field->Bounds().left, 0);
        // The point takes its height from the visible bounds, so only the caret's horizontal
        // position is tested.
        EXPECT_TRUE(field->Bounds().Contains(BPoint(caret.x, field->Bounds().top + 5)));
        EXPECT_EQ(field->Frame(), BRect(0, 0, 99, 29)) << "the field itself stays put";
    });
    Close(window);
}

TEST(LongText, AWidthChangeWrapsWhatIsShownAtOnceAndTheRestInSlices) {
    auto* window = new BWindow(BRect(100, 100, 399, 299), "long", B_TITLED_WINDOW, 0);
    auto* text = new BTextView(BRect(0, 0, 299, 199), "Output", BRect(1, 1, 298, 198), B_FOLLOW_ALL,
                               B_WILL_DRAW);
    text->MakeEditable(false);
    window->AddChild(text);
    // The same text, wrapped from the start at the narrower width.
    auto* reference = new BTextView(BRect(0, 0, 299, 199), "Reference", BRect(1, 1, 148, 198),
                                    B_FOLLOW_NONE, B_WILL_DRAW);
    std::string line = "一行のテキスト with a few words that wrap when the pane is narrow\n";
    for (int i = 0; i < 6000; i++) {
        text->Insert(text->TextLength(), line.data(), int32(line.size()));
        reference->Insert(reference->TextLength(), line.data(), int32(line.size()));
    }
    window->Show();
    // All paragraphs have the same number of bytes, so an offset divided by this length is the
    // paragraph's index.
    const int32 lineLength = int32(line.size());
    int32 shownOffset = 0;
    Locked(window, [&] {
        text->ScrollToOffset(int32(line.size()) * 3000);
        // Two pixels in from the corner is inside the text, which is inset by one.
        shownOffset = text->OffsetAt(text->Bounds().LeftTop() + BPoint(2, 2));
        bigtime_t start = system_time();
        text->SetTextRect(BRect(1, 1, 148, 198));
        // system_time() counts microseconds, so the limit is a tenth of a second.
        EXPECT_LT(system_time() - start, 100000) << "the user does not wait for 6000 lines";
        // Paragraphs are compared, not offsets: after the new wrapping the top line may start at
        // another byte of the same paragraph.
        EXPECT_EQ(text->OffsetAt(text->Bounds().LeftTop() + BPoint(2, 2)) / lineLength,
                  shownOffset / lineLength)
            << "the paragraph at the top stays at the top";
    });
    ASSERT_TRUE(Settle(window));
    // The lock is taken anew for each look, which leaves the window room to wrap further slices in
    // between. The ends of both texts lie at the same y once all the lines above them are wrapped
    // alike.
    ASSERT_TRUE(WaitUntil([&] {
        bool same = false;
        Locked(window, [&] {
            same = text->TextHeight(0, 0) > 0 && text->PointAt(text->TextLength()).y ==
                                                     reference->PointAt(reference->TextLength()).y;
        });
        return same;
    })) << "every line wrapped at the new width in the end";
    // Checked again because wrapping the paragraphs above makes them taller, and the scroll
    // position has to move along with them.
    Locked(window, [&] {
        EXPECT_EQ(text->OffsetAt(text->Bounds().LeftTop() + BPoint(2, 2)) / lineLength,
                  shownOffset / lineLength);
    });
    delete reference;
    Close(window);
}
