// The window list and the delivery of display lines, through the connection's own thread:
// server lines posted to it as its reader would post them (there is no link), windows closed
// as their close box closes them.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <app/Messenger.h>
#include <display/DisplayServer.h>
#include <interface/InterfaceDefs.h>

#include "connection/KWindowSlots.h"
#include "connection/MessageCodes.h"
#include "protocol/KIRCSession.h"
#include "tests/kit/ThreadLimit.h"
#include "tests/support/ConnectionHarness.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WaitUntil.h"
#include "ui/KOrvellWindow.h"
#include "ui/WindowPlacement.h"

namespace {

class WindowRoutingTest : public testing::Test {
protected:
    WindowRoutingTest() { harness.connection->dispatchResponses = true; }

    // A server line, handled by the connection once Sync returns.
    void Receive(const std::string& line) { harness.Receive(line); }

    // Returns once the connection has handled everything posted to it before.
    void Sync() {
        const std::string ping = "PING :sync-" + std::to_string(++syncs_) + "-";
        harness.Receive(ping);
        ASSERT_TRUE(harness.connection->WaitForResponsesHolding(ping, 1, 2s));
        // Recorded before it is handled: the lock is free again once it has been.
        harness.Locked([](RecordingConnection&) {});
    }

    // The channel window the user's JOIN opens, running, with the JOIN line shown; the lines
    // shown so far are then left out of ShownIn and TextsIn.
    KOrvellWindow* Join(const std::string& channel, const std::string& nick = "kei") {
        Receive(":" + nick + "!u@localhost JOIN :" + channel);
        KOrvellWindow* window = harness.WaitForWindow(channel);
        EXPECT_NE(window, nullptr) << channel;
        EXPECT_TRUE(harness.prints.WaitFor(
            [&](const PrintedLine& l) { return l.window == window && l.code == "JOIN"; }, 2s));
        Mark();
        return window;
    }

    // As the window's close arriving at the connection: its 'wcls'.
    void Remove(BWindow* window) {
        BMessage closed(kMsgWindowClosed);
        closed.AddPointer(kFieldWindow, window);
        harness.Post(&closed);
        Sync();
    }

    // A message from ann to `target`, shown as "<ann> text".
    void Print(const std::string& target, const std::string& text) {
        Receive(":ann!a@h PRIVMSG " + target + " :" + text);
    }

    void Mark() { mark_ = harness.prints.Lines().size(); }

    std::vector<PrintedLine> Since() {
        std::vector<PrintedLine> lines = harness.prints.Lines();
        lines.erase(lines.begin(), lines.begin() + long(std::min(mark_, lines.size())));
        return lines;
    }

    // The window each line went to, once `count` lines have been shown since the mark.
    std::vector<KOrvellWindow*> ShownIn(size_t count) {
        EXPECT_TRUE(harness.prints.WaitForCount(mark_ + count, 2s));
        std::vector<KOrvellWindow*> windows;
        for (const PrintedLine& line : Since())
            windows.push_back(line.window);
        return windows;
    }

    // What one window has shown since the mark, in order (between windows there is no order).
    std::vector<std::string> TextsIn(KOrvellWindow* window) {
        std::vector<std::string> texts;
        for (const PrintedLine& line : Since()) {
            if (line.window == window)
                texts.push_back(line.text);
        }
        return texts;
    }

    std::vector<BWindow*> Slots() { return harness.Slots(); }

    // Waits for the private window to take a new target and title.
    bool WaitForPrivateTitle(const std::string& title) {
        bool titled = false;
        bool gone = false;
        WaitUntil(
            [&] {
                gone = !Locked(harness.privateWindow,
                               [&] { titled = title == harness.privateWindow->Title(); });
                return titled || gone;
            },
            2s);
        return titled;
    }

    ConnectionHarness harness;
    size_t mark_ = 0;
    int syncs_ = 0;
};

// Quits a window the test has taken from the connection's list, if it is still there.
void QuitIfThere(BWindow* window) {
    if (BMessenger(window).LockTarget())
        window->Quit();
}

bool HasUser(const KUserList& users, const std::string& nick) {
    for (size_t i = 0; i < users.Count(); i++) {
        if (users.At(i)->nick == nick)
            return true;
    }
    return false;
}

} // namespace

TEST_F(WindowRoutingTest, FreedSlotsAreReusedAndTrailingOnesDropped) {
    KOrvellWindow* own = harness.privateWindow;
    KOrvellWindow* a = Join("#a");
    KOrvellWindow* b = Join("#b");
    EXPECT_EQ(Slots(), (std::vector<BWindow*>{own, a, b}));

    Remove(a);
    EXPECT_EQ(Slots(), (std::vector<BWindow*>{own, nullptr, b}));
    EXPECT_EQ(harness.Targets(), (std::vector<std::string>{"kei", "", "#b"}));
    EXPECT_EQ(harness.connection->SharedWindows()->At(1), nullptr);

    KOrvellWindow* c = Join("#c");
    EXPECT_EQ(Slots(), (std::vector<BWindow*>{own, c, b}));
    const auto windows = harness.connection->SharedWindows();
    EXPECT_EQ(windows->At(1), c);
    EXPECT_EQ(windows->At(3), nullptr);
    EXPECT_EQ(windows->At(-1), nullptr);

    Remove(b);
    EXPECT_EQ(Slots(), (std::vector<BWindow*>{own, c}));
    Remove(b);
    EXPECT_EQ(Slots(), (std::vector<BWindow*>{own, c}));
    // The windows stay the connection's until it quits them; #a and #b are the test's.
    for (KOrvellWindow* gone : {a, b})
        QuitIfThere(gone);
}

// A channel is found by the server's case rules (rfc1459 until it names others).
TEST_F(WindowRoutingTest, LinesGoToTheWindowWithExactlyThatTargetOrElseToThePrivateWindow) {
    KOrvellWindow* own = harness.privateWindow;
    KOrvellWindow* japan = Join("#japan");
    Print("#japan", "1");
    Print("#Japan", "2");
    Print("#other", "3");
    Print("Private", "4");
    Print("kei", "5");
    ShownIn(5);
    EXPECT_EQ(TextsIn(japan), (std::vector<std::string>{"<ann> 1\n", "<ann> 2\n"}));
    EXPECT_EQ(TextsIn(own), (std::vector<std::string>{"<ann> 3\n", "<ann> 4\n", "<ann> 5\n"}));
    EXPECT_EQ(Since()[0].code, "PRIVMSG");
}

TEST_F(WindowRoutingTest, AWindowThatHasQuitCountsAsAFreeSlotUntilItsCloseArrives) {
    KOrvellWindow* own = harness.privateWindow;
    KOrvellWindow* gone = Join("#gone");
    // The window quits before its 'wcls' is handled: its slot is still taken, but no reader
    // follows it any more.
    ASSERT_TRUE(BMessenger(gone).LockTarget());
    gone->Quit();
    EXPECT_EQ(Slots(), (std::vector<BWindow*>{own, nullptr}));
    EXPECT_EQ(harness.Targets(), (std::vector<std::string>{"kei", ""}));
    EXPECT_EQ(harness.connection->SharedWindows()->At(1), nullptr);
    EXPECT_FALSE(harness.connection->SharedWindows()->HandleOf(gone).IsValid());
    EXPECT_EQ(harness.WindowOf("#gone"), nullptr);
    // Minimizing the others, as Option with the Channel menu does, passes over it.
    DisplayServer::Instance().NoteModifiers(B_OPTION_KEY);
    BMessage select(kMsgChannelSelect);
    select.AddInt32(kFieldIndex, 0);
    BMessenger(own).SendMessage(&select);
    // The window handles the selection before the line the connection sends it after it.
    Print("#gone", "late");
    EXPECT_EQ(ShownIn(1), (std::vector<KOrvellWindow*>{own}));
    DisplayServer::Instance().NoteModifiers(0);
    // The slot stays taken until the close arrives, and a new window takes another one.
    KOrvellWindow* next = Join("#next");
    EXPECT_EQ(Slots(), (std::vector<BWindow*>{own, nullptr, next}));
    Remove(gone);
    EXPECT_EQ(Slots(), (std::vector<BWindow*>{own, nullptr, next}));
    EXPECT_EQ(harness.Targets(), (std::vector<std::string>{"kei", "", "#next"}));
}

// The list on its own: windows of the connection come from its own thread, and this needs one
// made and destroyed on the test's.
TEST(WindowSlots, AWindowAtTheAddressOfOneThatHasQuitIsNeverTakenForIt) {
    ResetTestSettings();
    auto* own = new KOrvellWindow(BRect(0, 0, 499, 299), "Private");
    own->SetTarget("kei");
    own->Show();
    KWindowSlots list;
    list.Add(own, "kei");
    list.MarkPrivate(own);
    // Never shown, so that it is destroyed on this thread, whose allocator then hands the
    // address to the next window made here; a sanitizer that keeps freed memory aside never
    // does.
    auto* gone = new KOrvellWindow(BRect(0, 0, 499, 299), "#gone");
    gone->SetTarget("#gone");
    list.Add(gone, "#gone");
    gone->Quit();
    KOrvellWindow* reused = nullptr;
    std::vector<KOrvellWindow*> others;
    for (int i = 0; i < 20 && reused == nullptr; i++) {
        auto* window = new KOrvellWindow(BRect(0, 0, 499, 299), "#new");
        (window == gone ? reused : others.emplace_back()) = window;
    }
    // Never shown: each is still locked by this thread, and goes at once.
    for (KOrvellWindow* other : others)
        other->Quit();
    if (reused == nullptr) {
        QuitIfThere(own);
        GTEST_SKIP() << "no window was made at a freed address";
    }
    reused->SetTarget("#new");
    list.Add(reused, "#new");
    reused->Show();
    EXPECT_EQ(list.Windows(), (std::vector<BWindow*>{own, nullptr, reused}));

    // The old window's target does not find the new one; what finds it is its own.
    BWindow* found = nullptr;
    EXPECT_FALSE(list.Find("#gone", &found).IsValid());
    EXPECT_EQ(found, nullptr);
    EXPECT_TRUE(list.Find("#new", &found).IsValid());
    EXPECT_EQ(found, reused);
    EXPECT_FALSE(list.Copy()[2].isPrivate);

    // The old window's close frees the old slot, not the new window's.
    EXPECT_EQ(list.Remove(gone).target, "#gone");
    EXPECT_EQ(list.Windows(), (std::vector<BWindow*>{own, nullptr, reused}));
    EXPECT_EQ(list.Remove(reused).target, "#new");
    EXPECT_EQ(list.Windows(), (std::vector<BWindow*>{own}));
    QuitIfThere(reused);
    QuitIfThere(own);
}

TEST_F(WindowRoutingTest, NicknameChangesWhileThePrivateWindowReadsItsTarget) {
    // The window's List command reads the target on the window's thread while the
    // connection's thread renames it: a race for a thread sanitizer unless the window makes
    // the change itself.
    std::atomic<bool> renaming{true};
    std::thread menu([&] {
        BMessenger own(harness.privateWindow);
        while (renaming) {
            own.SendMessage(kMsgList);
            std::this_thread::sleep_for(100us);
        }
    });
    // The welcome confirms the nickname it names.
    for (int i = 0; i < 200; i++)
        Receive(":irc.test 001 kei" + std::to_string(i) + " :Welcome");
    Sync();
    renaming = false;
    menu.join();
    Receive(":irc.test 001 kei :Welcome");
    Sync();
    EXPECT_EQ(harness.Targets().front(), "kei");
    ASSERT_TRUE(WaitForPrivateTitle("Private (kei)"));
    ASSERT_TRUE(BMessenger(harness.privateWindow).LockTarget());
    EXPECT_EQ(harness.privateWindow->Target(), "kei");
    harness.privateWindow->Unlock();
}

TEST_F(WindowRoutingTest, AJoinOpensAChannelWindowOnlyOnce) {
    KOrvellWindow* made = Join("#new");
    Receive(":ann!a@h JOIN :#new");
    Sync();
    EXPECT_EQ(Slots().size(), 2u);
    EXPECT_EQ(harness.WindowOf("#new"), made);
    ASSERT_TRUE(BMessenger(made).LockTarget());
    EXPECT_EQ(made->Target(), "#new");
    EXPECT_TRUE(made->Connection().connection == BMessenger(harness.connection));
    EXPECT_STREQ(made->Title(), "#new");
    made->Unlock();
    ASSERT_TRUE(harness.prints.WaitForCount(mark_ + 1, 2s)); // ann's JOIN
    Mark();
    Print("#new", "hello");
    EXPECT_EQ(ShownIn(1), (std::vector<KOrvellWindow*>{made}));
}

TEST_F(WindowRoutingTest, PrintToUserFollowsTheUserIntoEachChannel) {
    KOrvellWindow* own = harness.privateWindow;
    KOrvellWindow* a = Join("#a");
    KOrvellWindow* b = Join("#b");
    Receive(":ann!a@h JOIN :#b");
    Receive(":ann!a@h JOIN :#a");
    ASSERT_TRUE(harness.prints.WaitForCount(mark_ + 2, 2s));
    Mark();
    Receive(":ann!a@h QUIT :ann");
    Receive(":bob!b@h QUIT :bob");
    Receive(":kei!u@localhost NICK :kei_");
    // Each window shows its lines in order; between windows there is no order.
    ShownIn(6);
    const std::string quit = "ann has left IRC (ann)\n";
    const std::string nick = "kei is now known as kei_\n";
    EXPECT_EQ(TextsIn(a), (std::vector<std::string>{quit, nick}));
    EXPECT_EQ(TextsIn(b), (std::vector<std::string>{quit, nick}));
    EXPECT_EQ(TextsIn(own), (std::vector<std::string>{"bob has left IRC (bob)\n", nick}));
    // The QUIT took ann's record with it.
    harness.Locked([](RecordingConnection& c) {
        EXPECT_FALSE(HasUser(c.Session().Users(), "ann"));
        EXPECT_TRUE(HasUser(c.Session().Users(), "kei_"));
    });
}

TEST_F(WindowRoutingTest, ANewNicknameRenamesAndRetargetsThePrivateWindow) {
    KOrvellWindow* own = harness.privateWindow;
    EXPECT_STREQ(own->Title(), "Private");
    Receive(":kei!u@localhost NICK :kei_");
    Sync();
    harness.Locked([](RecordingConnection& c) { EXPECT_EQ(c.Session().Nickname(), "kei_"); });
    ASSERT_TRUE(WaitForPrivateTitle("Private (kei_)"));
    ASSERT_TRUE(BMessenger(own).LockTarget());
    EXPECT_EQ(own->Target(), "kei_");
    own->Unlock();
    EXPECT_EQ(harness.WindowOf("kei_"), own);
    EXPECT_EQ(harness.WindowOf("kei"), nullptr);
}

TEST_F(WindowRoutingTest, ClosingThePrivateWindowEndsTheConnectionAfterAskingTheOthers) {
    KOrvellWindow* a = Join("#a");
    BMessenger connection(harness.connection);
    BMessenger channel(a);
    // The close box: the window asks itself, then quits.
    BMessenger(harness.privateWindow).SendMessage(B_QUIT_REQUESTED);
    WaitUntil([&] { return !connection.IsValid() && !channel.IsValid(); });
    EXPECT_FALSE(connection.IsValid());
    EXPECT_FALSE(channel.IsValid());
}

TEST(WindowPlacement, WithoutADeskbarNewWindowsGoToTheDefaultOrigin) {
    EXPECT_FALSE(DeskbarFrame().IsValid());
    EXPECT_EQ(DefaultWindowOrigin(), kDefaultOrigin);
    EXPECT_EQ(FrontWindow(), nullptr);
}

// A channel window whose thread cannot start is not listed, and the private window says why.
TEST_F(WindowRoutingTest, AChannelWindowThatCannotStartIsExplainedInThePrivateWindow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(20);
            KOrvellWindow* own = harness.privateWindow;
            EXPECT_IN_CHILD(ForbidNewThreads());
            Receive(":kei!u@localhost JOIN :#nothread");
            EXPECT_IN_CHILD(harness.prints.WaitFor(
                [&](const PrintedLine& l) {
                    return l.window == own && l.code == "ERROR" &&
                           l.text.find("#nothread could not start") != std::string::npos;
                },
                5s));
            EXPECT_IN_CHILD(harness.WindowOf("#nothread") == nullptr);
            EXPECT_IN_CHILD(Slots().size() == 1u);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
