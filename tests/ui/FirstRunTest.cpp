// The first-run dialog's answers and the settings they make; the dialog as the private window
// opens it: where it goes and how it shows the file it writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <app/Application.h>
#include <interface/Button.h>
#include <interface/Font.h>
#include <interface/InterfaceDefs.h>
#include <interface/Utf8Walk.h>

#include "UiTestSupport.h"
#include "connection/MessageCodes.h"
#include "tests/support/LooperCalls.h"
#include "tests/support/TestSettings.h"
#include "tests/support/WaitUntil.h"
#include "ui/KFirstRunDialog.h"
#include "ui/KLabel.h"
#include "ui/KOrvellWindow.h"
#include "ui/WindowPlacement.h"

namespace {

// Flattens settings into one string of key=value; pieces in the order given, so one comparison
// covers keys, values and order. An empty vector gives an empty string, which is how the table
// below writes a refusal.
std::string Joined(const std::vector<SettingValue>& values) {
    std::string text;
    for (const SettingValue& value : values)
        text += value.key + "=" + value.value + ";";
    return text;
}

// Whether every line starts on a character: none begins inside a UTF-8 sequence.
bool WholeCharacters(const std::vector<std::string>& lines) {
    // An empty line counts as a failure and is tested first, because front() needs at least one
    // byte. A list without lines passes, which the "nothing" case relies on.
    for (const std::string& line : lines)
        if (line.empty() || Utf8Walk::IsContinuation(uint8(line.front())))
            return false;
    return true;
}

// Puts nothing between the lines, so comparing the result with the source text shows that wrapping
// neither dropped nor added a byte, not even a space at a break.
std::string Concatenated(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line;
    return text;
}

// XDG_CONFIG_HOME set to another folder for as long as it lives.
class ConfigHomeOverride {
public:
    explicit ConfigHomeOverride(const std::string& folder) {
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            saved_ = old;
        // The old value has to be copied into saved_ before this call, since setenv may invalidate
        // the pointer that getenv returned. The 1 lets it replace a value that is already set.
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    }
    ~ConfigHomeOverride() {
        if (saved_)
            setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
    }

private:
    // Stays empty when the variable was not set at all, which is not the same as being set to an
    // empty string. The destructor picks setenv or unsetenv by it.
    std::optional<std::string> saved_;
};

// The dialog once it is shown: it is listed while its constructor still runs on the thread
// that opened it, and only a shown dialog is whole.
KFirstRunDialog* OpenDialog() {
    // Declared outside the polled lambda, so a dialog found in one poll is kept and later polls
    // just ask whether it is shown yet.
    KFirstRunDialog* found = nullptr;
    WaitUntil([&] {
        for (int32 i = 0; found == nullptr && i < be_app->CountWindows(); ++i)
            found = dynamic_cast<KFirstRunDialog*>(be_app->WindowAt(i));
        if (found == nullptr)
            return false;
        bool shown = false;
        Locked(found, [&] { shown = !found->IsHidden(); });
        return shown;
    });
    // Null when no dialog was listed before the wait ended; the caller has to check for that.
    return found;
}

} // namespace

TEST(FirstRun, AnswersMakeTheSettingsOrSayWhatIsWrong) {
    struct Case {
        const char* description;
        // The rows fill this in the order server, port, TLS, nickname, real name.
        KFirstRunDialog::Answers answers;
        std::string settings; // empty: refused
    };
    // Blanks around the server are trimmed, an empty port becomes 6667, or 6697 with TLS, and an
    // empty real name adds no RealName entry. Each refused row has one bad answer among good ones,
    // so a refusal points at that answer. 70000 is refused because ports end at 65535.
    const std::vector<Case> cases = {
        {"everything given",
         {" irc.example.net ", "6668", false, "kei", "田中 恵"},
         "Server=irc.example.net;Port=6668;TLS=false;NickName=kei;RealName=田中 恵;"},
        {"no port: the usual one",
         {"irc.example.net", "", false, "kei", ""},
         "Server=irc.example.net;Port=6667;TLS=false;NickName=kei;"},
        {"no port with TLS",
         {"irc.example.net", "", true, "kei", ""},
         "Server=irc.example.net;Port=6697;TLS=true;NickName=kei;"},
        {"no server", {"  ", "6667", false, "kei", ""}, ""},
        {"no nickname", {"irc.example.net", "6667", false, "", ""}, ""},
        {"a port out of range", {"irc.example.net", "70000", false, "kei", ""}, ""},
        {"a port of zero", {"irc.example.net", "0", false, "kei", ""}, ""},
        {"a port that is not a number", {"irc.example.net", "66a7", false, "kei", ""}, ""},
        {"a space in the server", {"irc example", "6667", false, "kei", ""}, ""},
        {"a space in the nickname", {"irc.example.net", "6667", false, "k ei", ""}, ""},
        {"a comment sign that the file would cut", {"irc.example.net", "", false, "kei", "#1"}, ""},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a reason left by one refusal cannot be taken for the next one's.
        std::string why;
        const std::vector<SettingValue> values = KFirstRunDialog::SettingsFor(c.answers, &why);
        EXPECT_EQ(Joined(values), c.settings) << c.description;
        // Ties the two results together: a reason is given exactly when the settings are refused.
        // With settings expected, why must be empty; with none expected, it must hold text.
        EXPECT_EQ(why.empty(), !c.settings.empty()) << c.description << ": " << why;
    }
}

TEST(FirstRun, LongTextWrapsBetweenCharactersWithinTheWidth) {
    // Wrapped gets the same font that measures the widths in the table, so the breaks do not hang
    // on the size of one particular font.
    const BFont& font = *be_plain_font;
    const float em = font.StringWidth("あ");
    struct Case {
        const char* description;
        std::string text;
        float width;
        // A lower bound, checked with EXPECT_GE, because the exact number can depend on the font.
        size_t lines;
        // Left empty where the place of the first break is not checked.
        std::string firstLine;
    };
    // In the second row the width reaches into the folder name, up to "Bran", so the break falls
    // back to just after ".config/". In the fourth, half a character's width still yields one
    // character per line: two lines for "ああ", not an endless loop or an empty line.
    const std::vector<Case> cases = {
        {"fits on one line", "Written to /tmp/a.conf", 1000, 1, "Written to /tmp/a.conf"},
        {"breaks after the last slash that fits", "/home/kei/.config/Brannoch/Orvellan.conf",
         font.StringWidth("/home/kei/.config/Bran"), 2, "/home/kei/.config/"},
        {"a Japanese name with no slash breaks between characters",
         "書き込み先 /ホーム/設定ファイルの置き場所のとても長い名前のフォルダ/Orvellan.conf",
         10.5f * em, 3, ""},
        {"a character wider than the line still gets a line", "ああ", em / 2, 2, "あ"},
        {"nothing", "", 100, 0, ""},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> lines = KLabel::Wrapped(c.text, c.width, font);
        EXPECT_EQ(Concatenated(lines), c.text) << c.description;
        EXPECT_TRUE(WholeCharacters(lines)) << c.description;
        EXPECT_GE(lines.size(), c.lines) << c.description;
        // A failed EXPECT does not end the test, so the list may be empty here in spite of the
        // check above, and front() needs an element.
        if (!c.firstLine.empty() && !lines.empty()) {
            EXPECT_EQ(lines.front(), c.firstLine) << c.description;
        }
        // Only a line of a single character may be wider.
        for (const std::string& line : lines) {
            // Compares the bytes of the line's first character with those of the whole line. "あ"
            // alone is 3 of 3 and is skipped; "ab" is 1 of 2, so its width is checked.
            if (Utf8Walk(line.data(), int32(line.size())).Size() < int32(line.size())) {
                EXPECT_LE(font.StringWidth(line.c_str()), c.width) << c.description << ": " << line;
            }
        }
    }
}

TEST(FirstRun, DialogIsCentredOverItsWindowAndKeptOnTheScreen) {
    const BRect screen(0, 0, 1023, 767);
    struct Case {
        const char* description;
        BRect over;
        // The top left corner expected. Edges are inclusive, so 200 to 799 is 600 wide: (600 -
        // 440) / 2 = 80 gives x = 280, and (500 - 300) / 2 = 100 gives y = 200. Past the right and
        // bottom the limits are 1024 - 440 = 584 and 768 - 300 = 468.
        BPoint origin;
    };
    // A dialog 440 by 300.
    const std::vector<Case> cases = {
        {"over a window in the middle", BRect(200, 100, 799, 599), BPoint(280, 200)},
        {"over a window smaller than itself", BRect(400, 300, 499, 399), BPoint(230, 200)},
        {"a window off the left and top", BRect(-500, -400, 99, 99), BPoint(0, 0)},
        {"a window past the right and bottom", BRect(900, 700, 1499, 1099), BPoint(584, 468)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CentredOver(c.over, screen, 440, 300), c.origin) << c.description;
    // A screen of 400 by 200 cannot hold the dialog either way. The left and top edges win, so
    // what does not fit runs off the right and bottom.
    EXPECT_EQ(CentredOver(BRect(100, 100, 199, 199), BRect(0, 0, 399, 199), 440, 300), BPoint(0, 0))
        << "larger than the screen";
}

// Opened from the private window with no server set, the dialog sits over that window and
// shows the whole of a long settings path, on more lines, above the buttons.
TEST(FirstRun, DialogOpensOverThePrivateWindowAndShowsTheWholePath) {
    ResetPreferences();
    ChangeSettings([](KSettings& settings) { settings.server.clear(); });
    auto* connection = new OfflineConnection;
    KOrvellWindow* privateWindow =
        connection->OpenPrivateWindow("Private", "me", BRect(120, 90, 719, 489));
    connection->Run();

    KFirstRunDialog* dialog = nullptr;
    {
        std::string home = "/tmp/ユーザーの設定ファイルを置くとても長い名前のフォルダ";
        // substr(4) leaves out "/tmp", so the long folder name is appended a second time as a
        // subfolder of itself.
        home += home.substr(4);
        // The override has to outlive OpenDialog. PostMessage returns before the window's thread
        // handles the message, and a dialog built after the old value was back would show another
        // path.
        const ConfigHomeOverride config(home);
        privateWindow->PostMessage(kMsgConnect);
        dialog = OpenDialog();
    }
    ASSERT_NE(dialog, nullptr);
    BRect parent;
    // Copied out under the private window's own lock first, so the checks below need to hold the
    // dialog's lock alone.
    Locked(privateWindow, [&] { parent = privateWindow->Frame(); });
    Locked(dialog, [&] {
        const BRect frame = dialog->Frame();
        const BPoint centre((parent.left + parent.right) / 2, (parent.top + parent.bottom) / 2);
        // One unit of slack, since halving an odd difference cannot land on a whole position.
        EXPECT_NEAR((frame.left + frame.right) / 2, centre.x, 1);
        EXPECT_NEAR((frame.top + frame.bottom) / 2, centre.y, 1);
        EXPECT_TRUE(screen_frame().Contains(frame));

        auto* message = dynamic_cast<KLabel*>(dialog->FindView(KFirstRunDialog::kMessageLine));
        // Inside the lambda a failed ASSERT returns from the lambda alone, so the clean-up after
        // it still runs.
        ASSERT_NE(message, nullptr);
        const std::vector<std::string> lines = message->Lines();
        EXPECT_GE(lines.size(), 2u);
        EXPECT_EQ(Concatenated(lines), message->Text());
        EXPECT_NE(message->Text().find("Orvellan.conf"), std::string::npos);
        BFont font;
        message->GetFont(&font);
        // Height() is bottom minus top, one less than the rows of pixels covered, hence the + 1.
        // The label must have room for every line it made.
        EXPECT_GE(message->Bounds().Height() + 1, float(lines.size()) * FontLineHeight(font));
        const BRect inWindow = message->ConvertToWindow(message->Bounds());
        EXPECT_TRUE(dialog->Bounds().Contains(inWindow));
        EXPECT_LT(inWindow.bottom, dialog->FindView("Save")->Frame().top);
        EXPECT_LE(dialog->FindView("Save")->Frame().bottom, dialog->Bounds().bottom);
    });
    Close(dialog);
    TestApp()->RemoveConnection(connection);
    connection->End();
    // Drops the cleared server again, so that it does not reach the tests that follow.
    ResetPreferences();
}
