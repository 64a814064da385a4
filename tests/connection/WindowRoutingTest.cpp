// The window list and the delivery of display lines, with the connection locked by the test
// as the connection's own thread would hold it.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include <app/Messenger.h>

#include "ConnectionHarness.h"
#include "connection/MessageCodes.h"
#include "ui/WindowPlacement.h"
#include "protocol/KIRCUser.h"
#include "ui/KOrvellWindow.h"

namespace {

class WindowRoutingTest : public testing::Test {
protected:
    // A channel window registered with the connection, running.
    KOrvellWindow* AddChannelWindow(const std::string& channel) {
        auto* window = new KOrvellWindow(BRect(0, 0, 499, 299), channel.c_str());
        window->SetTarget(channel);
        harness.Locked([&](RecordingConnection& c) { c.AddWindow(window); });
        window->Show();
        return window;
    }

    void Remove(KOrvellWindow* window) {
        harness.Locked([&](RecordingConnection& c) { c.RemoveWindow(window); });
    }

    void Print(const std::string& target, const std::string& text) {
        harness.Locked([&](RecordingConnection& c) { c.Print("PRIVMSG", text, target, false); });
    }

    // The window each line went to, once `count` lines have been shown.
    std::vector<KOrvellWindow*> ShownIn(size_t count) {
        EXPECT_TRUE(harness.prints.WaitForCount(count, 2s));
        std::vector<KOrvellWindow*> windows;
        for (const PrintedLine& line : harness.prints.Lines())
            windows.push_back(line.window);
        return windows;
    }

    // What one window has shown, in order (between windows there is no order).
    std::vector<std::string> TextsIn(KOrvellWindow* window) {
        std::vector<std::string> texts;
        for (const PrintedLine& line : harness.prints.Lines()) {
            if (line.window == window)
                texts.push_back(line.text);
        }
        return texts;
    }

    std::vector<KOrvellWindow*> Slots() { return harness.connection->WindowSlots(); }

    ConnectionHarness harness;
};

} // namespace

TEST_F(WindowRoutingTest, FreedSlotsAreReusedAndTrailingOnesDropped) {
    KOrvellWindow* own = harness.privateWindow;
    KOrvellWindow* a = AddChannelWindow("#a");
    KOrvellWindow* b = AddChannelWindow("#b");
    EXPECT_EQ(Slots(), (std::vector<KOrvellWindow*>{own, a, b}));

    Remove(a);
    EXPECT_EQ(Slots(), (std::vector<KOrvellWindow*>{own, nullptr, b}));
    EXPECT_EQ(harness.connection->WindowTargets(), (std::vector<std::string>{"kei", "", "#b"}));
    EXPECT_EQ(harness.connection->WindowAt(1), nullptr);

    KOrvellWindow* c = AddChannelWindow("#c");
    EXPECT_EQ(Slots(), (std::vector<KOrvellWindow*>{own, c, b}));
    EXPECT_EQ(harness.connection->WindowAt(1), c);
    EXPECT_EQ(harness.connection->WindowAt(3), nullptr);
    EXPECT_EQ(harness.connection->WindowAt(-1), nullptr);

    Remove(b);
    EXPECT_EQ(Slots(), (std::vector<KOrvellWindow*>{own, c}));
    Remove(b);
    EXPECT_EQ(Slots(), (std::vector<KOrvellWindow*>{own, c}));
    // The windows stay the connection's until it quits them; #a and #b are the test's.
    for (KOrvellWindow* gone : {a, b}) {
        if (BMessenger(gone).LockTarget())
            gone->Quit();
    }
}

TEST_F(WindowRoutingTest, LinesGoToTheWindowWithExactlyThatTargetOrElseToThePrivateWindow) {
    KOrvellWindow* own = harness.privateWindow;
    KOrvellWindow* japan = AddChannelWindow("#japan");
    Print("#japan", "1\n");
    Print("#Japan", "2\n");
    Print("#other", "3\n");
    Print("Private", "4\n");
    Print("kei", "5\n");
    ShownIn(5);
    EXPECT_EQ(TextsIn(japan), (std::vector<std::string>{"1\n"}));
    EXPECT_EQ(TextsIn(own), (std::vector<std::string>{"2\n", "3\n", "4\n", "5\n"}));
    EXPECT_EQ(harness.prints.Lines()[0].code, "PRIVMSG");
}

TEST_F(WindowRoutingTest, AWindowThatHasQuitCountsAsAFreeSlotUntilItsCloseArrives) {
    KOrvellWindow* own = harness.privateWindow;
    KOrvellWindow* gone = AddChannelWindow("#gone");
    // The window quits before its 'wcls' is handled: its slot is still taken, but no reader
    // follows it any more.
    ASSERT_TRUE(BMessenger(gone).LockTarget());
    gone->Quit();
    EXPECT_EQ(Slots(), (std::vector<KOrvellWindow*>{own, nullptr}));
    EXPECT_EQ(harness.connection->WindowTargets(), (std::vector<std::string>{"kei", ""}));
    EXPECT_EQ(harness.connection->WindowAt(1), nullptr);
    EXPECT_FALSE(harness.connection->WindowMessenger(gone).IsValid());
    harness.Locked([&](RecordingConnection& c) {
        EXPECT_EQ(c.FindWindow("#gone", false), nullptr);
        c.MinimizeOthers(own);
    });
    Print("#gone", "late\n");
    EXPECT_EQ(ShownIn(1), (std::vector<KOrvellWindow*>{own}));
    // The slot stays taken until the close arrives, and a new window takes another one.
    KOrvellWindow* next = AddChannelWindow("#next");
    EXPECT_EQ(Slots(), (std::vector<KOrvellWindow*>{own, nullptr, next}));
    Remove(gone);
    EXPECT_EQ(Slots(), (std::vector<KOrvellWindow*>{own, nullptr, next}));
    EXPECT_EQ(harness.connection->WindowTargets(), (std::vector<std::string>{"kei", "", "#next"}));
}

TEST_F(WindowRoutingTest, AWindowAtTheAddressOfOneThatHasQuitIsNeverTakenForIt) {
    KOrvellWindow* own = harness.privateWindow;
    // Never shown, so that it is destroyed on this thread, whose allocator then hands the
    // address to the next window made here; a sanitizer that keeps freed memory aside never
    // does.
    auto* gone = new KOrvellWindow(BRect(0, 0, 499, 299), "#gone");
    gone->SetTarget("#gone");
    harness.Locked([&](RecordingConnection& c) { c.AddWindow(gone); });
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
    if (reused == nullptr)
        GTEST_SKIP() << "no window was made at a freed address";
    reused->SetTarget("#new");
    harness.Locked([&](RecordingConnection& c) { c.AddWindow(reused); });
    reused->Show();
    EXPECT_EQ(Slots(), (std::vector<KOrvellWindow*>{own, nullptr, reused}));

    // A line for the old window's target is not taken for the new one.
    Print("#gone", "old\n");
    Print("#new", "new\n");
    ASSERT_EQ(ShownIn(2).size(), 2u);
    EXPECT_EQ(TextsIn(own), std::vector<std::string>{"old\n"});
    EXPECT_EQ(TextsIn(reused), std::vector<std::string>{"new\n"});
    EXPECT_FALSE(harness.connection->IsPrivateWindow(reused));

    // The old window's close frees the old slot, not the new window's.
    Remove(gone);
    EXPECT_EQ(Slots(), (std::vector<KOrvellWindow*>{own, nullptr, reused}));
    Remove(reused);
    EXPECT_EQ(Slots(), (std::vector<KOrvellWindow*>{own}));
    ASSERT_TRUE(BMessenger(reused).LockTarget());
    reused->Quit();
}

TEST_F(WindowRoutingTest, NicknameChangesWhileThePrivateWindowReadsItsTarget) {
    // The window's List command reads the target on the window's thread while the
    // connection's thread renames it: a race for a thread sanitizer unless the window is
    // locked for the change.
    std::atomic<bool> renaming{true};
    std::thread menu([&] {
        BMessenger own(harness.privateWindow);
        while (renaming) {
            own.SendMessage(kMsgList);
            std::this_thread::sleep_for(100us);
        }
    });
    for (int i = 0; i < 200; i++)
        harness.Locked([&](RecordingConnection& c) { c.SetNickname("kei" + std::to_string(i)); });
    renaming = false;
    menu.join();
    harness.Locked([](RecordingConnection& c) { c.SetNickname("kei"); });
    EXPECT_EQ(harness.connection->WindowTargets().front(), "kei");
    ASSERT_TRUE(BMessenger(harness.privateWindow).LockTarget());
    EXPECT_EQ(harness.privateWindow->Target(), "kei");
    EXPECT_STREQ(harness.privateWindow->Title(), "Private (kei)");
    harness.privateWindow->Unlock();
}

TEST_F(WindowRoutingTest, FindWindowCreatesAChannelWindowOnlyOnce) {
    KOrvellWindow* made = nullptr;
    KOrvellWindow* again = nullptr;
    harness.Locked([&](RecordingConnection& c) {
        made = c.FindWindow("#new", true);
        again = c.FindWindow("#new", true);
    });
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(again, made);
    EXPECT_EQ(Slots().size(), 2u);
    EXPECT_EQ(made->Target(), "#new");
    EXPECT_EQ(made->connection, harness.connection);
    EXPECT_STREQ(made->Title(), "#new");
    Print("#new", "hello\n");
    EXPECT_EQ(ShownIn(1), (std::vector<KOrvellWindow*>{made}));
}

TEST_F(WindowRoutingTest, PrintToUserFollowsTheUserIntoEachChannel) {
    KOrvellWindow* own = harness.privateWindow;
    KOrvellWindow* a = AddChannelWindow("#a");
    KOrvellWindow* b = AddChannelWindow("#b");
    harness.Locked([](RecordingConnection& c) {
        KIRCUser* ann = c.FindUser("ann", true);
        ann->AddChannel("#b");
        ann->AddChannel("#a");
        KIRCUser* self = c.FindUser("kei", true);
        self->AddChannel("#a");
        c.PrintToUser("QUIT", "ann\n", "ann");
        c.PrintToUser("QUIT", "bob\n", "bob");
        c.PrintToUser("NICK", "kei\n", "kei");
    });
    // Each window shows its lines in order; between windows there is no order.
    ShownIn(5);
    EXPECT_EQ(TextsIn(a), (std::vector<std::string>{"ann\n", "kei\n"}));
    EXPECT_EQ(TextsIn(b), (std::vector<std::string>{"ann\n"}));
    EXPECT_EQ(TextsIn(own), (std::vector<std::string>{"bob\n", "kei\n"}));
    EXPECT_EQ(harness.connection->RemoveUser("ann")->nick, "ann");
    EXPECT_EQ(harness.connection->FindUser("ann", false), nullptr);
    EXPECT_EQ(harness.connection->RemoveUser("ann"), nullptr);
}

TEST_F(WindowRoutingTest, ANewNicknameRenamesAndRetargetsThePrivateWindow) {
    KOrvellWindow* own = harness.privateWindow;
    EXPECT_STREQ(own->Title(), "Private");
    harness.Locked([](RecordingConnection& c) { c.SetNickname("kei_"); });
    EXPECT_EQ(harness.connection->nickname, "kei_");
    EXPECT_STREQ(own->Title(), "Private (kei_)");
    EXPECT_EQ(own->Target(), "kei_");
    EXPECT_EQ(harness.connection->FindWindow("kei_", false), own);
    EXPECT_EQ(harness.connection->FindWindow("kei", false), nullptr);
}

TEST_F(WindowRoutingTest, ClosingThePrivateWindowEndsTheConnectionAfterAskingTheOthers) {
    KOrvellWindow* a = AddChannelWindow("#a");
    BMessenger connection(harness.connection);
    BMessenger channel(a);
    // The close box: the window asks itself, then quits.
    BMessenger(harness.privateWindow).SendMessage(B_QUIT_REQUESTED);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while ((connection.IsValid() || channel.IsValid()) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(connection.IsValid());
    EXPECT_FALSE(channel.IsValid());
}

TEST(WindowPlacement, WithoutADeskbarNewWindowsGoToTheDefaultOrigin) {
    EXPECT_FALSE(DeskbarFrame().IsValid());
    EXPECT_EQ(DefaultWindowOrigin(), kDefaultOrigin);
    EXPECT_EQ(FrontWindow(), nullptr);
}
