// Conversation logs: with the setting `Log` on, every display line goes, with its time stamp,
// into $XDG_STATE_HOME/Brannoch/logs/<server>/<target>.<date>.log (~/.local/state when the
// variable is unset or not absolute): one folder per server, one file per target and day, UTF-8,
// folders 0700 and files 0600. The private window's target is "private"; a channel's name is
// written so that it stays a single name inside its folder (see FileName).
//
// Threads: Record is called on the connection's thread only and never waits for the disk; a
// writer thread of the log's own, started with the first line logged, writes through stdio's
// buffers and flushes within a second of a line, and at the end. A line that cannot be written
// is dropped; the first failure of a run of them is told through the report given.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class KConversationLog {
public:
    // Called on the writer's thread with a line for the private window; must not wait.
    using Report = std::function<void(std::string line)>;

    // `folder` overrides where the logs go (tests); empty for the usual place.
    explicit KConversationLog(Report report, std::string folder = {});
    // Writes what is queued, flushes and closes.
    ~KConversationLog();

    // A display line for a channel, or for the private window when `channel` is empty. Does
    // nothing unless the settings in use have `Log` on.
    void Record(std::string_view channel, std::string_view text);

    // Where the logs go: "$XDG_STATE_HOME/Brannoch/logs/", empty without a home folder.
    static std::string DefaultFolder();
    // A target's or server's name as one file name: '/', '%', control bytes, DEL and a leading
    // '.' are written %XX, and a name longer than kLongestName is cut at a character's boundary
    // and ends in '~' and a hash of the whole name, so that two long names stay apart.
    static std::string FileName(std::string_view name);
    static constexpr size_t kLongestName = 200;

private:
    struct Entry {
        std::string server;
        std::string target;
        std::string line;
    };
    struct OpenFile;

    // On the connection's thread: the settings' generation last looked at, and what it said.
    bool Enabled();
    void WriterLoop();
    // Steps of the writer.
    void Write(const Entry& entry);
    std::FILE* FileFor(const Entry& entry, const std::string& day);
    void Failed(const std::string& path, int error);
    void FlushAll();

    Report report_;
    std::string folder_;
    uint64_t generation_ = UINT64_MAX;
    bool enabled_ = false;
    std::string server_;
    std::thread::id owner_;

    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<Entry> queue_;
    bool stopping_ = false;
    std::thread writer_;

    // The writer's own.
    std::map<std::string, std::unique_ptr<OpenFile>> files_;
    bool failing_ = false;
};
