// The program's windows and its connection together, against a scripted server on 127.0.0.1:
// the program starts as it does for the user, connects through the private window's Connect
// command, and the server's lines open, close and fill the windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <QKeyEvent>

#include <app/Messenger.h>
#include <interface/InlineTextView.h>
#include <interface/ScrollBar.h>
#include <interface/TextView.h>

#include "UiTestSupport.h"
#include "connection/MessageCodes.h"
#include "encoding/JISConversion.h"
#include "tests/support/ChatPanes.h"
#include "tests/support/ConnectionWindows.h"
#include "tests/support/Desktop.h"
#include "tests/support/FakeIRCServer.h"
#include "tests/support/GeometryPrinters.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/WireLines.h"
#include "ui/KMemberPane.h"
#include "ui/KOrvellView.h"
#include "ui/KOrvellWindow.h"

namespace {

class SessionTest : public ConnectedProgramTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            StartConnected([&](KSettings& settings) { settings.showTime = showTime; }));
    }

    void Send(const std::string& utf8) { server.Send(JisLine(utf8)); }

    // The lines the client sent since the last call, without the PONGs.
    std::vector<std::string> Wire() {
        std::vector<std::string> lines;
        for (std::string& line : server.TakeLines()) {
            if (!line.starts_with("PONG "))
                lines.push_back(std::move(line));
        }
        return lines;
    }

    bool showTime = false;
};

bool HasPart(const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const std::string& line) { return line.starts_with("PART"); });
}

BFont ChatFont(KOrvellWindow* window) {
    BFont font;
    Locked(window, [&] { ChatViewOf(window)->GetFont(&font); });
    return font;
}

} // namespace

TEST_F(SessionTest, JoinOpensACascadedWindowWithThePrivateWindowsFont) {
    BMessage size(kMsgSizeChange);
    size.AddInt32(kFieldSize, 18);
    BMessenger(privateWindow).SendMessage(&size);
    ASSERT_TRUE(Settle(privateWindow));
    ASSERT_EQ(ChatFont(privateWindow).Size(), 18);
    ASSERT_TRUE(ActivateAndWait(privateWindow));
    ASSERT_TRUE(privateWindow->IsFront());

    server.Send(":me!user@host JOIN :#japan");
    KOrvellWindow* japan = WaitForWindow("#japan");
    ASSERT_NE(japan, nullptr);
    EXPECT_STREQ(japan->Title(), "#japan");
    EXPECT_EQ(japan->Frame(), privateWindow->Frame().OffsetByCopy(16, 16));
    EXPECT_EQ(ChatFont(japan), ChatFont(privateWindow));
    EXPECT_EQ(ChatFont(japan).Size(), 18);
    Locked(japan, [&] {
        BFont input;
        InputOf(japan)->GetFontAndColor(0, &input);
        EXPECT_EQ(input.Size(), 18);
    });

    // The server confirms that the user left: the window closes without a PART of its own.
    server.Send(":me!user@host PART #japan :later");
    EXPECT_TRUE(WaitUntil([&] { return Gone(japan); }));
    Sync();
    EXPECT_FALSE(HasPart(Wire()));
    // The connection frees the slot once the window's loop has ended, which the window's
    // messenger may tell a moment before.
    EXPECT_TRUE(WaitUntil([&] { return SlotsOf(*connection).size() == 1; }));
}

TEST_F(SessionTest, ClosingAChannelWindowPartsWithThePartMessage) {
    server.Send(":me!user@host JOIN :#japan");
    KOrvellWindow* japan = WaitForWindow("#japan");
    ASSERT_NE(japan, nullptr);
    ASSERT_TRUE(CloseFromDesktop(japan));
    EXPECT_TRUE(server.WaitForLine("PART #japan :bye", kDeadline));
    EXPECT_TRUE(WaitUntil([&] { return SlotsOf(*connection).size() == 1; }));
    EXPECT_FALSE(Gone(privateWindow));
}

TEST_F(SessionTest, ClosingThePrivateWindowQuitsWithoutPartingAndEndsTheProgram) {
    server.Send(":me!user@host JOIN :#japan");
    server.Send(":me!user@host JOIN :#test");
    KOrvellWindow* japan = WaitForWindow("#japan");
    KOrvellWindow* test = WaitForWindow("#test");
    ASSERT_TRUE(japan != nullptr && test != nullptr);
    Sync();
    Wire();
    int32 quitsBefore = TestApp()->QuitRequests();

    ASSERT_TRUE(CloseFromDesktop(privateWindow));
    EXPECT_TRUE(server.WaitForLineOrClose("QUIT :bye", kDeadline));
    EXPECT_TRUE(WaitUntil([&] { return Gone(japan) && Gone(test); }));
    EXPECT_TRUE(WaitUntil([&] { return TestApp()->Connections().empty(); }));
    EXPECT_TRUE(WaitUntil([&] { return TestApp()->QuitRequests() == quitsBefore + 1; }));
    std::vector<std::string> lines = Wire();
    EXPECT_EQ(lines, std::vector<std::string>{"QUIT :bye"});
}

TEST_F(SessionTest, CommandItemsSendLinesAboutTheTarget) {
    server.Send(":me!user@host JOIN :#japan");
    KOrvellWindow* japan = WaitForWindow("#japan");
    ASSERT_NE(japan, nullptr);
    struct Case {
        uint32 what;
        const char* line;
    };
    for (const Case& c : {Case{kMsgTopic, "TOPIC #japan"}, Case{kMsgList, "LIST #japan"},
                          Case{kMsgNames, "NAMES #japan"}, Case{kMsgAway, "AWAY :gone"}}) {
        BMessenger(japan).SendMessage(c.what);
        EXPECT_TRUE(server.WaitForLine(c.line, kDeadline)) << c.line;
    }
    // Once the server says the user is away, Away asks it to clear that.
    server.Send(":irc.test 306 me :You have been marked as being away");
    Sync();
    BMessenger(japan).SendMessage(kMsgAway);
    EXPECT_TRUE(server.WaitForLine("AWAY", kDeadline));
}

TEST_F(SessionTest, ChannelSelectWithOptionMinimizesTheOthers) {
    server.Send(":me!user@host JOIN :#japan");
    server.Send(":me!user@host JOIN :#test");
    KOrvellWindow* japan = WaitForWindow("#japan");
    KOrvellWindow* test = WaitForWindow("#test");
    ASSERT_TRUE(japan != nullptr && test != nullptr);

    // The logo key is the Option key; the desktop reports it held.
    SendToWidget(privateWindow,
                 [] { return new QKeyEvent(QEvent::KeyPress, Qt::Key_Meta, Qt::NoModifier); });
    ASSERT_TRUE(WaitUntil([] { return (modifiers() & B_OPTION_KEY) != 0; }));
    BMessage select(kMsgChannelSelect);
    select.AddInt32(kFieldIndex, 1);
    BMessenger(privateWindow).SendMessage(&select);
    EXPECT_TRUE(WaitUntil([&] { return privateWindow->IsMinimized() && test->IsMinimized(); }));
    EXPECT_TRUE(WaitUntil([&] { return japan->IsActive(); }));
    EXPECT_FALSE(japan->IsMinimized());
    SendToWidget(privateWindow,
                 [] { return new QKeyEvent(QEvent::KeyRelease, Qt::Key_Meta, Qt::MetaModifier); });
    ASSERT_TRUE(WaitUntil([] { return (modifiers() & B_OPTION_KEY) == 0; }));

    // Without Option only the chosen window comes forward; without "index" nothing happens.
    BMessage again(kMsgChannelSelect);
    again.AddInt32(kFieldIndex, 2);
    BMessenger(japan).SendMessage(&again);
    EXPECT_TRUE(WaitUntil([&] { return test->IsActive(); }));
    BMessenger(test).SendMessage(kMsgChannelSelect);
    ASSERT_TRUE(Settle(test));
    EXPECT_FALSE(japan->IsMinimized());
    EXPECT_FALSE(test->IsMinimized());
}

namespace {

// A short session with time stamps, as a person would see it.
class PictureTest : public SessionTest {
protected:
    PictureTest() { showTime = true; }
};

struct Panes {
    BRect output;
    BRect bar;
    BRect input;
    rgb_color panel;
    // A channel window's member list; not valid in the private window.
    BRect members = BRect(0, 0, -1, -1);
};

// The panes in window coordinates.
Panes PanesOf(KOrvellWindow* window) {
    Panes panes;
    Locked(window, [&] {
        BView* output = OutputOf(window);
        BView* bar = ChatViewOf(window)->FindView(KOrvellView::kScrollBarName);
        BView* input = InputOf(window);
        panes = {output->ConvertToWindow(output->Bounds()), bar->ConvertToWindow(bar->Bounds()),
                 input->ConvertToWindow(input->Bounds()), ChatViewOf(window)->ViewColor()};
        if (BView* members = ChatViewOf(window)->MemberPane())
            panes.members = members->ConvertToWindow(members->Bounds());
    });
    return panes;
}

rgb_color PixelAt(const QImage& image, float x, float y) {
    QRgb pixel = image.pixel(int(x), int(y));
    return make_color(uint8(qRed(pixel)), uint8(qGreen(pixel)), uint8(qBlue(pixel)));
}

// What a person checks at a glance: the output's background, coloured lines in it, the input
// line along the bottom edge with the panel's gap above it, and the scroll bar on the right.
void CheckPicture(const QImage& image, const Panes& panes, const std::vector<rgb_color>& inks,
                  const char* name) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(image.isNull());
    BRect output = panes.output;
    // The lines are at the top; the bottom of the pane is empty background.
    EXPECT_EQ(PixelAt(image, output.left + 4, output.bottom - 4), kBackgroundColor);
    EXPECT_EQ(PixelAt(image, output.right - 4, output.bottom - 4), kBackgroundColor);
    BRect lines(output.left, output.top, output.right, output.top + output.Height() / 2);
    for (rgb_color ink : inks)
        EXPECT_GT(CountNear(image, ink, lines, 90), 4)
            << "ink " << int(ink.red) << "," << int(ink.green) << "," << int(ink.blue);

    // The input line: the window's full width, on its bottom edge, in the text background.
    EXPECT_EQ(panes.input.bottom, image.height() - 1);
    EXPECT_EQ(panes.input.left, 0);
    EXPECT_EQ(panes.input.right, image.width() - 1);
    EXPECT_EQ(PixelAt(image, panes.input.right - 4, panes.input.top + 3), kBackgroundColor);
    // Between the panes, the panel's own colour.
    EXPECT_EQ(PixelAt(image, output.left + 4, output.bottom + 2), panes.panel);

    // The scroll bar: 14 columns right of the output, up to the member list or the window's
    // right edge, drawn in colours of its own.
    const float right = panes.members.IsValid() ? panes.members.left - 1 : image.width() - 1;
    EXPECT_EQ(panes.bar.left, output.right + 1);
    EXPECT_GE(panes.bar.right, right);
    if (panes.members.IsValid()) {
        // The member list: beside the output pane, up to the window's right edge, its names
        // in the text colour.
        EXPECT_EQ(panes.members.right, image.width() - 1);
        EXPECT_EQ(panes.members.bottom, output.bottom);
        EXPECT_GT(CountNear(image, kTextColor, panes.members, 90), 40);
    }
    int drawn = 0;
    int all = 0;
    for (int y = int(output.top) + 2; y < int(output.bottom) - 2; y++) {
        for (int x = int(panes.bar.left); x <= int(right); x++, all++) {
            if (PixelAt(image, float(x), float(y)) != kBackgroundColor)
                drawn++;
        }
    }
    EXPECT_GT(drawn, all / 2);
}

} // namespace

TEST_F(PictureTest, ThePrivateWindowAndAChannelWindowAfterAShortSession) {
    for (const char* line : {
             ":irc.test 375 me :- irc.test Message of the Day -",
             ":irc.test 372 me :- ようこそ、テストのサーバーへ",
             ":irc.test 376 me :End of /MOTD command.",
             ":tanaka!t@example.jp PRIVMSG me :こんにちは、元気ですか?",
             ":irc.test 433 me tanaka :Nickname is already in use",
             ":me!user@host JOIN :#japan",
             ":tanaka!t@example.jp JOIN :#japan",
             ":irc.test 353 me = #japan :@me tanaka +すずき",
             ":irc.test 366 me #japan :End of /NAMES list.",
             ":tanaka!t@example.jp PRIVMSG #japan :日本語で話しましょう",
             ":irc.test NOTICE #japan :サーバーからのお知らせ",
         })
        Send(line);
    Sync();
    KOrvellWindow* japan = WaitForWindow("#japan");
    ASSERT_NE(japan, nullptr);
    TypeText(japan, QString::fromUtf8("はい、そうしましょう"));
    TypeKey(japan, Qt::Key_Return, Qt::NoModifier, "\r");
    // Typed, sent, and echoed in the window.
    ASSERT_TRUE(Settle(japan));
    ASSERT_TRUE(server.WaitForLine(JisLine("PRIVMSG #japan :はい、そうしましょう"), kDeadline));
    Sync();
    ASSERT_TRUE(Settle(privateWindow));
    ASSERT_TRUE(Settle(japan));

    // Japanese both ways: from the server, and typed.
    EXPECT_NE(OutputText(privateWindow).find("こんにちは、元気ですか?"), std::string::npos);
    std::string channel = OutputText(japan);
    EXPECT_NE(channel.find("日本語で話しましょう"), std::string::npos) << channel;
    EXPECT_NE(channel.find("はい、そうしましょう"), std::string::npos) << channel;

    QImage privateFrame = CurrentFrame(privateWindow);
    QImage channelFrame = CurrentFrame(japan);
    const std::string folder = ORVELLAN_UI_PNG_DIR;
    EXPECT_TRUE(privateFrame.save(QString::fromStdString(folder + "/private-window.png")));
    EXPECT_TRUE(channelFrame.save(QString::fromStdString(folder + "/channel-window.png")));

    CheckPicture(privateFrame, PanesOf(privateWindow),
                 {kTimeColor, kSystemColor, kErrorColor, kTextColor}, "private window");
    CheckPicture(channelFrame, PanesOf(japan), {kTimeColor, kSystemColor, kTextColor},
                 "channel window");
}
