// The conversation log in process: what files and lines a few conversations give, where hostile
// names go, and what a folder that cannot be made does.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/KSettingsStore.h"
#include "log/KConversationLog.h"

namespace fs = std::filesystem;

namespace {

// Writes conversations through KConversationLog into a temporary folder of the test's own, then
// reads back the files. A test installs its settings before it makes the log, since these give the
// server's folder name and turn logging on or off. Files are normally read after an inner block
// has destroyed the log; the flush test reads them while it is still open. SetUp makes root_, the
// paths are built below it, and TearDown removes the whole tree.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so this must be a writable array and is
        // copied to root_ only after the call.
        char pattern[] = "/tmp/orvellan-log-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    static void UseSettings(bool log) {
        KSettings settings;
        settings.server = "irc.example.org";
        settings.log = log;
        KSettingsStore::Install(std::move(settings));
    }

    // Each line of the file without its "hh:mm\t" stamp, which every line must have.
    static std::vector<std::string> Lines(const fs::path& file) {
        static const std::regex stamped("[0-2][0-9]:[0-5][0-9]\t(.*)");
        std::vector<std::string> lines;
        // A file that does not exist yet gives no lines instead of an error, which lets the flush
        // test poll for it.
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            EXPECT_TRUE(std::regex_match(line, match, stamped)) << line;
            // The text after the tab is kept: "09:41\tfirst" gives "first". A line without a stamp
            // fails the check above and adds an empty string.
            lines.push_back(match[1]);
        }
        return lines;
    }

    static std::string Today() {
        time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        char day[16];
        strftime(day, sizeof day, "%Y-%m-%d", &local);
        return day;
    }

    static mode_t Mode(const fs::path& path) {
        struct stat info {};
        stat(path.c_str(), &info);
        // Drops the file type and keeps the permission bits: 040700 for a folder becomes 0700. A
        // failed stat leaves the zeroed struct, so the result is 0.
        return info.st_mode & 07777;
    }

    fs::path Server() const { return root_ / "logs" / "irc.example.org"; }

    fs::path root_;
};

} // namespace

TEST_F(LogTest, TwoChannelsAndThePrivateWindowGiveAFileEachWithTheirLines) {
    UseSettings(true);
    {
        KConversationLog log(nullptr, (root_ / "logs").string());
        log.Record("#japan", "<ann> こんにちは\n");
        log.Record("#test", "--> bob joined #test\n");
        log.Record("", "<ann> private word\n");
        // One call holding two lines must give two lines with a stamp each, appended after the
        // earlier one for the same channel.
        log.Record("#japan", "first\nsecond\n");
    }
    const std::string day = "." + Today() + ".log";
    EXPECT_EQ(Lines(Server() / ("#japan" + day)),
              (std::vector<std::string>{"<ann> こんにちは", "first", "second"}));
    EXPECT_EQ(Lines(Server() / ("#test" + day)),
              (std::vector<std::string>{"--> bob joined #test"}));
    EXPECT_EQ(Lines(Server() / ("private" + day)),
              (std::vector<std::string>{"<ann> private word"}));
    EXPECT_EQ(Mode(root_ / "logs"), 0700u);
    EXPECT_EQ(Mode(Server()), 0700u);
    EXPECT_EQ(Mode(Server() / ("#test" + day)), 0600u);
}

TEST_F(LogTest, NothingIsWrittenWithLogOff) {
    UseSettings(false);
    {
        KConversationLog log(nullptr, (root_ / "logs").string());
        log.Record("#japan", "<ann> hello\n");
    }
    EXPECT_FALSE(fs::exists(root_ / "logs"));
}

TEST_F(LogTest, LinesAreFlushedWithinASecondWhileTheLogIsOpen) {
    UseSettings(true);
    KConversationLog log(nullptr, (root_ / "logs").string());
    log.Record("#japan", "<ann> soon\n");
    fs::path file = Server() / ("#japan." + Today() + ".log");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Lines(file).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Lines(file), (std::vector<std::string>{"<ann> soon"}));
}

TEST_F(LogTest, HostileNamesStayOneFileInsideTheServersFolder) {
    const std::string longName = "#" + std::string(600, 'x');
    // Both names are 601 bytes and differ only in the last, so cutting alone would make them
    // equal.
    const std::string otherLong = "#" + std::string(599, 'x') + "y";
    // Expected escapes are a percent sign and two hex digits: "/" is %2F. Only a leading dot is
    // escaped, so ".." gives "%2E.". The percent sign itself becomes %25, which keeps a typed
    // "%2F" apart from an escaped slash.
    struct Case {
        std::string name;
        std::string file; // empty: only checked to be short and distinct
    } cases[] = {
        {"#../../x", "#..%2F..%2Fx"},
        {"#a/b", "#a%2Fb"},
        {"..", "%2E."},
        {".hidden", "%2Ehidden"},
        {std::string("#a\0b", 4), "#a%00b"},
        {"#tab\there", "#tab%09here"},
        {"#100%", "#100%25"},
        {"#日本", "#日本"},
        {longName, ""},
        {otherLong, ""},
    };
    for (const Case& c : cases) {
        std::string file = KConversationLog::FileName(c.name);
        if (!c.file.empty()) {
            EXPECT_EQ(file, c.file);
        }
        EXPECT_LE(file.size(), KConversationLog::kLongestName);
        EXPECT_EQ(file.find('/'), std::string::npos);
    }
    EXPECT_NE(KConversationLog::FileName(longName), KConversationLog::FileName(otherLong));
    // A cut never splits a character.
    std::string japanese = "#" + std::string(100, 'x');
    for (int i = 0; i < 100; ++i)
        japanese += "日";
    std::string cut = KConversationLog::FileName(japanese);
    // The name is 101 + 100 * 3 = 401 bytes. A character cut after one or two of its three bytes
    // would not match before the "~".
    EXPECT_TRUE(std::regex_match(cut, std::regex("#x+(日)*~[0-9a-f]{8}"))) << cut;

    UseSettings(true);
    {
        KConversationLog log(nullptr, (root_ / "logs").string());
        for (const Case& c : cases)
            log.Record(c.name, "line\n");
    }
    size_t files = 0;
    // Walks from root_, not from the server's folder, so a file that climbed out with "../" is
    // found too.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_)) {
        if (!entry.is_regular_file())
            continue;
        EXPECT_EQ(entry.path().parent_path(), Server()) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, std::size(cases));
}

TEST_F(LogTest, AFolderThatCannotBeMadeIsReportedOnceAndTheLogGoesOn) {
    UseSettings(true);
    // The temporary stream closes at the end of the statement, so a plain file stands where the
    // log needs a folder.
    std::ofstream(root_ / "file") << "not a folder";
    std::mutex lock;
    std::vector<std::string> reports;
    {
        KConversationLog log(
            [&](std::string line) {
                std::lock_guard guard(lock);
                reports.push_back(std::move(line));
            },
            (root_ / "file" / "logs").string());
        // Ten lines each for the private window and a channel, yet a single report is expected for
        // both.
        for (int i = 0; i < 20; ++i)
            log.Record(i % 2 ? "#japan" : "", "line\n");
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("Can't write the conversation log"), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find("Not a directory"), std::string::npos) << reports[0];
}
