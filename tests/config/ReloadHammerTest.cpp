/*
 * One thread rewrites the settings file and reloads it up to 400 times while three readers take
 * snapshots and compare the values inside each. The file alternates between two generations whose
 * values share a tag, so the nickname tells a reader what the other values must be. A deadline of
 * 20 seconds also ends the loops.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigFixture.h"
#include "config/KSettingsStore.h"

namespace {

using ReloadHammerTest = ConfigTest;

// Two generations of the file; a reader must never see a mix of them.
std::string Generation(int which) {
    std::string tag = which == 0 ? "a" : std::string(300, 'b');
    // ShowTime stands after FormatFile yet decides how the format file's \n is expanded, so the
    // order of these lines must not matter to the loader.
    return "NickName nick-" + tag + "\nMessage.Quit quit-" + tag + "\nFormat.JOIN join-" + tag +
           "\nFormatFile formats\nShowTime " + (which == 0 ? "true" : "false") + "\n";
}

TEST_F(ReloadHammerTest, ReadersNeverSeeAReloadHalfDone) {
    WriteFile(Folder() + "formats", "NOTICE one\\ntwo\n");
    WriteConfig(Generation(0));
    KSettingsStore::Reload();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::atomic<long> reads{0};

    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!done && std::chrono::steady_clock::now() < deadline) {
                KSettingsStore::Snapshot store = KSettingsStore::Current();
                std::string nick = store->nickName;
                std::string quit = store->quitMessage;
                std::string join = store->Format("JOIN");
                std::string notice = store->Format("NOTICE");
                // Drops "nick-", which leaves the tag: a, or 300 times b.
                std::string tag = nick.substr(5);
                bool timed = store->showTime;
                if (quit != "quit-" + tag || join != "join-" + tag ||
                    notice != (timed ? "one\n\ttwo" : "one\ntwo") || timed != (tag == "a"))
                    ++mixed;
                ++reads;
            }
        });
    }
    for (int round = 0; round < 400 && std::chrono::steady_clock::now() < deadline; ++round) {
        WriteConfig(Generation(round % 2));
        KSettingsStore::Reload();
    }
    // Must come before the joins, or the readers would run on until the deadline.
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(mixed.load(), 0);
    // Without a single read, a count of zero mixed snapshots would prove nothing.
    EXPECT_GT(reads.load(), 0);
}

} // namespace
