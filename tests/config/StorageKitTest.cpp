/*
 * Checks reading files through BFile and finding the settings folder with find_directory, using
 * the folder and file writer that the fixture provides. The BFile tests look at the status from
 * InitCheck first, then at what Seek and Read return. The settings test changes process-wide
 * environment variables, so it puts HOME back at its end.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <storage/File.h>
#include <storage/FindDirectory.h>

#include "ConfigFixture.h"

namespace {

using namespace std::chrono_literals;

using StorageKitTest = ConfigTest;

TEST_F(StorageKitTest, FileIsReadAfterSeekingToTheEndForItsSize) {
    const std::string path = Folder() + "startup";
    WriteFile(path, "JOIN #a\r\nJOIN #b\n");
    BFile file(path.c_str(), B_READ_ONLY);
    ASSERT_EQ(file.InitCheck(), B_OK);
    off_t size = file.Seek(0, SEEK_END);
    // "JOIN #a" with CR LF is 9 bytes and "JOIN #b" with LF is 8, so 17 shows that line ends are
    // counted untranslated.
    ASSERT_EQ(size, 17);
    ASSERT_EQ(file.Seek(0, SEEK_SET), 0);
    std::string text(size, '\0');
    EXPECT_EQ(file.Read(text.data(), text.size()), 17);
    EXPECT_EQ(text, "JOIN #a\r\nJOIN #b\n");
    EXPECT_EQ(file.Position(), 17);
    // At the end of the file a read gives 0, not an error.
    EXPECT_EQ(file.Read(text.data(), text.size()), 0);
    EXPECT_EQ(file.Seek(0, 99), B_BAD_VALUE);
}

TEST_F(StorageKitTest, FileRefusesWhatItCannotRead) {
    EXPECT_EQ(BFile((Folder() + "missing").c_str(), B_READ_ONLY).InitCheck(), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(BFile(Folder().c_str(), B_READ_ONLY).InitCheck(), B_FILE_ERROR);
    EXPECT_EQ(BFile("/dev/zero", B_READ_ONLY).InitCheck(), B_FILE_ERROR);
    EXPECT_EQ(BFile(nullptr, B_READ_ONLY).InitCheck(), B_BAD_VALUE);
    // A FIFO without a writer is refused at once; should the open wait for one instead,
    // a late writer ends the wait and the test fails rather than hangs.
    const std::string fifo = Folder() + "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> opened{false};
    std::thread writer([&] {
        for (int i = 0; i < 200 && !opened; i++)
            std::this_thread::sleep_for(10ms);
        // With O_NONBLOCK this open fails when nobody has the FIFO open for reading, so the thread
        // cannot hang itself.
        if (int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
            close(fd);
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(BFile(fifo.c_str(), B_READ_ONLY).InitCheck(), B_FILE_ERROR);
    // The writer waits about 2 s (200 times 10 ms), so an open that needed its help takes longer
    // than this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    opened = true;
    writer.join();
    WriteFile(Folder() + "f", "x");
    EXPECT_EQ(BFile((Folder() + "f").c_str(), O_RDWR).InitCheck(), B_BAD_VALUE);
    BFile unopened;
    char byte;
    EXPECT_EQ(unopened.InitCheck(), B_NO_INIT);
    EXPECT_EQ(unopened.Read(&byte, 1), B_NO_INIT);
    EXPECT_EQ(unopened.Seek(0, SEEK_END), B_NO_INIT);
}

TEST_F(StorageKitTest, SettingsFolderFollowsXdgConfigHome) {
    const char* home = std::getenv("HOME");
    // Copied because setenv below may invalidate the pointer from getenv; afterwards `home` just
    // tells whether HOME was set.
    std::string savedHome = home ? home : "";
    struct Case {
        const char* configHome; // null: unset
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/x/conf", "/home/u", "/x/conf"},
        {"/x/conf//", "/home/u", "/x/conf"},
        {"relative/conf", "/home/u", "/home/u/.config"}, // only absolute paths count
        {"", "/home/u/", "/home/u/.config"},
        {nullptr, "/home/u", "/home/u/.config"},
        {nullptr, "/", "/.config"},
    };
    for (const Case& c : cases) {
        if (c.configHome)
            setenv("XDG_CONFIG_HOME", c.configHome, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        // A HOME of "/" must give "/.config", without a doubled slash.
        setenv("HOME", c.home, 1);
        std::string path;
        EXPECT_EQ(find_directory(B_USER_SETTINGS_DIRECTORY, &path), B_OK);
        EXPECT_EQ(path, c.expected) << (c.configHome ? c.configHome : "(unset)");
    }
    setenv("XDG_CONFIG_HOME", "/x/conf", 1);
    EXPECT_EQ(KSettings::SettingsFolder(), "/x/conf/Brannoch/");
    if (home)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
}

} // namespace
