// A read-only text view used as a log: it follows its end or stays where the user scrolled it,
// finds text, and shows addresses as links that a click hands to the desktop.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QObject>
#include <QStyleHints>
#include <QUrl>
#include <QWheelEvent>

#include <interface/InterfaceDefs.h>
#include <interface/LinkFinder.h>
#include <interface/ScrollBar.h>
#include <interface/TextView.h>
#include <interface/Window.h>

#include "display/DisplayServer.h"
#include "display/DisplayTestCalls.h"
#include "display/FrameWidget.h"
#include "tests/support/Desktop.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/WaitUntil.h"

namespace {

// A log of 286 by 200 pixels with a scroll bar beside it. The helpers don't lock, so a test calls
// them inside Locked.
class LogViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = new BWindow(BRect(100, 100, 399, 299), "log", B_TITLED_WINDOW, 0);
        log = new BTextView(BRect(0, 0, 285, 199), "Output", BRect(1, 1, 284, 198), B_FOLLOW_ALL,
                            B_WILL_DRAW | B_FRAME_EVENTS);
        log->MakeEditable(false);
        // Switches on what most of these tests are about: added text scrolls the view along only
        // while it is at its end.
        log->SetFollowsEnd(true);
        window->AddChild(log);
        // The bar starts with an empty range of 0 to 0; the log it targets widens the range as
        // text comes in.
        bar = new BScrollBar(BRect(286, -1, 300, 200), "bar", log, 0, 0, B_VERTICAL);
        window->AddChild(bar);
        window->Show();
    }
    void TearDown() override { Close(window); }

    // Lines "line N", numbered from next_.
    void AddLines(int count) {
        // Inserts at the end of the text explicitly, so the selection plays no part. Numbers go on
        // from call to call, which makes each line of a test unique and lets TopLine tell which
        // one is shown.
        for (int i = 0; i < count; i++, next_++) {
            std::string line = "line " + std::to_string(next_) + "\n";
            log->Insert(log->TextLength(), line.data(), int32(line.size()));
        }
    }
    // The line at the top of the view, without its newline.
    std::string TopLine() const {
        // The bounds move with scrolling, so their corner is the visible top. Two pixels further
        // in, the point is past the text's inset of 1.
        int32 at = log->OffsetAt(log->Bounds().LeftTop() + BPoint(2, 2));
        int32 p = 0;
        // Ends at the last paragraph that starts at or before the offset, or at the final
        // paragraph.
        while (p + 1 < log->CountParagraphs() && log->ParagraphOffset(p + 1) <= at)
            p++;
        int32 from = log->ParagraphOffset(p);
        int32 to = log->ParagraphOffset(p + 1);
        std::string text(size_t(to - from), '\0');
        log->GetText(from, to - from, text.data());
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    // Looks at the last byte, the newline of the last written line, because the offset after it
    // belongs to the empty line below. The line's lowest pixel row, y + height - 1, must be in
    // view, so a line cut off at the bottom doesn't count. The text must not be empty.
    bool EndVisible() const {
        float height = 0;
        BPoint end = log->PointAt(log->TextLength() - 1, &height);
        return log->Bounds().Contains(BPoint(end.x, end.y + height - 1));
    }

    BWindow* window = nullptr;
    BTextView* log = nullptr;
    BScrollBar* bar = nullptr;
    // Never reset: the test framework makes a new fixture for each test, so numbering starts at 0
    // there.
    int next_ = 0;
};

} // namespace

TEST_F(LogViewTest, AtTheEndItFollowsScrolledBackItStaysUntilTheEndAgain) {
    // Everything runs in one hold of the lock, so scrolling and the bar have to be up to date as
    // soon as each call returns.
    Locked(window, [&] {
        AddLines(100);
        EXPECT_TRUE(log->IsAtEnd());
        EXPECT_TRUE(EndVisible()) << "at the end, added lines are followed";

        // Well above the end of 100 lines, so the view stops following.
        log->ScrollTo(0, 300);
        std::string top = TopLine();
        float y = log->Bounds().top;
        AddLines(500);
        EXPECT_EQ(log->Bounds().top, y) << "scrolled back, added lines do not move the view";
        EXPECT_EQ(TopLine(), top);
        EXPECT_TRUE(log->HasMoreBelow());
        float max = 0;
        bar->GetRange(nullptr, &max);
        EXPECT_EQ(bar->Value(), y) << "the bar's range grew under a thumb that stayed";
        // 600 lines less the view's height must reach past 5300, which holds for lines higher than
        // about 9 pixels. A range left at that of the first 100 lines would fail.
        EXPECT_GT(max, y + 5000);

        // Scrolling down to the end follows again.
        log->ScrollTo(0, 1e9f);
        // The target lies far past the text, so the scroll is cut to the last position there is,
        // and that counts as the end.
        EXPECT_TRUE(log->IsAtEnd());
        EXPECT_FALSE(log->HasMoreBelow());
        AddLines(3);
        EXPECT_TRUE(EndVisible());
    });
}

TEST_F(LogViewTest, TheMoreBelowMarkIsDrawnAndGoesAtTheEnd) {
    // Three rows of 260 columns give at most 780 matching pixels, and the log sits at the window's
    // origin, so frame and view coordinates agree. Tests ask for more than 200, which stray pixels
    // won't reach.
    auto markPixels = [&] {
        QImage frame = CurrentFrame(window);
        int count = 0;
        // The bottom rows of the log, where the bar of the mark lies.
        for (int y = 197; y <= 199; y++)
            for (int x = 10; x < 270; x++)
                count += QColor(frame.pixel(x, y)) == QColor(52, 101, 164);
        return count;
    };
    Locked(window, [&] { AddLines(100); });
    EXPECT_EQ(markPixels(), 0);
    Locked(window, [&] {
        log->ScrollTo(0, 200);
        // A line has to arrive while the view is scrolled back.
        AddLines(1);
    });
    EXPECT_GT(markPixels(), 200) << "scrolled back with a line below: the mark";
    // Scrolling up by 50 moves the text down by 50. A mark that moved along would leave rows 197
    // to 199.
    Locked(window, [&] { log->ScrollBy(0, -50); });
    EXPECT_GT(markPixels(), 200) << "the mark stays at the bottom while the text scrolls";
    Locked(window, [&] { log->ScrollTo(0, 1e9f); });
    EXPECT_EQ(markPixels(), 0);
}

TEST_F(LogViewTest, LinesTakenFromTheTopKeepTheViewOnTheSameLines) {
    Locked(window, [&] {
        AddLines(1000);
        log->ScrollTo(0, log->PointAt(log->ParagraphOffset(600)).y);
        std::string top = TopLine();
        ASSERT_EQ(top, "line 600");
        // The oldest 250 lines go, whole.
        log->Delete(0, log->ParagraphOffset(250));
        EXPECT_EQ(TopLine(), top);
        EXPECT_FALSE(log->IsAtEnd());
        EXPECT_EQ(bar->Value(), log->Bounds().top);

        // At the end, the end stays in view.
        log->ScrollTo(0, 1e9f);
        // Takes the text from 750 to 500 lines. The old scroll position would now lie past the
        // end, so the view has to move up with it.
        log->Delete(0, log->ParagraphOffset(250));
        EXPECT_TRUE(log->IsAtEnd());
        EXPECT_TRUE(EndVisible());
        AddLines(1);
        EXPECT_TRUE(EndVisible());
    });
    // What the window shows is what a full redraw of it shows.
    QImage shown = CurrentFrame(window);
    // Invalidate has the whole log drawn again. Anything left over from shifting the view during
    // the deletes would differ from that fresh drawing.
    Locked(window, [&] { log->Invalidate(); });
    EXPECT_EQ(CurrentFrame(window), shown);
}

TEST_F(LogViewTest, AResizeKeepsTheEndInViewWhenItWasAndTheLinesWhenScrolledBack) {
    // Both passes use the same window, so the second starts with the first one's 200 lines and
    // adds 200 more.
    for (bool atEnd : {true, false}) {
        std::string top;
        Locked(window, [&] {
            AddLines(200);
            if (atEnd)
                log->ScrollTo(0, 1e9f);
            else
                log->ScrollTo(0, 400);
            // Read before the resize and within the same lock, so that nothing can scroll in
            // between.
            top = TopLine();
            window->ResizeBy(0, -80);
        });
        // The resize also goes through the display server and back as messages; the view is judged
        // after those are handled.
        ASSERT_TRUE(Settle(window));
        Locked(window, [&] {
            if (atEnd) {
                EXPECT_TRUE(EndVisible()) << "the newest lines stay in view when it shrinks";
            } else {
                EXPECT_EQ(TopLine(), top);
            }
            // Restores the height, so the second pass starts from the same size as the first.
            window->ResizeBy(0, 80);
        });
        ASSERT_TRUE(Settle(window));
        Locked(window, [&] {
            if (atEnd) {
                EXPECT_TRUE(EndVisible()) << "and when it grows again";
            }
        });
    }
}

TEST_F(LogViewTest, TheWheelScrollsAsManyLinesAsTheDesktopSays) {
    float line = 0;
    Locked(window, [&] {
        AddLines(300);
        // The bar's small step is the height the wheel test counts as one line.
        bar->GetSteps(&line, nullptr);
    });
    for (int lines : {1, 3, 7}) {
        // The style hints belong to the GUI thread, so they are changed there.
        OnGuiThread([lines] { QGuiApplication::styleHints()->setWheelScrollLines(lines); });
        float before = 0;
        Locked(window, [&] {
            // Each pass starts from the same position, with plenty of text below for 7 lines.
            log->ScrollTo(0, 100);
            before = log->Bounds().top;
        });
        // An angle of -120 is one notch of an ordinary wheel, turned to scroll down. The pixel
        // delta is left empty, so the angle and the desktop's line count decide the distance: with
        // 3 lines the view goes from 100 to 100 + 3 * line.
        SendToWidget(window, [] {
            return new QWheelEvent(QPointF(100, 100), QPointF(200, 200), QPoint(), QPoint(0, -120),
                                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        });
        ASSERT_TRUE(Settle(window));
        Locked(window, [&] { EXPECT_EQ(log->Bounds().top, before + lines * line) << lines; });
    }
    // The setting is shared by the whole program and would otherwise stay at 7 for later tests.
    OnGuiThread([] { QGuiApplication::styleHints()->setWheelScrollLines(3); });
}

TEST(TextSearch, FindsBothWaysWithASCIICaseFoldedAcrossTheWholeText) {
    auto* view = new BTextView(BRect(0, 0, 199, 99), "text", BRect(0, 0, 199, 99), B_FOLLOW_NONE,
                               B_WILL_DRAW);
    // Long enough that the search goes piece by piece, with a match across two pieces.
    std::string text(70000, 'x');
    // Both replacements put in as many bytes as they take out, so the text stays at 70000 bytes.
    // The second match covers 65534 to 65538 and so straddles the 65536 boundary.
    text.replace(10, 5, "Tokyo");
    text.replace(65534, 5, "TOKYO");
    text += "東京tokyo大阪TōKYO";
    view->Insert(0, text.data(), int32(text.size()));
    // Offsets are in bytes: 東京 fills the six from 70000 on, and "tokyo" follows it.
    const int32 last = 70000 + 6;
    struct Case {
        const char* needle;
        int32 from;
        bool forward;
        int32 expected;
    };
    // Forward, a search from one past a match finds the next. Backward, a match must start before
    // the given offset: from 65534 the one there is passed over and 10 is found. "TōKYO" comes
    // after "tokyo" (5 bytes) and 大阪 (6 bytes), hence last + 5 + 6. No match, and an empty needle,
    // give -1.
    const Case cases[] = {
        {"tokyo", 0, true, 10},
        {"tokyo", 11, true, 65534},
        {"tokyo", 65535, true, last},
        {"tokyo", last + 1, true, -1},
        {"tokyo", int32(text.size()), false, last},
        {"tokyo", last, false, 65534},
        {"tokyo", 65534, false, 10},
        {"tokyo", 10, false, -1},
        {"東京", 0, true, 70000},
        {"TŌKYO", 0, true, -1}, // beyond ASCII, letters match only as they are
        {"TōKYO", 0, true, last + 5 + 6},
        {"", 0, true, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view->FindText(c.needle, c.from, c.forward), c.expected)
            << c.needle << " from " << c.from << (c.forward ? " forward" : " backward");
    // The view never joined a window, so no window deletes it and no lock is needed.
    delete view;
}

TEST(LinkFinder, FindsWebAndIRCAddressesAndLeavesOutWhatEndsTheSentence) {
    struct Case {
        const char* text;
        std::vector<std::string> links;
    };
    // A scheme counts in either case, but not right after a letter, and not with nothing behind
    // it. An address ends at white space, a quote, an angle bracket or the first character beyond
    // ASCII, which is why the channel link keeps only its "#". A full stop at the end is left out.
    // A closing parenthesis stays if its opening one is inside the address: "Foo_(bar))" loses
    // just the last.
    const Case cases[] = {
        {"see https://example.com/a?b=c&d#e now", {"https://example.com/a?b=c&d#e"}},
        {"HTTP://EXAMPLE.COM and irc://irc.example.net/#日本",
         {"HTTP://EXAMPLE.COM", "irc://irc.example.net/#"}},
        {"https://example.jp/ページを見て", {"https://example.jp/"}},
        {"(https://en.wikipedia.org/wiki/Foo_(bar)) and more",
         {"https://en.wikipedia.org/wiki/Foo_(bar)"}},
        {"end of a sentence: http://a.example/b.", {"http://a.example/b"}},
        {"quoted \"https://q.example/x\", <http://angle.example>",
         {"https://q.example/x", "http://angle.example"}},
        {"not a link: xhttps://nope.example, ftp://nope.example, https://", {}},
        {"two in a row http://a.example/http://b.example", {"http://a.example/http://b.example"}},
        {"a tab\thttps://t.example\tafter", {"https://t.example"}},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        std::vector<std::string> found;
        // Links are given as byte offsets into the text, with the end exclusive, so end - start is
        // the length.
        for (const LinkFinder::Link& link : LinkFinder::Find(text))
            found.push_back(text.substr(size_t(link.start), size_t(link.end - link.start)));
        EXPECT_EQ(found, c.links) << c.text;
    }
    // Only a whole address is handed on to the desktop.
    EXPECT_TRUE(LinkFinder::IsLink("https://example.com/"));
    // Unlike Find, IsLink takes the string as a whole: a space or newline at either end is enough
    // to refuse it, and so is any other scheme.
    for (const char* refused :
         {"https://example.com/ x", "file:///etc/passwd", "javascript:alert(1)",
          "https://a.example/\n", " https://a.example/", ""})
        EXPECT_FALSE(LinkFinder::IsLink(refused)) << refused;
    // The call checks the address itself and reports the refusal, so its callers needn't check
    // first.
    EXPECT_EQ(open_with_desktop("file:///etc/passwd"), B_BAD_VALUE);
}

namespace {

// Stands in for the desktop's handlers of the schemes, as Qt lets a program do.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Returns a copy made under the lock, because the test polls this while a click may be adding
    // an address from another thread.
    std::vector<std::string> Opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }
public slots:
    // Qt finds this method by the name given to setUrlHandler, so it has to stay a slot that takes
    // a QUrl.
    void Open(const QUrl& url) {
        std::lock_guard lock(mutex_);
        opened_.push_back(url.toString(QUrl::FullyEncoded).toStdString());
    }

private:
    std::mutex mutex_;
    std::vector<std::string> opened_;
};

} // namespace

TEST(Links, ShownUnderlinedAndAClickWithoutADragOpensOne) {
    // Must outlive its registration: the handlers are unset at the end of the test, before this
    // goes out of scope.
    UrlCatcher catcher;
    OnGuiThread([&] {
        for (const char* scheme : {"http", "https", "irc"})
            QDesktopServices::setUrlHandler(scheme, &catcher, "Open");
    });
    auto* window = new BWindow(BRect(100, 100, 499, 199), "links", B_TITLED_WINDOW, 0);
    auto* log = new BTextView(BRect(0, 0, 399, 99), "Output", BRect(1, 1, 398, 98), B_FOLLOW_ALL,
                              B_WILL_DRAW);
    log->MakeEditable(false);
    log->SetDetectsLinks(true);
    window->AddChild(log);
    window->Show();
    const std::string line = "go to https://example.jp/page then\n";
    BPoint inside;
    BPoint further; // in the address too, beyond the double-click distance
    BPoint before;
    float underline = 0;
    Locked(window, [&] {
        log->Insert(0, line.data(), int32(line.size()));
        int32 at = int32(line.find("https"));
        float height = 0;
        BPoint start = log->PointAt(at, &height);
        inside = log->PointAt(at + 8) + BPoint(1, height / 2);
        further = log->PointAt(at + 16) + BPoint(1, height / 2);
        before = log->PointAt(2) + BPoint(1, height / 2);
        EXPECT_EQ(log->LinkAt(inside), "https://example.jp/page");
        EXPECT_EQ(log->LinkAt(before), "");
        underline = start.y + height;
    });
    // The address is underlined: its row under the text has dark pixels, the plain words'
    // the same row has none.
    QImage frame = CurrentFrame(window);
    // Looks at the lowest four pixel rows of the text line, where the underline lies.
    auto darkInRow = [&](float x0, float x1) {
        int dark = 0;
        for (int y = int(underline) - 4; y < int(underline); y++)
            for (int x = int(x0); x < int(x1); x++)
                dark += qGray(frame.pixel(x, y)) < 100;
        return dark;
    };
    float x0 = inside.x - 20;
    // Over 40 columns, more than 30 dark pixels means a line that runs through most of the strip.
    EXPECT_GT(darkInRow(x0, x0 + 40), 30);

    // Plays a whole click: press, move, release. With equal points the move goes nowhere; with
    // different ones it is a drag.
    auto click = [&](BPoint down, BPoint up) {
        for (auto [type, where, held] :
             {std::tuple{QEvent::MouseButtonPress, down, Qt::LeftButton},
              std::tuple{QEvent::MouseMove, up, Qt::LeftButton},
              std::tuple{QEvent::MouseButtonRelease, up, Qt::NoButton}}) {
            // The values are copied under new capture names because C++17 lambdas can't capture
            // structured bindings directly.
            SendToWidget(window, [type = type, where = where, held = held] {
                QPointF p(where.x, where.y);
                return new QMouseEvent(type, p, p, Qt::LeftButton, held, Qt::NoModifier);
            });
        }
        Settle(window);
    };
    // The pointer turns into the hand over the address, and back to the I-beam off it.
    auto cursorAt = [&](BPoint where, Qt::CursorShape expected) {
        // No button is held, so this is plain hovering.
        SendToWidget(window, [where] {
            QPointF p(where.x, where.y);
            return new QMouseEvent(QEvent::MouseMove, p, p, Qt::NoButton, Qt::NoButton,
                                   Qt::NoModifier);
        });
        Settle(window);
        Qt::CursorShape shape = Qt::ArrowCursor;
        // The window picks the cursor on its own thread and the widget gets it later, hence the
        // polling. The last shape seen is returned, so a failed comparison shows what was there
        // instead.
        EXPECT_TRUE(WaitUntil([&] {
            OnGuiThread([&] {
                shape = DisplayServer::Instance()
                            .WidgetForTesting(window->DisplayId())
                            ->cursor()
                            .shape();
            });
            return shape == expected;
        }));
        return shape;
    };
    EXPECT_EQ(cursorAt(inside, Qt::PointingHandCursor), Qt::PointingHandCursor);
    EXPECT_EQ(cursorAt(before, Qt::IBeamCursor), Qt::IBeamCursor);

    click(before, before);
    click(inside, inside + BPoint(60, 0)); // a drag selects, and opens nothing
    EXPECT_TRUE(WaitUntil([&] { return catcher.Opened().empty(); }));
    click(further, further);
    EXPECT_TRUE(WaitUntil([&] { return catcher.Opened().size() == 1; }));
    // The list holds all addresses opened since the start, so exactly one entry also proves that
    // the click on plain words and the drag opened none.
    EXPECT_EQ(catcher.Opened(), std::vector<std::string>{"https://example.jp/page"});
    // Done on the GUI thread, like the registration, and before the catcher is destroyed; later
    // tests then find no handler pointing to it.
    OnGuiThread([] {
        for (const char* scheme : {"http", "https", "irc"})
            QDesktopServices::unsetUrlHandler(scheme);
    });
    Close(window);
}

#include "LogViewTest.moc"
