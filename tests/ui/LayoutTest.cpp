// The chat view: its panes laid out from the font's line height, kept through font changes and
// resizing, and the input line's limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <app/Messenger.h>
#include <interface/InlineTextView.h>
#include <interface/ScrollBar.h>
#include <interface/TextView.h>

#include "UiTestSupport.h"
#include "config/KSettingsStore.h"
#include "connection/MessageCodes.h"
#include "display/DisplayServer.h"
#include "display/FrameWidget.h"
#include "tests/support/ChatPanes.h"
#include "tests/support/Desktop.h"
#include "tests/support/GeometryPrinters.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WaitUntil.h"
#include "ui/KOrvellView.h"
#include "ui/KOrvellWindow.h"
#include "ui/WindowPlacement.h"

namespace {

// The rectangles the layout checks compare, copied out as plain values. The three frames are in
// the chat view's coordinates; outputText and inputText are in those of their own pane, which is
// why they start at 1, 1.
struct Frames {
    BRect output;
    BRect outputText;
    BRect scrollBar;
    BRect input;
    BRect inputText;
};

// Finds the panes by name and needs all three to be there, as the pointers are used unchecked. On
// a window that is already shown, call it inside Locked, because the window's thread may be laying
// the panes out.
Frames FramesOf(BView* view) {
    auto* output = dynamic_cast<BTextView*>(view->FindView(KOrvellView::kOutputName));
    auto* input = dynamic_cast<BTextView*>(view->FindView(KOrvellView::kInputName));
    BView* bar = view->FindView(KOrvellView::kScrollBarName);
    return {output->Frame(), output->TextRect(), bar->Frame(), input->Frame(), input->TextRect()};
}

// Tests here change the font in the shared settings, so each one starts from a reset. There is no
// TearDown: a test closes the window it opened.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override { ResetPreferences(); }
};

} // namespace

// A chat view 400 wide and 300 high, at two sizes of the real font.
TEST_F(LayoutTest, PanesFollowTheLineHeight) {
    // Two sizes, so that a pane placed by a fixed number instead of the line height fails in at
    // least one of them.
    for (float size : {12.0f, 20.0f}) {
        ChangeSettings([&](KSettings& settings) { settings.font.SetSize(size); });
        BFont font = KSettingsStore::Current()->font;
        float h = FontLineHeight(font);
        auto* window = new BWindow(BRect(50, 50, 450, 350), "layout", B_TITLED_WINDOW, 0);
        auto* view = new KOrvellView(BRect(0, 0, 400, 300), kChatViewName);
        window->AddChild(view);
        view->SetFont(&font, B_FONT_ALL);
        // Taken after the font is set, which is what moves the panes, and before Show, so no lock
        // is needed yet.
        Frames frames = FramesOf(view);
        window->Show();

        SCOPED_TRACE("size " + std::to_string(size) + ", line height " + std::to_string(h));
        // With a line height of 16 the output pane ends at 300 - 22 = 278 and the input line
        // starts at 300 - 18 = 282, a gap of 4. The output text is inset by 1 on each side, so it
        // ends at 277.
        EXPECT_EQ(frames.output, BRect(0, 0, 386, 300 - (h + 6)));
        EXPECT_EQ(frames.outputText, BRect(1, 1, 385, 300 - h - 7));
        // The bar starts one unit right of the output pane, is 14 wide, and stands one unit over
        // the view's top and right edges.
        EXPECT_EQ(frames.scrollBar, BRect(387, -1, 401, 300 - h - 5));
        EXPECT_EQ(frames.input, BRect(0, 300 - (h + 2), 400, 300));
        EXPECT_EQ(frames.inputText, BRect(1, 1, 399, h + 1));
        Locked(window, [&] {
            EXPECT_EQ(view->ViewColor(), KOrvellView::PanelColor());
            auto* output = dynamic_cast<BTextView*>(view->FindView(KOrvellView::kOutputName));
            auto* input = dynamic_cast<BTextView*>(view->FindView(KOrvellView::kInputName));
            // The output pane takes styled text and can be selected from but not typed into; the
            // input line is editable, in a single style, and does not wrap.
            EXPECT_TRUE(output->IsStylable() && output->IsSelectable() && !output->IsEditable());
            EXPECT_TRUE(!input->IsStylable() && input->IsEditable() && !input->DoesWordWrap());
            EXPECT_EQ(output->ViewColor(), kBackgroundColor);
            EXPECT_EQ(window->CurrentFocus(), input);
            // Six average character widths, so that text after "hh:mm" starts at a stop.
            std::string printable;
            for (char c = 0x20; c <= 0x7E; c++)
                printable.push_back(c);
            // 0x20 to 0x7E are 95 characters, hence the divisor.
            float average = font.StringWidth(printable.c_str()) / 95;
            EXPECT_FLOAT_EQ(output->TabWidth(), 6 * average);
            EXPECT_FLOAT_EQ(input->TabWidth(), 6 * average);
        });
        // The window owns the view since AddChild, so nothing is deleted here.
        Close(window);
    }
}

TEST_F(LayoutTest, SizeChangeRefitsThePanesWhateverHasTheFocus) {
    KOrvellWindow* window = OpenChatWindow("#japan", "#japan");
    BRect before;
    // Kept to show that a new font moves the panes inside the view and leaves the view's own size
    // alone.
    Locked(window, [&] { before = ChatViewOf(window)->Bounds(); });
    // Aimed at the focus (the input line), as a menu item's message is.
    BMessage size(kMsgSizeChange);
    size.AddInt32(kFieldSize, 24);
    BView* focus = nullptr;
    Locked(window, [&] { focus = window->CurrentFocus(); });
    // Makes sure the message below really starts at the input line; with the focus elsewhere the
    // test would not show that it gets from there to the code that lays out the whole view.
    ASSERT_EQ(FocusName(window), KOrvellView::kInputName);
    BMessenger(focus, window).SendMessage(&size);
    // The message is handled on the window's thread, so nothing may be read until that is done.
    ASSERT_TRUE(Settle(window));

    Locked(window, [&] {
        KOrvellView* view = ChatViewOf(window);
        BFont font;
        view->GetFont(&font);
        EXPECT_EQ(font.Size(), 24);
        // The distances are those of PanesFollowTheLineHeight, counted from the view's real bottom
        // edge instead of 300.
        float h = FontLineHeight(font);
        float bottom = view->Bounds().bottom;
        EXPECT_EQ(view->Bounds(), before);
        Frames frames = FramesOf(view);
        EXPECT_EQ(frames.input.Height(), h + 2);
        EXPECT_EQ(frames.input.bottom, bottom);
        EXPECT_EQ(frames.output.bottom, bottom - (h + 6));
        EXPECT_EQ(frames.scrollBar.bottom, bottom - h - 5);
        EXPECT_EQ(frames.output.top, 0);
        EXPECT_EQ(frames.scrollBar.top, -1);
        // The font of the input line's text is asked for separately from the view's, so a size
        // that reached the view but not the text would show.
        BFont inputFont;
        InputOf(window)->GetFontAndColor(0, &inputFont);
        EXPECT_EQ(inputFont.Size(), 24);
    });
    // Without its field the message changes nothing.
    BMessenger(window).SendMessage(kMsgSizeChange);
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] {
        BFont font;
        ChatViewOf(window)->GetFont(&font);
        EXPECT_EQ(font.Size(), 24);
    });
    Close(window);
}

TEST_F(LayoutTest, FamilyChangeWithoutStyleTakesTheFirstStyle) {
    KOrvellWindow* window = OpenChatWindow("#japan", "#japan");
    std::string family = be_plain_font->Family();
    font_style first;
    // Asks the system for the family's first style instead of naming one, so the test holds
    // whatever font is installed.
    ASSERT_EQ(get_font_style(family.c_str(), 0, &first), B_OK);
    BMessage change(kMsgFontChange);
    change.AddString(kFieldFamily, family.c_str());
    BMessenger(window).SendMessage(&change);
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] {
        BFont font;
        ChatViewOf(window)->GetFont(&font);
        EXPECT_EQ(font.Family(), family);
        EXPECT_EQ(font.Style(), first);
        // The message names no size, so the size must stay as it was.
        EXPECT_EQ(font.Size(), kFontSize);
    });
    Close(window);
}

TEST_F(LayoutTest, ResizingMovesOnlyTheRightEdgeOfTheOutputText) {
    KOrvellWindow* window = OpenChatWindow("#japan", "#japan");
    BRect text;
    BRect frame = window->Frame();
    Locked(window, [&] { text = OutputOf(window)->TextRect(); });
    // Resizes the widget itself, as the desktop does, not through the window's own calls. A
    // frame's Width() is one less than the pixels it covers, so a frame 500 wide needs a widget of
    // 501, and 551 once it is 50 wider. The frame is captured by value, so the lambda needs
    // nothing from this stack.
    DisplayServer::Instance().WithWidget(window->DisplayId(), [=](FrameWidget* w) {
        if (w != nullptr)
            w->resize(int(frame.Width()) + 1 + 50, int(frame.Height()) + 1);
    });
    // The new size comes back to the window from the display server. Waiting for the frame first
    // matters: Settle alone could return before that news had arrived.
    ASSERT_TRUE(WaitUntil([&] { return window->Frame().Width() == frame.Width() + 50; }));
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] {
        BRect now = OutputOf(window)->TextRect();
        EXPECT_EQ(now.left, 1);
        EXPECT_EQ(now.right, text.right + 50);
        EXPECT_EQ(now.top, text.top);
        EXPECT_EQ(now.bottom, text.bottom);
        // The input line follows the right edge as well, although its text is not measured here.
        EXPECT_EQ(InputOf(window)->Frame().right, ChatViewOf(window)->Bounds().right);
    });
    Close(window);
}

TEST_F(LayoutTest, InputLineHoldsAtMost6000Bytes) {
    constexpr int kMax = KOrvellView::kInputMaxBytes;
    // The cases below count on this value: it has to divide by 3 for whole three-byte characters
    // to fill the line exactly.
    static_assert(kMax == 6000, "2 000 three-byte characters");
    KOrvellWindow* window = OpenChatWindow("#japan", "#japan");
    // Sets the text directly under the window's lock, without key events, so a SetText needs no
    // Settle before the text is read.
    auto setText = [&](const std::string& text) {
        Locked(window, [&] { InputOf(window)->SetText(text.c_str()); });
    };
    // Typed up to the limit, the end of the text already there.
    setText(std::string(kMax - 4, 'a'));
    // 5996 bytes are there, so four of the ten letters fit and six are dropped.
    TypeText(window, QString(10, QChar('a')));
    ASSERT_TRUE(Settle(window));
    EXPECT_EQ(InputText(window), std::string(kMax, 'a'));

    // Whole characters only: 2 000 three-byte characters fill the line, the next does not fit.
    std::string hiragana;
    // 1998 characters make 5994 bytes. Of the five typed next, two bring the line to 6000 and the
    // other three are refused.
    for (int i = 0; i < kMax / 3 - 2; i++)
        hiragana += "あ";
    setText(hiragana);
    TypeText(window, QString(5, QChar(0x3042)));
    ASSERT_TRUE(Settle(window));
    EXPECT_EQ(InputText(window), hiragana + "ああ");

    // A kanji as the last byte does not fit whole: it is refused, typed or set.
    setText(std::string(kMax - 1, 'a'));
    // 5999 bytes leave room for one, and the kanji needs three.
    TypeText(window, QString::fromUtf8("漢"));
    ASSERT_TRUE(Settle(window));
    EXPECT_EQ(InputText(window), std::string(kMax - 1, 'a'));
    // 5998 + 3 is 6001, one byte too many. The kanji is left out whole; keeping two of its bytes
    // would leave broken UTF-8 at the end.
    setText(std::string(kMax - 2, 'a') + "漢");
    EXPECT_EQ(InputText(window), std::string(kMax - 2, 'a'));
    Close(window);
}

TEST_F(LayoutTest, ControlCharactersOfTheInputLineInsertNothing) {
    KOrvellWindow* window = OpenChatWindow("#japan", "#japan");
    // Alt is the Control key: Control+C is 0x03, Control+U 0x15, and the others of the list.
    for (int key : {Qt::Key_C, Qt::Key_U, Qt::Key_D, Qt::Key_J, Qt::Key_K, Qt::Key_M, Qt::Key_N,
                    Qt::Key_O, Qt::Key_P})
        TypeKey(window, key, Qt::AltModifier, "");
    // Plain letters after the control keys prove that typing still reaches the line. Keys are
    // handled in order, so once "ok" is there, the earlier ones have had their chance to insert
    // something.
    TypeText(window, "ok");
    ASSERT_TRUE(Settle(window));
    EXPECT_EQ(InputText(window), "ok");
    Close(window);
}

TEST_F(LayoutTest, AFontChosenFromTheMenusIsKeptForTheNextStart) {
    const std::string path = KSettings::SettingsFolder() + KSettings::kConfigFileName;
    // ofstream creates a file but not the folders above it.
    std::filesystem::create_directories(KSettings::SettingsFolder());
    { std::ofstream(path) << "# mine\nServer irc.example.net\nFont.Size 12 # small\n"; }
    KOrvellWindow* window = OpenChatWindow("#japan", "#japan");
    BMessage size(kMsgSizeChange);
    size.AddInt32(kFieldSize, 24);
    BMessenger(window).SendMessage(&size);
    ASSERT_TRUE(Settle(window));
    BFont chosen;
    // Family and style were not in the message, so they are noted here for comparison with what
    // the saved file gives back.
    Locked(window, [&] { ChatViewOf(window)->GetFont(&chosen); });
    Close(window);

    std::ifstream in(path);
    std::string first, second, third;
    std::getline(in, first);
    std::getline(in, second);
    std::getline(in, third);
    // The lines are compared by position, so the file must keep its order. In the third line just
    // the number changes; the key and the remark after it stay.
    EXPECT_EQ(first, "# mine");
    EXPECT_EQ(second, "Server irc.example.net");
    EXPECT_EQ(third, "Font.Size 24 # small");
    // What the next start reads.
    KSettings next;
    // Reads into a new object instead of asking for the current settings, which could hold the
    // size without its having reached the file.
    next.Reload();
    EXPECT_EQ(next.font.Size(), 24);
    EXPECT_EQ(next.font.Family(), chosen.Family());
    EXPECT_EQ(next.font.Style(), chosen.Style());
    EXPECT_EQ(next.server, "irc.example.net");
}
