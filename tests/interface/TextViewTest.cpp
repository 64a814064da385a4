// Text views: runs, editing, limits, undo and the clipboard, driven as the user drives them.
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>

#include <app/AppDefs.h>
#include <interface/TextView.h>
#include <interface/Window.h>

#include "display/DisplayTestCalls.h"
#include "tests/support/Desktop.h"
#include "tests/support/GeometryPrinters.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/WaitUntil.h"

namespace {

constexpr rgb_color kRed = {200, 0, 0, 255};
constexpr rgb_color kGreen = {0, 150, 0, 255};
constexpr rgb_color kBlue = {0, 0, 200, 255};

// Returns a copy, so the result can still be compared after the lock is released.
std::string TextOf(const BTextView* view) {
    return view->Text();
}

// Passing null for the font asks for the colour alone.
rgb_color ColorAt(const BTextView* view, int32 offset) {
    rgb_color color;
    view->GetFontAndColor(offset, nullptr, &color);
    return color;
}

float SizeAt(const BTextView* view, int32 offset) {
    BFont font;
    view->GetFontAndColor(offset, &font);
    return font.Size();
}

// Appends the text as a single run that starts at its first byte. The length passed is in bytes.
// The colour takes effect only in a stylable view; otherwise the run is ignored.
void InsertColored(BTextView* view, const char* text, rgb_color color) {
    text_run_array runs;
    runs.count = 1;
    runs.runs[0].offset = 0;
    runs.runs[0].font = *be_plain_font;
    runs.runs[0].color = color;
    view->Insert(view->TextLength(), text, int32(strlen(text)), &runs);
}

// A window holding one text view; everything runs under the window's lock.
class TextViewTest : public ::testing::Test {
protected:
    // The view takes the focus before the window is shown, so typed keys reach it without a click.
    void SetUp() override {
        window = new BWindow(BRect(100, 100, 499, 299), "text", B_TITLED_WINDOW, 0);
        view = new BTextView(BRect(0, 0, 399, 199), "text", BRect(1, 1, 398, 198), B_FOLLOW_ALL,
                             B_WILL_DRAW | B_PULSE_NEEDED);
        window->AddChild(view);
        view->MakeFocus(true);
        window->Show();
    }
    void TearDown() override { Close(window); }

    BWindow* window = nullptr;
    BTextView* view = nullptr;
};

} // namespace

TEST_F(TextViewTest, RunsFollowInsertDeleteAndClear) {
    Locked(window, [&] {
        view->SetStylable(true);
        InsertColored(view, "abc", kRed);
        InsertColored(view, "日本語", kBlue);
        EXPECT_EQ(TextOf(view), "abc日本語");
        // Three ASCII bytes and three characters of 3 bytes each.
        EXPECT_EQ(view->TextLength(), 12);
        EXPECT_EQ(ColorAt(view, 0), kRed);
        EXPECT_EQ(ColorAt(view, 3), kBlue);

        // A run of its own in the middle splits the run it lands in.
        text_run_array green;
        green.count = 1;
        green.runs[0].font = *be_plain_font;
        green.runs[0].color = kGreen;
        view->Insert(1, "X", 1, &green);
        EXPECT_EQ(TextOf(view), "aXbc日本語");
        EXPECT_EQ(ColorAt(view, 0), kRed);
        EXPECT_EQ(ColorAt(view, 1), kGreen);
        EXPECT_EQ(ColorAt(view, 2), kRed);

        int32 length = 0;
        text_run_array* runs = view->RunArray(0, view->TextLength(), &length);
        // The runs are "a" red, "X" green, "bc" red and the Japanese blue. The last one starts at
        // byte 1 + 1 + 2 = 4.
        ASSERT_EQ(runs->count, 4);
        EXPECT_EQ(runs->runs[3].offset, 4);
        EXPECT_EQ(runs->runs[3].color, kBlue);
        // RunArray hands over an array that the caller must give back this way.
        BTextView::FreeRunArray(runs);

        // Ranges are half open: this removes byte 1, the "X", and nothing else.
        view->Delete(1, 2);
        EXPECT_EQ(TextOf(view), "abc日本語");
        EXPECT_EQ(ColorAt(view, 1), kRed);

        // A selection inside a character widens to the whole character.
        view->Select(4, 5);
        int32 start = 0;
        int32 finish = 0;
        view->GetSelection(&start, &finish);
        // The first kanji occupies bytes 3 to 6, so the range 4 to 5 grows to cover it. Clearing
        // half of it would leave invalid UTF-8.
        EXPECT_EQ(start, 3);
        EXPECT_EQ(finish, 6);
        view->Clear();
        EXPECT_EQ(TextOf(view), "abc本語");
        EXPECT_EQ(ColorAt(view, 3), kBlue);
        view->GetSelection(&start, &finish);
        // After the deletion the selection collapses to a caret where the removed text began.
        EXPECT_EQ(start, 3);
        EXPECT_EQ(finish, 3);

        // The 3 bytes of the character and the terminating zero need 4 of these 8.
        char buffer[8];
        view->GetText(3, 3, buffer);
        EXPECT_STREQ(buffer, "本");
    });
}

TEST_F(TextViewTest, RestylingARangeKeepsItsColours) {
    Locked(window, [&] {
        view->SetStylable(true);
        InsertColored(view, "red\n", kRed);
        InsertColored(view, "green\n", kGreen);
        InsertColored(view, "blue\n", kBlue);
        BFont big;
        big.SetSize(24);
        // The mode limits the change to the size, and no colour is given. The lines start at bytes
        // 0, 4 and 10, and each must keep its own colour.
        view->SetFontAndColor(0, view->TextLength(), &big, B_FONT_SIZE);
        EXPECT_EQ(ColorAt(view, 0), kRed);
        EXPECT_EQ(ColorAt(view, 4), kGreen);
        EXPECT_EQ(ColorAt(view, 10), kBlue);
        EXPECT_EQ(SizeAt(view, 0), 24);
        EXPECT_EQ(SizeAt(view, 10), 24);

        // Part of a run: only that part changes.
        view->SetFontAndColor(4, 6, nullptr, 0, &kBlue);
        // Bytes 4 and 5, "gr", turn blue. Byte 3 is the newline before them and byte 6 the "e"
        // after them, so both borders of the range are tested.
        EXPECT_EQ(ColorAt(view, 3), kRed);
        EXPECT_EQ(ColorAt(view, 4), kBlue);
        EXPECT_EQ(ColorAt(view, 6), kGreen);
        // A null font with mode 0 leaves the 24-point size set above.
        EXPECT_EQ(SizeAt(view, 5), 24);
    });
}

TEST_F(TextViewTest, WithoutStylesEveryChangeAppliesToAll) {
    Locked(window, [&] {
        view->SetText("one two");
        BFont big;
        big.SetSize(20);
        // The range covers just "one", yet the checks look at byte 6 in "two": a view that isn't
        // stylable has a single style for all its text.
        view->SetFontAndColor(0, 3, &big, B_FONT_ALL, &kGreen);
        EXPECT_EQ(SizeAt(view, 6), 20);
        EXPECT_EQ(ColorAt(view, 6), kGreen);
        // Runs given with an insertion are ignored.
        InsertColored(view, "!", kRed);
        EXPECT_EQ(ColorAt(view, 7), kGreen);
    });
}

// One view is used for all cases, so each gives its own limit. maxBytes counts UTF-8 bytes.
struct LimitCase {
    const char* name;
    const char* typed; // typed key by key
    int32 maxBytes;
    const char* expected;
};

// In the third case "a" and one kana make 4 bytes, and another kana would make 7, over the limit
// of 5, so it is refused whole. The last literal is split because a hex escape takes in every hex
// digit that follows: "\x03b" would be one character.
const LimitCase kTypedLimits[] = {
    {"fits", "abc", 10, "abc"},
    {"cut at the limit", "abcdef", 4, "abcd"},
    {"a character never splits", "aあい", 5, "aあ"},
    {"disallowed characters never go in",
     "a\x03"
     "b\x15"
     "c",
     10, "abc"},
};

TEST_F(TextViewTest, TypedTextKeepsLimitsAndDisallowedCharacters) {
    for (const LimitCase& c : kTypedLimits) {
        Locked(window, [&] {
            view->SetText("");
            view->SetMaxBytes(c.maxBytes);
            view->DisallowChar(0x03);
            view->DisallowChar(0x15);
            view->DisallowChar('\n');
        });
        for (const char* p = c.typed; *p != '\0';) {
            // Control characters are typed as Alt with a letter, which is the Control key.
            if (*p == 0x03 || *p == 0x15) {
                // Maps the control code back to its letter: 0x03 gives Key_A + 2, which is Key_C,
                // and adding 32 gives the lower-case "c" as the key's text.
                int key = Qt::Key_A + (*p - 1);
                TypeKey(window, key, Qt::AltModifier, QString(QChar(char16_t(key + 32))));
                p++;
                continue;
            }
            // This takes every character beyond ASCII to be 3 bytes long, which holds for the kana
            // in the table. A new case with 2-byte or 4-byte characters would need a real length
            // here.
            int n = (*p & 0x80) ? 3 : 1;
            QString one = QString::fromUtf8(p, n);
            // Qt's codes for letter keys are those of the capitals, so "a" is sent as 0x41 with
            // the text "a".
            int key = n == 1 ? one.toUpper().at(0).unicode() : one.at(0).unicode();
            TypeKey(window, key, Qt::NoModifier, one);
            p += n;
        }
        ASSERT_TRUE(Settle(window));
        Locked(window, [&] { EXPECT_EQ(TextOf(view), c.expected) << c.name; });
    }
}

TEST_F(TextViewTest, EnterIsDisallowedLikeAnyCharacter) {
    Locked(window, [&] { view->DisallowChar('\n'); });
    TypeText(window, "ab");
    // The key arrives with "\r" while the view refuses "\n", so this also tests that Enter counts
    // as a newline.
    TypeKey(window, Qt::Key_Return, Qt::NoModifier, "\r");
    TypeText(window, "c");
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] { EXPECT_EQ(TextOf(view), "abc"); });
}

TEST_F(TextViewTest, CopyAndPasteGoThroughTheSystemClipboard) {
    Locked(window, [&] {
        view->SetText("コピーする text");
        // Five characters of 3 bytes each, up to but not including the space.
        view->Select(0, 15);
        // The command is only queued here. The window handles it after the lock is released, hence
        // the wait below.
        window->PostMessage(B_COPY, view);
    });
    ASSERT_TRUE(Settle(window));
    QString onDesktop;
    ASSERT_TRUE(WaitUntil([&] {
        // Qt allows the clipboard to be used only on the GUI thread, so the text is fetched there
        // and compared here.
        OnGuiThread([&] { onDesktop = QGuiApplication::clipboard()->text(); });
        return onDesktop == QString::fromUtf8("コピーする");
    }));

    // Text another program put there is pasted, without what the field refuses, and no more
    // than fits.
    OnGuiThread(
        [] { QGuiApplication::clipboard()->setText(QString::fromUtf8("外から\n来た\x03文")); });
    Locked(window, [&] {
        view->SetText("");
        view->DisallowChar('\n');
        view->DisallowChar(0x03);
        // Without the newline and the 0x03, the clipboard holds six characters, 18 bytes. The
        // limit of 15 leaves the first five.
        view->SetMaxBytes(15);
    });
    // The paste is posted anew on each try, since the desktop's new clipboard text may not have
    // arrived at the first one. An empty view means try again; the text is compared once something
    // has come in.
    ASSERT_TRUE(WaitUntil([&] {
        Locked(window, [&] { window->PostMessage(B_PASTE, view); });
        Settle(window);
        bool pasted = false;
        Locked(window, [&] {
            pasted = view->TextLength() > 0;
            if (!pasted)
                return;
            EXPECT_EQ(TextOf(view), "外から来た");
        });
        return pasted;
    }));
}

TEST_F(TextViewTest, UndoTakesBackTypingAndRedoesIt) {
    Locked(window, [&] { view->SetDoesUndo(true); });
    TypeText(window, "hello");
    TypeKey(window, Qt::Key_Backspace, Qt::NoModifier, "\b");
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] {
        EXPECT_EQ(TextOf(view), "hell");
        // The typing and the backspace count as one step, so one undo empties the view. A second
        // undo takes back the first, which restores "hell" and not "hello".
        view->Undo();
        EXPECT_EQ(TextOf(view), "");
        view->Undo();
        EXPECT_EQ(TextOf(view), "hell");
    });
    // Cut, then Command+Z through the window's shortcut.
    Locked(window, [&] {
        // Cutting bytes 1 to 3 of "hell" takes out "el".
        view->Select(1, 3);
        view->Cut();
        EXPECT_EQ(TextOf(view), "hl");
    });
    // Qt's Control modifier plays the Command key. The key's text is the control character 0x1a,
    // which must not end up in the view.
    TypeKey(window, Qt::Key_Z, Qt::ControlModifier, "\x1a");
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] { EXPECT_EQ(TextOf(view), "hell"); });
}

TEST_F(TextViewTest, KeyboardEditingMovesAndSelects) {
    Locked(window, [&] {
        view->SetText("abc def");
        view->Select(7, 7);
    });
    // The caret starts at the end, byte 7. Two steps with Shift move it to 5 while the other end
    // of the selection stays at 7.
    TypeKey(window, Qt::Key_Left, Qt::ShiftModifier, "");
    TypeKey(window, Qt::Key_Left, Qt::ShiftModifier, "");
    ASSERT_TRUE(Settle(window));
    int32 start = 0;
    int32 finish = 0;
    Locked(window, [&] { view->GetSelection(&start, &finish); });
    EXPECT_EQ(start, 5);
    EXPECT_EQ(finish, 7);
    // Home drops the selection and goes to the start, where Delete removes "a". End and Backspace
    // then remove "f".
    TypeKey(window, Qt::Key_Home, Qt::NoModifier, "");
    TypeKey(window, Qt::Key_Delete, Qt::NoModifier, "");
    TypeKey(window, Qt::Key_End, Qt::NoModifier, "");
    TypeKey(window, Qt::Key_Backspace, Qt::NoModifier, "\b");
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] { EXPECT_EQ(TextOf(view), "bc de"); });
}

// One key at a time from a known text and selection; Ctrl is the Command key.
TEST_F(TextViewTest, EachEditingKeyDoesItsOneThing) {
    // Offsets are in bytes, and equal start and finish mean a caret without a selection. The typed
    // field is the text that the key event carries, empty for keys that produce none.
    struct Case {
        const char* name;
        const char* text;
        int32 start, finish;
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* typed;
        const char* wantText;
        int32 wantStart, wantFinish;
    };
    const auto none = Qt::NoModifier;
    const auto command = Qt::ControlModifier;
    const auto shift = Qt::ShiftModifier;
    // In "abc\ndef" the second line starts at byte 4, so byte 5 is column 1 and Up leads to byte
    // 1. Both lines fit in the view, so a page up goes to the very top while a page down keeps the
    // column, from 1 to 5. Command with Delete at byte 3 takes the space along with the word and
    // leaves "abc".
    const Case cases[] = {
        {"left", "abc def", 7, 7, Qt::Key_Left, none, "", "abc def", 6, 6},
        {"command left: word start", "abc def", 7, 7, Qt::Key_Left, command, "", "abc def", 4, 4},
        {"left collapses a selection", "abc def", 1, 5, Qt::Key_Left, none, "", "abc def", 1, 1},
        {"right collapses a selection", "abc def", 1, 5, Qt::Key_Right, none, "", "abc def", 5, 5},
        {"shift right extends", "abc def", 0, 0, Qt::Key_Right, shift, "", "abc def", 0, 1},
        {"command right: word end", "abc def", 0, 0, Qt::Key_Right, command, "", "abc def", 3, 3},
        {"right over a kanji", "日本", 0, 0, Qt::Key_Right, none, "", "日本", 3, 3},
        {"up keeps the column", "abc\ndef", 5, 5, Qt::Key_Up, none, "", "abc\ndef", 1, 1},
        {"down keeps the column", "abc\ndef", 1, 1, Qt::Key_Down, none, "", "abc\ndef", 5, 5},
        {"page up goes to the top", "abc\ndef", 5, 5, Qt::Key_PageUp, none, "", "abc\ndef", 0, 0},
        {"page down goes to the last line", "abc\ndef", 1, 1, Qt::Key_PageDown, none, "",
         "abc\ndef", 5, 5},
        {"home: line start", "abc\ndef", 6, 6, Qt::Key_Home, none, "", "abc\ndef", 4, 4},
        {"end: line end", "abc\ndef", 1, 1, Qt::Key_End, none, "", "abc\ndef", 3, 3},
        {"command home: text start", "abc\ndef", 6, 6, Qt::Key_Home, command, "", "abc\ndef", 0, 0},
        {"command end: text end", "abc\ndef", 1, 1, Qt::Key_End, command, "", "abc\ndef", 7, 7},
        {"backspace", "abc def", 7, 7, Qt::Key_Backspace, none, "\b", "abc de", 6, 6},
        {"backspace at the start", "abc", 0, 0, Qt::Key_Backspace, none, "\b", "abc", 0, 0},
        {"command backspace: a word", "abc def", 7, 7, Qt::Key_Backspace, command, "\b", "abc ", 4,
         4},
        {"backspace over a selection", "abc def", 1, 3, Qt::Key_Backspace, none, "\b", "a def", 1,
         1},
        {"delete", "abc def", 0, 0, Qt::Key_Delete, none, "\x7f", "bc def", 0, 0},
        {"delete at the end", "abc", 3, 3, Qt::Key_Delete, none, "\x7f", "abc", 3, 3},
        {"command delete: a word", "abc def", 3, 3, Qt::Key_Delete, command, "\x7f", "abc", 3, 3},
        {"a letter replaces the selection", "abc def", 4, 7, Qt::Key_X, none, "x", "abc x", 5, 5},
        {"a command letter types nothing", "abc", 3, 3, Qt::Key_J, command, "j", "abc", 3, 3},
        {"escape does nothing", "abc", 1, 2, Qt::Key_Escape, none, "\x1b", "abc", 1, 2},
    };
    for (const Case& c : cases) {
        Locked(window, [&] {
            // Text and selection are set afresh for each case, so no case depends on the one
            // before it.
            view->SetText(c.text);
            view->Select(c.start, c.finish);
        });
        TypeKey(window, c.key, c.modifiers, c.typed);
        ASSERT_TRUE(Settle(window)) << c.name;
        // No case expects -1, so offsets that were never filled in can't pass for a right answer.
        int32 start = -1;
        int32 finish = -1;
        std::string text;
        Locked(window, [&] {
            view->GetSelection(&start, &finish);
            text = TextOf(view);
        });
        EXPECT_EQ(text, c.wantText) << c.name;
        EXPECT_EQ(start, c.wantStart) << c.name;
        EXPECT_EQ(finish, c.wantFinish) << c.name;
    }
}

// A read-only log: the keys that move the caret of a field scroll it instead.
TEST_F(TextViewTest, ReadOnlyKeysScrollTheLog) {
    // A hundred lines are much taller than the 200-pixel view, so there is room for a whole page
    // and more.
    std::string log;
    for (int i = 0; i < 100; i++)
        log += "line " + std::to_string(i) + "\n";
    float lineHeight = 0;
    Locked(window, [&] {
        view->SetText(log.c_str());
        view->MakeEditable(false);
        lineHeight = view->LineHeight(0);
    });
    auto top = [&] {
        float y = -1;
        Locked(window, [&] { y = view->Bounds().top; });
        return y;
    };
    auto press = [&](int key) {
        TypeKey(window, key, Qt::NoModifier, "");
        // Waits until the window has handled the key; otherwise top() could read the old position.
        EXPECT_TRUE(Settle(window));
    };
    press(Qt::Key_Down);
    EXPECT_FLOAT_EQ(top(), lineHeight);
    press(Qt::Key_Up);
    EXPECT_FLOAT_EQ(top(), 0);
    press(Qt::Key_PageDown);
    float page = 0;
    // A page is the visible height less one line, so a line of the old page stays in view. The
    // view is 200 pixels high, and with lines of 14 a page would be 186. The log was at 0 before
    // the key, so the new top equals the page.
    Locked(window, [&] { page = view->Bounds().Height() + 1 - lineHeight; });
    EXPECT_FLOAT_EQ(top(), page);
    press(Qt::Key_End);
    float bottom = 0;
    Locked(window,
           [&] { bottom = view->TextHeight(0, view->CountLines()) - view->Bounds().Height(); });
    // The end may be aligned to the text's inset or to a whole line, so up to one line of
    // difference is accepted.
    EXPECT_NEAR(top(), bottom, lineHeight) << "the end of the log is in view";
    press(Qt::Key_Home);
    EXPECT_FLOAT_EQ(top(), 0);
    Locked(window, [&] { EXPECT_EQ(TextOf(view), log) << "nothing was typed"; });
}

TEST_F(TextViewTest, MouseSelectsWordsAndLines) {
    Locked(window, [&] { view->SetText("first line\nsecond words here\n"); });
    BPoint inSecond;
    // The second line starts at byte 11, so byte 14 is inside "second". The small shift moves the
    // point off the glyph's edge and into the line.
    Locked(window, [&] { inSecond = view->ConvertToWindow(view->PointAt(14) + BPoint(1, 2)); });
    // Every event goes to the same spot, because the clicks have to fall together to count as a
    // double or triple click.
    auto click = [&](QEvent::Type type) {
        SendToWidget(window, [=] {
            QPointF p(inSecond.x, inSecond.y);
            return new QMouseEvent(
                type, p, p, Qt::LeftButton,
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        });
    };
    click(QEvent::MouseButtonPress);
    click(QEvent::MouseButtonRelease);
    // Qt reports the second press of a double click as this event in place of an ordinary press,
    // and a release follows it as usual.
    click(QEvent::MouseButtonDblClick);
    click(QEvent::MouseButtonRelease);
    ASSERT_TRUE(Settle(window));
    int32 start = 0;
    int32 finish = 0;
    Locked(window, [&] { view->GetSelection(&start, &finish); });
    EXPECT_EQ(start, 11);
    EXPECT_EQ(finish, 17) << "double click selects \"second\"";
    // The third press comes as an ordinary one. It has to follow the double click closely to be
    // counted with it, so nothing slow belongs in between.
    click(QEvent::MouseButtonPress);
    click(QEvent::MouseButtonRelease);
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] { view->GetSelection(&start, &finish); });
    EXPECT_EQ(start, 11);
    // The line has 17 characters and its newline, and 11 + 18 = 29: the newline is part of the
    // selection.
    EXPECT_EQ(finish, 29) << "triple click selects the line";
}
