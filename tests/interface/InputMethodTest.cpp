// The desktop's input method edits unconfirmed text inline; committing inserts it.
#include <string>

#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QTextCharFormat>

#include <app/AppDefs.h>
#include <interface/InlineTextView.h>
#include <interface/Window.h>

#include "display/DisplayServer.h"
#include "display/DisplayTestCalls.h"
#include "display/FrameWidget.h"
#include "tests/support/Desktop.h"
#include "tests/support/GeometryPrinters.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/WaitUntil.h"

namespace {

// A preedit of two clauses, the second being converted, as Mozc sends it through fcitx5/IBus.
QInputMethodEvent* Preedit(const QString& text, int split, int cursor) {
    // The two formats tell the clauses apart: both are underlined, and the clause being converted
    // also gets a background and white text.
    QTextCharFormat plain;
    plain.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    QTextCharFormat chosen = plain;
    chosen.setBackground(QColor(50, 90, 200));
    chosen.setForeground(Qt::white);
    // Start and length count UTF-16 units. For "にほんご" split at 2, the clauses are 0 to 2 and 2 to
    // 4, so together they cover the whole text. The cursor's length of 1 makes it visible; 0 would
    // hide it.
    QList<QInputMethodEvent::Attribute> attributes{
        {QInputMethodEvent::TextFormat, 0, split, plain},
        {QInputMethodEvent::TextFormat, split, int(text.size()) - split, chosen},
        {QInputMethodEvent::Cursor, cursor, 1, QVariant()},
    };
    return new QInputMethodEvent(text, attributes);
}

// An event with no preedit but with a commit string ends the composition and delivers its final
// text in one step.
QInputMethodEvent* Commit(const QString& text) {
    auto* event = new QInputMethodEvent(QString(), {});
    event->setCommitString(text);
    return event;
}

class InputMethodTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = new BWindow(BRect(100, 100, 499, 149), "input", B_TITLED_WINDOW, 0);
        input = new InlineTextView(BRect(0, 0, 399, 49), "Input", BRect(1, 1, 398, 48),
                                   B_FOLLOW_ALL, B_WILL_DRAW | B_PULSE_NEEDED);
        // The limit counts bytes, not characters: a kana or kanji takes three in UTF-8.
        input->SetMaxBytes(256);
        input->DisallowChar('\n');
        window->AddChild(input);
        // The keys and input method events sent to the widget reach this view because it has the
        // focus.
        input->MakeFocus(true);
        window->Show();
    }
    void TearDown() override { Close(window); }

    BWindow* window = nullptr;
    InlineTextView* input = nullptr;
};

} // namespace

TEST_F(InputMethodTest, PreeditIsPendingUntilCommitInsertsIt) {
    TypeText(window, "ok ");
    SendToWidget(window, [] { return Preedit(QString::fromUtf8("にほんご"), 2, 4); });
    // SendToWidget returns once the widget has handled the event, but the window hears of it by
    // message. Settle lets that message through before the view is examined.
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] {
        EXPECT_TRUE(input->HasMikakutei());
        EXPECT_EQ(std::string(input->Text()), "ok にほんご") << "shown inline at the caret";
    });
    // The desktop asks where to open the candidate window: at the caret, in the widget.
    ASSERT_TRUE(Settle(window));
    QVariant enabled;
    QRect caret;
    Locked(window, [&] { window->UpdateIfNeeded(); });
    // Both answers are read in one call on the GUI thread, so they belong to the same moment.
    // Polling gives the widget time to learn the window's input state.
    ASSERT_TRUE(WaitUntil([&] {
        OnGuiThread([&] {
            FrameWidget* w = DisplayServer::Instance().WidgetForTesting(window->DisplayId());
            enabled = w->inputMethodQuery(Qt::ImEnabled);
            caret = w->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        });
        return enabled.isValid() && enabled.toBool();
    }));
    EXPECT_TRUE(enabled.toBool());
    // The caret was put at 4, behind both clauses and the three characters of "ok ", so it must be
    // well away from the left edge.
    EXPECT_GT(caret.x(), 20) << "after the text typed before";
    EXPECT_GT(caret.height(), 5);

    SendToWidget(window, [] { return Commit(QString::fromUtf8("日本語")); });
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] {
        EXPECT_FALSE(input->HasMikakutei());
        EXPECT_EQ(std::string(input->Text()), "ok 日本語");
        int32 start = 0;
        int32 finish = 0;
        input->GetSelection(&start, &finish);
        // The caret ends up behind the inserted text: 3 bytes of "ok " and 3 * 3 of kanji make
        // offset 12.
        EXPECT_EQ(start, input->TextLength());
    });
}

TEST_F(InputMethodTest, EmptyPreeditCancelsAndKeysWaitForTheInputMethod) {
    SendToWidget(window, [] { return Preedit(QString::fromUtf8("かな"), 1, 2); });
    // The key arrives while "かな" is still pending, so no "b" may show up, neither now nor after
    // the cancel below.
    TypeKey(window, Qt::Key_B, Qt::NoModifier, "b");
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] {
        EXPECT_TRUE(input->HasMikakutei());
        EXPECT_EQ(std::string(input->Text()), "かな") << "a key during composition is the IM's";
    });
    // With neither preedit nor commit text, the event drops the pending text and inserts nothing.
    SendToWidget(window, [] { return new QInputMethodEvent(QString(), {}); });
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] {
        EXPECT_FALSE(input->HasMikakutei());
        EXPECT_EQ(std::string(input->Text()), "");
    });
}

TEST_F(InputMethodTest, CommitKeepsTheFieldsLimits) {
    Locked(window, [&] {
        // "a" takes 1 byte, 日 and 本 take 3 each, which makes exactly 7, and 語 no longer fits. The
        // disallowed 0x03 must go before the bytes are counted: with it, 本 would end at byte 8 and
        // be lost too.
        input->SetMaxBytes(7);
        input->DisallowChar(0x03);
    });
    SendToWidget(window, [] { return Commit(QString::fromUtf8("a\x03日本語")); });
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] { EXPECT_EQ(std::string(input->Text()), "a日本"); });
}
