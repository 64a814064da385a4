// Settings written for the user: keys set in place, everything else of the file kept, the file
// and a folder it needs for the owner only, and what the reader takes back.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/SettingsFile.h"
#include "config/SettingsWriter.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

mode_t ModeOf(const std::string& path) {
    // Zeroed, so that a path stat cannot read gives mode 0 and fails the comparison.
    struct stat info {};
    stat(path.c_str(), &info);
    // Drops the file type bits and keeps the permissions with the set-id and sticky bits.
    return info.st_mode & 07777;
}

// Leaves the environment alone, unlike ConfigTest, because the writer is told its folder by the
// caller.
class SettingsWriterTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "writer.XXXXXX").string();
        // mkdtemp puts the final name into the string's own buffer, and root takes it over only
        // after success.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    std::string root;
};

} // namespace

// Apply takes the old text and returns the new. Each line whose key matches, in any letter case,
// gets the new value, even when the key is repeated; keys found nowhere are added at the end in
// the order given. A changed line keeps its comment but not its spacing: "Font.Size = 12   # big
// enough" becomes "Font.Size 18 # big enough".
TEST(SettingsWriter, SetsKeysInPlaceAndKeepsTheRestOfTheFile) {
    const std::vector<SettingValue> font = {{"Font.Family", "Noto Sans CJK JP"},
                                            {"Font.Size", "18"}};
    struct Case {
        const char* description;
        std::string before;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"no file", "", "Font.Family Noto Sans CJK JP\nFont.Size 18\n"},
        {"keys in place, comments and order kept, spelling of the key kept",
         "# my settings\nServer irc.example.net\nfont.size 12\n\nNickName kei\n",
         "# my settings\nServer irc.example.net\nfont.size 18\n\nNickName kei\n"
         "Font.Family Noto Sans CJK JP\n"},
        {"a comment after the value stays", "Font.Size = 12   # big enough\n",
         "Font.Size 18 # big enough\nFont.Family Noto Sans CJK JP\n"},
        {"a key in a comment is left alone", "#Font.Size 9\n",
         "#Font.Size 9\nFont.Family Noto Sans CJK JP\nFont.Size 18\n"},
        {"every line of a repeated key", "Font.Size 9\nFont.Size 10",
         "Font.Size 18\nFont.Size 18\nFont.Family Noto Sans CJK JP\n"},
        {"a longer key is another key", "Font.SizeX 9\n",
         "Font.SizeX 9\nFont.Family Noto Sans CJK JP\nFont.Size 18\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsWriter::Apply(c.before, font), c.after) << c.description;
}

TEST_F(SettingsWriterTest, MakesAPrivateFolderAndFileThatTheReaderTakesBack) {
    const std::string folder = root + "/config/Brannoch/";
    std::string why;
    ASSERT_TRUE(SettingsWriter::Write(
        folder, "Orvellan.conf",
        {{"Server", "irc.example.net"}, {"Port", "6697"}, {"RealName", "  田中 恵  "}}, &why))
        << why;
    const std::string path = folder + "Orvellan.conf";
    // Both missing levels of the path are created, and both have to be private.
    EXPECT_EQ(ModeOf(root + "/config"), 0700u);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(path), 0600u);

    std::vector<SettingSlot> slots = {{"Server", {}}, {"Port", {}}, {"RealName", {}}};
    ASSERT_EQ(ReadSettingsFile(path, slots), kSettingsFileRead);
    EXPECT_EQ(slots[0].value, "irc.example.net");
    EXPECT_EQ(slots[1].value, "6697");
    // The outer spaces are lost on the way, which Write accepts, unlike the changes refused in the
    // next test.
    EXPECT_EQ(slots[2].value, "田中 恵");
    // Nothing of the writing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
}

TEST_F(SettingsWriterTest, AValueThatWouldReadBackOtherwiseChangesNothing) {
    const std::string folder = root + "/";
    { std::ofstream(folder + "Orvellan.conf") << "Server old.example.net\n"; }
    // Each value would come back different: the first would split into two lines and set Password,
    // the \r would be dropped as part of the line end, and "#1 fan" would be taken for a comment.
    for (const char* value : {"kei\nPassword stolen", "kei\r", "#1 fan"}) {
        std::string why;
        EXPECT_FALSE(SettingsWriter::Write(folder, "Orvellan.conf", {{"RealName", value}}, &why))
            << value;
        EXPECT_FALSE(why.empty());
    }
    EXPECT_EQ(ReadAll(folder + "Orvellan.conf"), "Server old.example.net\n");
}
