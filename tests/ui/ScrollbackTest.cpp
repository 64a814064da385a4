// The output pane as the user reads it: it follows new lines at the bottom and stays where the
// user scrolled back to, the page keys scroll it from either pane, the find field walks the
// matches, and the scrollback keeps at most its limit of lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <QImage>

#include <interface/InlineTextView.h>
#include <interface/TextView.h>

#include "UiTestSupport.h"
#include "tests/support/ChatPanes.h"
#include "tests/support/Desktop.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WaitUntil.h"
#include "ui/KFindField.h"
#include "ui/KOrvellView.h"
#include "ui/KOrvellWindow.h"

namespace {

// Opens a fresh, active chat window for each test. The helpers take the window's lock themselves
// for each reading and copy the result out, so the checks on it run without the lock.
class ScrollbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPreferences();
        window = OpenChatWindow("#japan", "#japan");
        ASSERT_TRUE(ActivateAndWait(window));
    }
    void TearDown() override {
        Close(window);
        // Some tests change the scrollback limit in the shared settings; the reset keeps it from
        // reaching the tests that follow.
        ResetPreferences();
    }

    // Display lines "- line N", numbered on from the last.
    void PrintLines(int count) {
        for (int i = 0; i < count; i++, next++)
            PostPrint(window, "372", ("- line " + std::to_string(next) + "\n").c_str());
        ASSERT_TRUE(Settle(window));
    }
    float Top() {
        float top = 0;
        Locked(window, [&] { top = OutputOf(window)->Bounds().top; });
        return top;
    }
    bool EndVisible() {
        bool visible = false;
        Locked(window, [&] {
            BTextView* output = OutputOf(window);
            float height = 0;
            // The last offset is that of the final newline, which puts the point on the newest
            // line and not on the empty one after it. Adding the height less one checks the bottom
            // pixel row, so a line cut off below does not count as visible. The output must not be
            // empty.
            BPoint end = output->PointAt(output->TextLength() - 1, &height);
            visible = output->Bounds().Contains(BPoint(end.x, end.y + height - 1));
        });
        return visible;
    }
    std::string Selected() {
        std::string text;
        Locked(window, [&] {
            int32 start = 0;
            int32 finish = 0;
            OutputOf(window)->GetSelection(&start, &finish);
            // The string is sized before GetText writes into it; offsets count bytes, so the size
            // is right for Japanese text too.
            text.resize(size_t(finish - start));
            OutputOf(window)->GetText(start, finish - start, text.data());
        });
        return text;
    }

    KOrvellWindow* window = nullptr;
    int next = 0;
};

} // namespace

TEST_F(ScrollbackTest, NewLinesAreFollowedAtTheBottomAndLeaveAScrolledBackViewAlone) {
    PrintLines(60);
    EXPECT_TRUE(EndVisible());
    Locked(window, [&] { OutputOf(window)->ScrollTo(0, 100); });
    PrintLines(300);
    EXPECT_EQ(Top(), 100) << "the lines the user reads stay where they are";
    EXPECT_FALSE(EndVisible());
    std::string all = OutputText(window);
    EXPECT_NE(all.find("- line 359\n"), std::string::npos) << "and nothing is lost";

    // End in the output pane goes back to the newest line and follows again.
    Locked(window, [&] { OutputOf(window)->MakeFocus(true); });
    // The key goes to the view with the focus, so the output pane has to be given it first.
    TypeKey(window, Qt::Key_End, Qt::NoModifier, "");
    ASSERT_TRUE(Settle(window));
    EXPECT_TRUE(EndVisible());
    EXPECT_EQ(FocusName(window), KOrvellView::kOutputName);
    // Five more lines show that following has resumed, and that End was not just a single jump.
    PrintLines(5);
    EXPECT_TRUE(EndVisible());
}

TEST_F(ScrollbackTest, PageKeysScrollTheOutputByPagesFromEitherPane) {
    PrintLines(400);
    float page = 0;
    Locked(window, [&] {
        BTextView* output = OutputOf(window);
        // A page is the visible height less one line, so one line stays in view from page to page.
        // Height() is bottom minus top, one less than the number of pixel rows, hence the 1 added.
        page = output->Bounds().Height() + 1 - output->LineHeight(0);
        // Starts away from the top, so that a page up is not cut short there.
        output->ScrollTo(0, 3000);
    });
    struct Case {
        const char* pane;
        int key;
        Qt::KeyboardModifiers modifiers;
        float pages;
    };
    // The cases run on from each other: measured in pages from the start, the view goes to -1, 0,
    // -1, -2 and -1.
    const Case cases[] = {
        {KOrvellView::kInputName, Qt::Key_PageUp, Qt::NoModifier, -1},
        {KOrvellView::kInputName, Qt::Key_PageDown, Qt::NoModifier, 1},
        {KOrvellView::kInputName, Qt::Key_PageUp, Qt::ShiftModifier, -1},
        {KOrvellView::kOutputName, Qt::Key_PageUp, Qt::NoModifier, -1},
        {KOrvellView::kOutputName, Qt::Key_PageDown, Qt::ShiftModifier, 1},
    };
    Locked(window, [&] { InputOf(window)->SetText("typed"); });
    for (const Case& c : cases) {
        Locked(window, [&] { window->FindView(c.pane)->MakeFocus(true); });
        // Measured anew for each case, so that rounding within the one pixel allowed does not add
        // up.
        float before = Top();
        TypeKey(window, c.key, c.modifiers, "");
        ASSERT_TRUE(Settle(window));
        EXPECT_NEAR(Top() - before, c.pages * page, 1) << c.pane << " " << c.key;
        EXPECT_EQ(FocusName(window), c.pane) << "the focus stays";
    }
    EXPECT_EQ(InputText(window), "typed");
}

TEST_F(ScrollbackTest, TheFindFieldWalksTheMatchesUpAndDownAndCloses) {
    // The three spellings of the word differ in case, so the selected text itself tells which
    // match was reached; 東京 is not one of them. The 200 lines printed next push these matches out
    // of view, so that reaching them needs scrolling.
    const char* lines[] = {"<kei> 東京 へ行く\n", "- filler\n",           "<ken> TOKYO tower\n",
                           "- filler\n",          "<aki> Tokyo は遠い\n", "- filler\n"};
    for (const char* line : lines)
        PostPrint(window, "PRIVMSG", line);
    PrintLines(200);
    for (const char* line : {"<kei> tokyo again\n", "- after\n"})
        PostPrint(window, "PRIVMSG", line);
    ASSERT_TRUE(Settle(window));

    TypeKey(window, Qt::Key_F, Qt::ControlModifier, "f");
    ASSERT_TRUE(Settle(window));
    EXPECT_EQ(FocusName(window), KFindField::kName);
    TypeText(window, "tokyo");
    ASSERT_TRUE(Settle(window));

    // Enter goes up from the newest; Shift+Enter comes back down; both go round.
    struct Step {
        Qt::KeyboardModifiers modifiers;
        const char* match;
        const char* line;
    };
    // Enter visits again, は遠い and tower, then wraps from the oldest match to the newest.
    // Shift+Enter wraps the other way, from the newest to tower, and then moves down to は遠い.
    const Step steps[] = {
        {Qt::NoModifier, "tokyo", "again"},    {Qt::NoModifier, "Tokyo", "は遠い"},
        {Qt::NoModifier, "TOKYO", "tower"},    {Qt::NoModifier, "tokyo", "again"},
        {Qt::ShiftModifier, "TOKYO", "tower"}, {Qt::ShiftModifier, "Tokyo", "は遠い"},
    };
    for (const Step& step : steps) {
        TypeKey(window, Qt::Key_Return, step.modifiers, "\r");
        ASSERT_TRUE(Settle(window));
        EXPECT_EQ(Selected(), step.match) << step.line;
        Locked(window, [&] {
            BTextView* output = OutputOf(window);
            int32 start = 0;
            int32 finish = 0;
            output->GetSelection(&start, &finish);
            BPoint at = output->PointAt(start);
            EXPECT_TRUE(output->Bounds().Contains(at)) << "the match is scrolled into view";
            // Twenty bytes hold the space after the match and the expected word: は遠い takes nine
            // bytes in UTF-8.
            std::string after(20, '\0');
            output->GetText(finish, 20, after.data());
            EXPECT_NE(after.find(step.line), std::string::npos) << step.line;
        });
    }
    QImage frame = CurrentFrame(window);
    EXPECT_TRUE(frame.save(QString(ORVELLAN_UI_PNG_DIR) + "/find-field.png"));
    Locked(window, [&] {
        BView* find = window->FindView(KFindField::kName);
        BView* output = OutputOf(window);
        BView* input = InputOf(window);
        EXPECT_LT(output->Frame().bottom, find->Frame().top)
            << "the field takes the output's bottom";
        EXPECT_LT(find->Frame().bottom, input->Frame().top);
    });
    // The selection colour marks the match.
    EXPECT_GT(CountNear(frame, KSettingsStore::Current()->selectionColor, BRect(0, 0, 400, 400), 8),
              20);

    // A text that is nowhere: the label says so and the match shown stays.
    TypeText(window, "xyz");
    TypeKey(window, Qt::Key_Return, Qt::NoModifier, "\r");
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] {
        EXPECT_FALSE(static_cast<KFindField*>(window->FindView(KFindField::kName))->Found());
    });
    // This is the match the last step above left selected.
    EXPECT_EQ(Selected(), "Tokyo");

    TypeKey(window, Qt::Key_Escape, Qt::NoModifier, "\x1b");
    ASSERT_TRUE(Settle(window));
    EXPECT_EQ(FocusName(window), KOrvellView::kInputName);
    Locked(window, [&] {
        // Closing hides the field without removing it, so FindView still has to find it here.
        EXPECT_TRUE(window->FindView(KFindField::kName)->IsHidden());
        auto* view = static_cast<KOrvellView*>(window->FindView(kChatViewName));
        EXPECT_EQ(OutputOf(window)->Frame().bottom,
                  view->Bounds().bottom - 6 - InputOf(window)->Bounds().Height() + 2)
            << "the output pane has its height back";
    });
}

TEST_F(ScrollbackTest, ALongFloodKeepsAtMostTheLimitOfWholeLinesTheNewestLast) {
    struct Case {
        int32 limit;
        int lines;
        int kept; // at least; the limit itself at most, when there is one
    };
    // For a limit of 300 the slack is 300 / 64 = 4 in whole numbers, so 296 to 300 lines may
    // remain. A limit of 0 means no limit, and all 3000 must be there.
    const Case cases[] = {
        {300, 5000, 300 - 300 / 64},
        {0, 3000, 3000},
    };
    for (const Case& c : cases) {
        ChangeSettings([&](KSettings& settings) { settings.scrollbackLines = c.limit; });
        // The window is shared by both cases: emptying it and numbering from 0 again makes a
        // line's number equal to its place in the flood.
        Locked(window, [&] { OutputOf(window)->SetText(""); });
        next = 0;
        // Long Japanese lines among short ones, as a busy channel has them.
        for (int i = 0; i < c.lines; i++, next++) {
            std::string line = "- line " + std::to_string(next) + " ";
            if (i % 5 == 0)
                for (int k = 0; k < 40; k++)
                    line += "漢字";
            PostPrint(window, "PRIVMSG", (line + "\n").c_str());
        }
        ASSERT_TRUE(Settle(window));
        std::string text = OutputText(window);
        // Counts newlines, not rows on screen, so a long line that wraps still counts once.
        int lines = int(std::count(text.begin(), text.end(), '\n'));
        if (c.limit > 0) {
            EXPECT_LE(lines, c.limit);
        }
        EXPECT_GE(lines, c.kept) << c.limit;
        // Whole lines, in order, the newest last.
        std::string first = "- line " + std::to_string(c.lines - lines) + " ";
        EXPECT_EQ(text.compare(0, first.size(), first), 0) << text.substr(0, 40);
        std::string last = "- line " + std::to_string(c.lines - 1) + " ";
        EXPECT_NE(text.rfind(last), std::string::npos);
        EXPECT_TRUE(EndVisible());
    }
}

TEST_F(ScrollbackTest, AViewScrolledBackStaysOnItsLinesWhileTheOldestGo) {
    ChangeSettings([](KSettings& settings) { settings.scrollbackLines = 1000; });
    // Ten lines short of the limit, so nothing has been dropped yet when the view is scrolled
    // back.
    PrintLines(990);
    std::string shown;
    auto topLine = [&] {
        std::string line;
        Locked(window, [&] {
            BTextView* output = OutputOf(window);
            int32 at = output->OffsetAt(output->Bounds().LeftTop() + BPoint(2, 2));
            std::string text(12, '\0');
            output->GetText(at, 12, text.data());
            line = text.substr(0, text.find('\n'));
        });
        return line;
    };
    Locked(window, [&] {
        BTextView* output = OutputOf(window);
        output->ScrollTo(0, output->PointAt(output->ParagraphOffset(900)).y);
    });
    shown = topLine();
    ASSERT_EQ(shown, "- line 900");
    PrintLines(60); // past the limit: the oldest lines go
    std::string text = OutputText(window);
    // Proves that old lines really went; otherwise the top line would stay the same without any
    // adjustment of the scroll position.
    EXPECT_NE(text.compare(0, 9, "- line 0\n"), 0);
    EXPECT_EQ(topLine(), shown);
}
