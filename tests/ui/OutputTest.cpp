// Display lines in the output pane: time stamp, colour by code, one line at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <app/LineSender.h>
#include <app/Messenger.h>
#include <interface/TextView.h>

#include "UiTestSupport.h"
#include "connection/MessageCodes.h"
#include "display/DisplayServer.h"
#include "tests/support/ChatPanes.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WaitUntil.h"
#include "ui/KOrvellWindow.h"

namespace {

rgb_color ColorAt(KOrvellWindow* window, int32 offset) {
    rgb_color color{};
    Locked(window, [&] { OutputOf(window)->GetFontAndColor(offset, nullptr, &color); });
    return color;
}

std::string Stamp(time_t when) {
    struct tm local;
    localtime_r(&when, &local);
    char stamp[16];
    snprintf(stamp, sizeof stamp, "%02d:%02d\t", local.tm_hour, local.tm_min);
    return stamp;
}

// Sends a display line and waits until the window is done with it: a paced text answers once
// its last line and the pause after it are over.
bool PrintAndWait(KOrvellWindow* window, const char* code, const char* text) {
    BMessage print(kMsgPrint);
    print.AddString(kFieldCode, code);
    print.AddString(kFieldText, text);
    BMessage reply;
    return BMessenger(window).SendMessage(&print, &reply, 10000000, 10000000) == B_OK;
}

class OutputTest : public ::testing::Test {
protected:
    void Open() { window = OpenChatWindow("#japan", "#japan"); }
    void SetUp() override { ResetPreferences(); }
    void TearDown() override {
        if (window != nullptr)
            Close(window);
    }

    KOrvellWindow* window = nullptr;
};

} // namespace

TEST_F(OutputTest, ColourFollowsTheCode) {
    Open();
    struct Case {
        const char* code; // null: no "code" field
        rgb_color color;
    };
    const Case cases[] = {
        {"433", kErrorColor},    {"501", kErrorColor},    {"ERROR", kErrorColor},
        {"error", kErrorColor},  {"ErRoR", kErrorColor},  {"PRIVMSG", kTextColor},
        {"privmsg", kTextColor}, {"PrivMsg", kTextColor}, {"NOTICE", kSystemColor},
        {"JOIN", kSystemColor},  {"001", kSystemColor},   {"372", kSystemColor},
        {"", kSystemColor},      {nullptr, kSystemColor},
    };
    std::string expected;
    for (const Case& c : cases) {
        std::string line = std::string(c.code != nullptr ? c.code : "(none)") + " line\n";
        int32 start = int32(expected.size());
        PostPrint(window, c.code, line.c_str());
        ASSERT_TRUE(Settle(window));
        expected += line;
        EXPECT_EQ(ColorAt(window, start), c.color) << line;
        EXPECT_EQ(ColorAt(window, int32(expected.size()) - 1), c.color) << line;
    }
    EXPECT_EQ(OutputText(window), expected);
}

TEST_F(OutputTest, TimeStampInItsOwnColourBeforeTheFirstLineOnly) {
    ChangeSettings([](KSettings& settings) { settings.showTime = true; });
    Open();
    time_t before = time(nullptr);
    ASSERT_TRUE(PrintAndWait(window, "PRIVMSG", "<you> hello\n<you> again\n"));
    ASSERT_TRUE(Settle(window));
    time_t after = time(nullptr);
    std::string text = OutputText(window);
    std::string body = "<you> hello\n<you> again\n";
    ASSERT_EQ(text.size(), 6 + body.size()) << text;
    EXPECT_TRUE(text.substr(0, 6) == Stamp(before) || text.substr(0, 6) == Stamp(after)) << text;
    EXPECT_EQ(text.substr(6), body);
    for (int32 i = 0; i < 6; i++)
        EXPECT_EQ(ColorAt(window, i), kTimeColor) << i;
    EXPECT_EQ(ColorAt(window, 6), kTextColor);
}

TEST_F(OutputTest, PartsWithoutNewlineAreNotShown) {
    struct Case {
        const char* name;
        const char* text; // null: no "text" field
        bool showTime;
        std::string shown; // after the time stamp, if any
    };
    const Case cases[] = {
        {"last part without newline", "first\nsecond", false, "first\n"},
        {"no newline at all", "nothing", false, ""},
        {"no newline, with time", "nothing", true, ""},
        {"empty", "", false, ""},
        {"empty, with time", "", true, ""},
        {"no text field", nullptr, false, ""},
    };
    for (const Case& c : cases) {
        ChangeSettings([&](KSettings& settings) { settings.showTime = c.showTime; });
        Open();
        bigtime_t start = system_time();
        PostPrint(window, "NOTICE", c.text);
        ASSERT_TRUE(Settle(window));
        std::string text = OutputText(window);
        if (c.showTime) {
            ASSERT_EQ(text.size(), 6u) << c.name;
            EXPECT_EQ(text[5], '\t') << c.name;
            text = text.substr(6);
        }
        EXPECT_EQ(text, c.shown) << c.name;
        // One line or none: no pause.
        EXPECT_LT(system_time() - start, 400000) << c.name;
        Close(window);
        window = nullptr;
    }
}

// The lines of a text appear half a second apart, and the next display line half a second after
// the last. Seen from outside, in the frames the window publishes, without its lock.
TEST_F(OutputTest, LinesOfOneTextArePaced) {
    Open();
    BRect area;
    float lineHeight = 0;
    Locked(window, [&] {
        BTextView* output = OutputOf(window);
        area = output->ConvertToWindow(output->Bounds());
        lineHeight = output->LineHeight(0);
    });
    ASSERT_GT(lineHeight, 0);
    auto linesShown = [&] {
        QImage frame = DisplayServer::Instance().PublishedFrame(window->DisplayId());
        int shown = 0;
        for (int line = 0; line < 4; line++) {
            BRect band(area.left, area.top + 1 + line * lineHeight, area.right,
                       area.top + (line + 1) * lineHeight);
            if (!frame.isNull() && CountNear(frame, kSystemColor, band, 120) > 0)
                shown = line + 1;
        }
        return shown;
    };
    ASSERT_EQ(linesShown(), 0);

    bigtime_t posted = system_time();
    PostPrint(window, "NOTICE", "one\ntwo\nthree\n");
    PostPrint(window, "NOTICE", "four\n");
    std::vector<bigtime_t> seen;
    for (int lines = 1; lines <= 4; lines++) {
        ASSERT_TRUE(WaitUntil([&] { return linesShown() >= lines; }, 3s)) << lines;
        seen.push_back(system_time());
    }
    ASSERT_TRUE(Settle(window));

    // Half a second each, measured with room for a loaded machine.
    auto near = [](bigtime_t span) { return span > 350000 && span < 900000; };
    EXPECT_LT(seen[0] - posted, 350000);
    EXPECT_PRED1(near, seen[1] - seen[0]);
    EXPECT_PRED1(near, seen[2] - seen[1]);
    EXPECT_PRED1(near, seen[3] - seen[2]);
    EXPECT_EQ(OutputText(window), "one\ntwo\nthree\nfour\n");
}

// The connection's lines come through the window's line ring: coloured by their code as posted
// ones are, and behind a paced text they wait their turn, in the order they were sent.
TEST_F(OutputTest, LinesThroughTheRingShowInTheirTurnBehindAPacedText) {
    Open();
    const BLineSender lines(window, &kPrintLineFields);
    ASSERT_EQ(lines.Send("433", "first\n", 0), B_OK);
    ASSERT_TRUE(Settle(window));
    PostPrint(window, "NOTICE", "one\ntwo\n");
    ASSERT_EQ(lines.Send("PRIVMSG", "three\n", 0), B_OK);
    ASSERT_EQ(lines.Send("ERROR", "four\n", 0), B_OK);
    ASSERT_TRUE(WaitUntil([&] { return OutputText(window).size() == 25; }, 5s));
    ASSERT_TRUE(Settle(window));
    EXPECT_EQ(OutputText(window), "first\none\ntwo\nthree\nfour\n");
    EXPECT_EQ(ColorAt(window, 0), kErrorColor);
    EXPECT_EQ(ColorAt(window, 6), kSystemColor);
    EXPECT_EQ(ColorAt(window, 14), kTextColor);
    EXPECT_EQ(ColorAt(window, 20), kErrorColor);
}

// Lines are drawn a frame at a time, with the pixels of all the lines since the last frame
// scrolled at once: whether they come in one burst or a few at a time, the frame shown at the
// end must be the one a full redraw gives.
TEST_F(OutputTest, FramesOfManyLinesShowWhatAFullRedrawShows) {
    Open();
    int line = 0;
    auto post = [&] {
        std::string text = "- " + std::to_string(line) + " 日本語の行です";
        if (line % 7 == 0)
            text += "、折り返すほど長い行にするために言葉を重ねていきます、" + text + text;
        PostPrint(window, line % 3 == 0 ? "PRIVMSG" : "372", (text + "\n").c_str());
        line++;
    };
    auto shownAsRedrawn = [&] {
        // The last frame may wait for its turn after the window went quiet.
        if (!Settle(window))
            return false;
        snooze(100000);
        if (!Settle(window))
            return false;
        QImage shown = DisplayServer::Instance().PublishedFrame(window->DisplayId());
        Locked(window, [&] {
            for (int32 i = 0; i < window->CountChildren(); i++)
                window->ChildAt(i)->Invalidate();
            window->UpdateIfNeeded();
        });
        return !shown.isNull() &&
               shown == DisplayServer::Instance().PublishedFrame(window->DisplayId());
    };
    for (int i = 0; i < 400; i++)
        post();
    EXPECT_TRUE(shownAsRedrawn()) << "after a burst";
    // One or two lines a frame: only they are drawn, the rest is scrolled.
    for (int round = 0; round < 16; round++) {
        for (int i = 0; i <= round % 2; i++)
            post();
        snooze(25000);
    }
    EXPECT_TRUE(shownAsRedrawn()) << "after lines a few at a time";
}

TEST_F(OutputTest, ReloadRecoloursTheLinesShownByTheirKind) {
    // Talk and the system's lines share a colour before the reload and differ after it: each
    // line must keep its own kind, not the kind its old colour stands for first.
    ChangeSettings([](KSettings& s) {
        s.showTime = true;
        s.textColor = kSystemColor;
    });
    Open();
    struct Line {
        const char* code;
        bool highlight;
        const char* text;
    };
    const Line lines[] = {
        {"PRIVMSG", false, "<ann> talk\n"},
        {"JOIN", false, "ann joins\n"},
        {"433", false, "nickname in use\n"},
        {"PRIVMSG", true, "<ann> kei: look\n"},
    };
    std::vector<int32> starts;
    int32 length = 0;
    for (const Line& line : lines) {
        BMessage print(kMsgPrint);
        print.AddString(kFieldCode, line.code);
        print.AddString(kFieldText, line.text);
        if (line.highlight)
            print.AddInt32(kFieldAttention, int32(KAttention::kHighlight));
        BMessenger(window).SendMessage(&print);
        ASSERT_TRUE(Settle(window));
        Locked(window, [&] { length = OutputOf(window)->TextLength(); });
        starts.push_back(length - int32(strlen(line.text)));
    }

    const rgb_color text = {10, 20, 30, 255};
    const rgb_color system = {40, 50, 60, 255};
    const rgb_color error = {70, 80, 90, 255};
    const rgb_color time = {100, 110, 120, 255};
    const rgb_color highlight = {130, 140, 150, 255};
    ChangeSettings([&](KSettings& s) {
        s.textColor = text;
        s.systemColor = system;
        s.errorColor = error;
        s.timeColor = time;
        s.highlightColor = highlight;
        s.font.SetSize(18);
    });
    BMessenger(window).SendMessage(KOrvellWindow::kMsgApplySettings);
    ASSERT_TRUE(Settle(window));

    const rgb_color expected[] = {text, system, error, highlight};
    for (size_t i = 0; i < std::size(lines); i++) {
        EXPECT_EQ(ColorAt(window, starts[i]), expected[i]) << lines[i].text;
        // Each line's time stamp, "hh:mm\t", just before it.
        EXPECT_EQ(ColorAt(window, starts[i] - 6), time) << lines[i].text;
    }
    BFont font;
    Locked(window, [&] { OutputOf(window)->GetFontAndColor(starts[0], &font); });
    EXPECT_EQ(font.Size(), 18);
}
