// The member list of a channel window, Tab completion and the input history: the models
// alone, then a channel window fed server lines through its connection and driven by keys.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <QMouseEvent>

#include <interface/InlineTextView.h>
#include <interface/ListView.h>
#include <interface/ScrollBar.h>

#include "UiTestSupport.h"
#include "connection/MessageCodes.h"
#include "tests/support/ChatPanes.h"
#include "tests/support/Desktop.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/WaitUntil.h"
#include "ui/KFindField.h"
#include "ui/KInputHistory.h"
#include "ui/KMemberList.h"
#include "ui/KMemberPane.h"
#include "ui/KOrvellView.h"
#include "ui/KOrvellWindow.h"
#include "ui/KTabCompletion.h"

namespace {

using Names = std::vector<std::string>;
using namespace std::chrono_literals;

// Builds a list entry. The defaults make a plain member: no sign before the name and rank 2. The
// tests pair "@" with rank 0 and "+" with rank 1, and a lower rank sorts higher up.
KMember Member(std::string nick, std::string status = "", uint8_t rank = 2) {
    return {std::move(nick), std::move(status), rank};
}

} // namespace

TEST(MemberListModel, RowsStaySortedThroughEveryChange) {
    KMemberList list;
    list.Replace({Member("zed"), Member("ann", "@", 0), Member("たろう"), Member("Bob", "+", 1),
                  Member("abe")});
    // Rank decides first, so @ann and +Bob stand above abe; within a rank the name decides, with
    // the Japanese name after the Latin ones. The sign is part of the row's text.
    EXPECT_EQ(list.Rows(), (Names{"@ann", "+Bob", "abe", "zed", "たろう"}));
    int32_t removed = -1;
    // Each change answers the rows it touched, as the list view applies them.
    EXPECT_EQ(list.Add(Member("abe", "@+", 0), &removed), 0);
    // Adding a listed name replaces its entry. abe stood in row 2, below @ann and +Bob, and as an
    // operator moves to row 0. The row is taken out first and the new one put in after that.
    EXPECT_EQ(removed, 2);
    // The rows are now @abe, @ann, +Bob, zed, たろう, so zed is row 3.
    EXPECT_EQ(list.Remove("zed"), 3);
    // A name that is not listed answers -1, and no row may be touched.
    EXPECT_EQ(list.Remove("nobody"), -1);
    int32_t removedTo = -1;
    // A rename onto a name that is listed already leaves one row.
    list.Add(Member("はなこ"), &removed);
    // Before this the rows are @abe, @ann, +Bob, たろう, はなこ. Row 3 goes, then the old はなこ, which has
    // moved up to 3, and the renamed entry goes in at 3. Each number counts in the rows left by
    // the step before, so a list view has to apply them in this order.
    EXPECT_EQ(list.Rename("たろう", "はなこ", &removed, &removedTo), 3);
    EXPECT_EQ(removed, 3);
    EXPECT_EQ(removedTo, 3); // the old はなこ, one row up once たろう had gone
    EXPECT_EQ(list.Rows(), (Names{"@abe", "@ann", "+Bob", "はなこ"}));
    EXPECT_EQ(list.Rename("nobody", "x", &removed, &removedTo), -1);
}

TEST(MemberListModel, CompletionsPutWhoSpokeLastFirst) {
    KMemberList list;
    list.Replace({Member("anna"), Member("Andy", "@", 0), Member("ann"), Member("bob"),
                  Member("あきら"), Member("あい")});
    // Nobody has spoken yet, so this is the order that the calls to Spoke below have to change.
    EXPECT_EQ(list.Completions("an"), (Names{"Andy", "ann", "anna"}));
    list.Spoke("anna");
    list.Spoke("bob");
    list.Spoke("ann");
    // Not a member: the call must leave the list and its order as they are.
    list.Spoke("stranger");
    // The capitals match small letters too. ann spoke after anna, so it leads; Andy has said
    // nothing and comes last.
    EXPECT_EQ(list.Completions("AN"), (Names{"ann", "anna", "Andy"}));
    EXPECT_EQ(list.Completions("あ"), (Names{"あい", "あきら"}));
    // Who spoke keeps it under a new name.
    int32_t removed = -1;
    int32_t removedTo = -1;
    // annie must keep the second place that anna had earned by speaking. Entered as a silent
    // newcomer, it would come after Andy, as anna did at the start.
    list.Rename("anna", "annie", &removed, &removedTo);
    EXPECT_EQ(list.Completions("an"), (Names{"ann", "annie", "Andy"}));
    EXPECT_EQ(list.Completions("x"), Names{});
}

TEST(TabCompletion, CompletesNicknamesAndChannelsAndCycles) {
    // The order counts: candidates are offered as the source returns them, so "han" gives hanako
    // first and hana second.
    const Names nicks = {"はなこ", "hanako", "hana"};
    const Names channels = {"#日本", "#nihongo"};
    // Takes the place of a window's member list and channels. The flag says whether the word
    // before the caret is a channel's, and the matching is done here, not in KTabCompletion.
    auto source = [&](std::string_view prefix, bool channel) {
        Names found;
        for (const std::string& name : channel ? channels : nicks) {
            if (name.starts_with(prefix))
                found.push_back(name);
        }
        return found;
    };
    struct Case {
        const char* description;
        std::string text;
        // A byte offset, not a count of characters: は is 3 bytes, so the caret after it is 3, and
        // "はなこ: " ends at 9 + 2 = 11.
        size_t caret;
        // nullopt means the line is to be left alone.
        std::optional<KTabCompletion::Edit> expected;
    };
    // A nickname at the start of the line gets a colon and a space, one further on just a space,
    // and a channel no colon. In "hi han there" the space is already there, so none is added and
    // the caret stops at 3 + 6 = 9, right after the name.
    const Case cases[] = {
        {"at the start of the line with a colon", "は", 3, {{"はなこ: ", 11}}},
        {"after other words with a space", "hi han", 6, {{"hi hanako ", 10}}},
        {"in the middle keeps the rest", "hi han there", 6, {{"hi hanako there", 9}}},
        {"a channel after #, no colon", "#日", 4, {{"#日本 ", 8}}},
        {"a channel inside a line", "see #ni", 7, {{"see #nihongo ", 13}}},
        {"nothing before the caret", "hello ", 6, std::nullopt},
        {"no candidate", "zz", 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // A new object for each case, so that no cycle begun by one carries on in the next.
        KTabCompletion completion;
        EXPECT_EQ(completion.Complete(c.text, c.caret, source), c.expected);
    }

    // One object through the whole cycle, because it has to remember the word first typed and the
    // candidate it offered last.
    KTabCompletion completion;
    auto first = completion.Complete("han", 3, source);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "hanako: ");
    // The text and caret go back exactly as the last call returned them, which marks the call as
    // another Tab. The next candidate for "han" replaces the first one, instead of "hanako: "
    // being completed afresh.
    auto second = completion.Complete(first->text, first->caret, source);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text, "hana: ");
    // There are two candidates, so the third Tab comes round to the first.
    EXPECT_EQ(completion.Complete(second->text, second->caret, source)->text, "hanako: ");
    // A line changed since starts afresh from its own word.
    EXPECT_EQ(completion.Complete("hanako: は", 11, source)->text, "hanako: はなこ ");
}

TEST(InputHistory, UpAndDownWalkTheLinesSentAndKeepTheUnsentOne) {
    KInputHistory history;
    EXPECT_EQ(history.Older("typing"), std::nullopt);
    // Of these five, three are kept: the second "two" repeats the line before it, and the empty
    // line is not stored.
    for (const char* line : {"one", "two", "two", "", "three"})
        history.Add(line);
    // The first step back also puts away the text being typed, which Newer hands out again once it
    // has passed the newest line. The later calls pass the line then on show.
    EXPECT_EQ(history.Older("half typed"), "three");
    EXPECT_EQ(history.Older("three"), "two");
    EXPECT_EQ(history.Older("two"), "one");
    // At the oldest line the position stays where it is, so the Newer that follows answers "two"
    // and not "one".
    EXPECT_EQ(history.Older("one"), std::nullopt);
    EXPECT_EQ(history.Newer(), "two");
    EXPECT_EQ(history.Newer(), "three");
    EXPECT_EQ(history.Newer(), "half typed");
    EXPECT_EQ(history.Newer(), std::nullopt);
    // The oldest lines go past the limit.
    for (size_t i = 0; i < KInputHistory::kLines + 10; ++i)
        history.Add("line " + std::to_string(i));
    std::optional<std::string> oldest;
    // Steps back until there is nothing older, so the last answer held is the oldest line kept.
    while (std::optional<std::string> line = history.Older(""))
        oldest = line;
    EXPECT_EQ(oldest, "line 10");
}

namespace {

// Each test gets a connection that is already running, with one private window; channel windows
// come from Join. The tests leave them open for TearDown, which takes the connection off the
// application before ending it.
class MemberPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPreferences();
        connection = new OfflineConnection;
        privateWindow = connection->OpenPrivateWindow("Private", "me");
        connection->Run();
    }
    void TearDown() override {
        TestApp()->RemoveConnection(connection);
        connection->End();
    }

    // Hands each line to the connection as a response message, in order, as if a server had sent
    // it. RoundTrip waits for the connection to get through them, but not for the windows, which
    // have threads of their own; hence WaitForRows.
    void Receive(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            BMessage response(kMsgResponse);
            response.AddString(kFieldText, line);
            BMessenger(connection).SendMessage(&response);
        }
        RoundTrip(connection);
    }
    // Copies the names out under the window's lock. A window without a member pane gives an empty
    // list, the same as a pane with no names.
    Names Rows(KOrvellWindow* window) {
        Names rows;
        Locked(window, [&] {
            KMemberPane* pane = ChatViewOf(window)->MemberPane();
            if (pane == nullptr)
                return;
            for (int32 i = 0; i < pane->List()->CountItems(); ++i)
                rows.push_back(pane->List()->ItemAt(i));
        });
        return rows;
    }
    // Polls, because the changes reach the window one after another. The whole list is compared,
    // in order, so a state halfway through does not count unless it equals the expected one.
    bool WaitForRows(KOrvellWindow* window, const Names& rows) {
        return WaitUntil([&] { return Rows(window) == rows; }, 5s);
    }

    OfflineConnection* connection = nullptr;
    KOrvellWindow* privateWindow = nullptr;
};

} // namespace

TEST_F(MemberPaneTest, TheListFollowsTheChannelAndTheKeysUseIt) {
    KOrvellWindow* window = connection->Join("#日本");
    ASSERT_NE(window, nullptr);
    // The two 353 lines list はなこ, hanako, me and taro. ken joins and is kicked, taro becomes たろう
    // and then an operator, and hanako leaves. That leaves two operators, た before は, and me below
    // them.
    Receive({":srv 353 me = #日本 :me @はなこ +hanako", ":srv 353 me = #日本 :taro",
             ":srv 366 me #日本 :End of NAMES list", ":ken!k@h JOIN :#日本",
             ":taro!t@h NICK :たろう", ":はなこ!h@h KICK #日本 ken :bye",
             ":はなこ!h@h MODE #日本 +o たろう", ":hanako!h@h PART #日本"});
    EXPECT_TRUE(WaitForRows(window, {"@たろう", "@はなこ", "me"}))
        << ::testing::PrintToString(Rows(window));
    // The private window has none.
    Locked(privateWindow, [&] { EXPECT_EQ(ChatViewOf(privateWindow)->MemberPane(), nullptr); });

    // Tab completes a Japanese nickname, who spoke last first, and cycles.
    Receive({":はなこ!h@h PRIVMSG #日本 :こんにちは"});
    TypeText(window, "は");
    TypeKey(window, Qt::Key_Tab, Qt::NoModifier, "\t");
    ASSERT_TRUE(Settle(window));
    EXPECT_EQ(InputText(window), "はなこ: ");
    // Typed on after the completed name, so the next Tab works in the middle of a line and on a
    // channel, where no colon is added.
    TypeText(window, "hi #日");
    TypeKey(window, Qt::Key_Tab, Qt::NoModifier, "\t");
    ASSERT_TRUE(Settle(window));
    EXPECT_EQ(InputText(window), "はなこ: hi #日本 ");

    // Enter sends it; Up brings it back, Down the line being typed.
    TypeKey(window, Qt::Key_Return, Qt::NoModifier, "\r");
    TypeText(window, "second");
    TypeKey(window, Qt::Key_Return, Qt::NoModifier, "\r");
    TypeText(window, "unsent");
    // The first Up puts "unsent" away and shows "second", the second one shows the line sent
    // before it. The two Downs then go back the same way.
    TypeKey(window, Qt::Key_Up, Qt::NoModifier, "");
    TypeKey(window, Qt::Key_Up, Qt::NoModifier, "");
    ASSERT_TRUE(Settle(window));
    EXPECT_EQ(InputText(window), "はなこ: hi #日本 ");
    TypeKey(window, Qt::Key_Down, Qt::NoModifier, "");
    TypeKey(window, Qt::Key_Down, Qt::NoModifier, "");
    ASSERT_TRUE(Settle(window));
    EXPECT_EQ(InputText(window), "unsent");

    // The menu item hides the list and gives its room to the output pane, and brings it back.
    float shown = 0;
    // Measured while the list is showing. Once it has been hidden and brought back, the pane must
    // have exactly this width again.
    Locked(window, [&] { shown = OutputOf(window)->Frame().Width(); });
    window->PostMessage(kMsgToggleMembers);
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] {
        EXPECT_FALSE(ChatViewOf(window)->MemberPaneShown());
        // A loose lower bound: the gain has to be plainly the list's room, without tying the test
        // to its exact width.
        EXPECT_GT(OutputOf(window)->Frame().Width(), shown + 100);
    });
    window->PostMessage(kMsgToggleMembers);
    ASSERT_TRUE(Settle(window));
    Locked(window, [&] {
        EXPECT_TRUE(ChatViewOf(window)->MemberPaneShown());
        EXPECT_EQ(OutputOf(window)->Frame().Width(), shown);
    });
}

TEST_F(MemberPaneTest, TheDividerDragsTheListsWidthWithinBounds) {
    KOrvellWindow* window = connection->Join("#drag");
    ASSERT_NE(window, nullptr);
    Receive({":srv 353 me = #drag :me ann", ":srv 366 me #drag :End of NAMES list"});
    ASSERT_TRUE(WaitForRows(window, {"ann", "me"}));
    // Gives the list's width and the output pane's together, read under one lock so that they
    // belong to the same layout. The + 1 turns the list's inclusive width into the count that
    // kMemberPaneWidth uses.
    auto widths = [&] {
        std::pair<float, float> found;
        Locked(window, [&] {
            found = {ChatViewOf(window)->MemberPane()->Bounds().Width() + 1,
                     OutputOf(window)->Frame().Width()};
        });
        return found;
    };
    auto drag = [&](float dx) {
        BPoint from;
        Locked(window, [&] {
            KMemberPane* pane = ChatViewOf(window)->MemberPane();
            // The divider lies at the pane's left edge, so the drag takes hold 2 units in and
            // halfway down. The point is worked out anew for each drag, because the last one moved
            // the edge. A negative dx goes left and widens the list.
            from = pane->ConvertToWindow(BPoint(2, pane->Bounds().Height() / 2));
        });
        auto mouse = [&](QEvent::Type type, float x, Qt::MouseButtons held) {
            // The event is built inside the callback, so the position and type are captured by
            // value.
            SendToWidget(window, [=] {
                QPointF p(x, from.y);
                return new QMouseEvent(type, p, p, Qt::LeftButton, held, Qt::NoModifier);
            });
        };
        // The button is reported as held through the press and both moves, and as no longer held
        // on release, as Qt does for a real mouse.
        mouse(QEvent::MouseButtonPress, from.x, Qt::LeftButton);
        // The stop halfway shows whether the moves are added up wrongly: with dx = -60 they lie 30
        // and 60 from the start, and the list must grow by 60, not 90.
        mouse(QEvent::MouseMove, from.x + dx / 2, Qt::LeftButton);
        mouse(QEvent::MouseMove, from.x + dx, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, from.x + dx, Qt::NoButton);
        ASSERT_TRUE(Settle(window));
    };
    const auto [pane, output] = widths();
    EXPECT_EQ(pane, KOrvellView::kMemberPaneWidth);
    drag(-60);
    // What the list gains the output pane loses, 60 each.
    EXPECT_EQ(widths(), std::make_pair(pane + 60, output - 60));
    // Never narrower than the least, never wider than half the window.
    drag(500);
    EXPECT_EQ(widths().first, KOrvellView::kMinMemberPaneWidth);
    drag(-2000);
    float half = 0;
    Locked(window, [&] { half = ChatViewOf(window)->Bounds().Width() / 2; });
    // One unit of slack, since half the view's width need not be whole and the list's width was
    // counted with + 1.
    EXPECT_NEAR(widths().first, half, 1);

    // The find field takes its room from the list as from the output pane.
    Locked(window, [&] {
        KOrvellView* chat = ChatViewOf(window);
        chat->ShowFind(true);
        const BRect pane = chat->MemberPane()->Frame();
        // The list and the output pane must end at the same height, both with the find field open
        // and after it has closed. No Settle is needed, as ShowFind is called directly under the
        // lock.
        EXPECT_EQ(pane.bottom, OutputOf(window)->Frame().bottom);
        EXPECT_LT(pane.bottom, chat->FindView(KFindField::kName)->Frame().top);
        chat->ShowFind(false);
        EXPECT_EQ(chat->MemberPane()->Frame().bottom, OutputOf(window)->Frame().bottom);
    });
}

// The scroll bar follows the list's height as the window is resized: nothing to scroll (no
// thumb) once every name fits, the rows past the bottom once they do not.
TEST_F(MemberPaneTest, TheScrollBarFollowsTheWindowsHeight) {
    KOrvellWindow* window = connection->Join("#many");
    ASSERT_NE(window, nullptr);
    Names names;
    // me is sent first although it belongs further down, so the order on show is the list's own
    // work.
    std::string line = ":srv 353 me = #many :me";
    for (char c = 'a'; c <= 'p'; ++c) {
        line += std::string(" ") + c + c;
        names.push_back(std::string(2, c));
    }
    // The sixteen names aa to pp are in order already. me comes after ll, the twelfth, and before
    // mm, so its index is 12.
    names.insert(names.begin() + 12, "me");
    Receive({line, ":srv 366 me #many :End of NAMES list"});
    ASSERT_TRUE(WaitForRows(window, names));

    float rowsHeight = 0;
    float listHeight = 0;
    Locked(window, [&] {
        BListView* list = ChatViewOf(window)->MemberPane()->List();
        // The height that all seventeen rows need, whether or not they can be seen.
        rowsHeight = float(list->CountItems()) * list->RowHeight();
        listHeight = list->Bounds().Height() + 1;
    });
    // Heights of the list to reach, as changes of the window's.
    for (float target : {rowsHeight + 40, rowsHeight - 60, rowsHeight + 10}) {
        Locked(window, [&] {
            // The list grows and shrinks with the window, so the window changes by what the list
            // still lacks. listHeight is measured again in each round, which makes the next
            // difference start from the present height.
            window->ResizeBy(0, target - listHeight);
            // Scrolled as far as it goes, so that growing has to bring the rows back.
            ChatViewOf(window)->MemberPane()->List()->ScrollTo(BPoint(0, rowsHeight));
        });
        ASSERT_TRUE(Settle(window));
        Locked(window, [&] {
            BListView* list = ChatViewOf(window)->MemberPane()->List();
            listHeight = list->Bounds().Height() + 1;
            const BScrollBar* bar = list->ScrollBar(B_VERTICAL);
            float min = -1;
            float max = -1;
            bar->GetRange(&min, &max);
            // The height that does not fit. At 60 less than the rows need, it is 60: the range,
            // the bar's value and the top of the list must all be 60. When the rows fit it is 0,
            // so the list must be back at its top.
            const float hidden = std::max(0.0f, rowsHeight - listHeight);
            SCOPED_TRACE("list " + std::to_string(listHeight) + " high, rows " +
                         std::to_string(rowsHeight));
            EXPECT_EQ(max - min, hidden);
            // The share of the rows in view, at most 1. At 1 there is nothing to scroll.
            EXPECT_FLOAT_EQ(bar->Proportion(), std::min(1.0f, listHeight / rowsHeight));
            EXPECT_EQ(bar->Value(), hidden);
            // The bar and the list each keep a position, and the two must agree after a resize.
            EXPECT_EQ(list->Bounds().top, hidden);
        });
    }
}
