#include "log/KConversationLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "config/KSettingsStore.h"
#include "config/Localized.h"

namespace {

constexpr const char* kPrivateTarget = "private";
constexpr auto kFlushDelay = std::chrono::seconds(1);
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
// '~' and eight hexadecimal digits.
constexpr size_t kHashLength = 9;

// TRANSLATORS: a line in the private window when a conversation log cannot be written; the
// first %s is the file or folder, the second the system's reason.
constexpr const char* kWriteFailure =
    Translatable("Orvellan: Can't write the conversation log %s: %s");

bool Escaped(unsigned char byte, bool first) {
    return byte < 0x20 || byte == 0x7f || byte == '/' || byte == '%' || (first && byte == '.');
}

// FNV-1a: the same on every build, so a cut name keeps its file from run to run.
uint32_t NameHash(std::string_view name) {
    uint32_t hash = 2166136261u;
    for (unsigned char byte : name)
        hash = (hash ^ byte) * 16777619u;
    return hash;
}

// Cuts before a byte that continues a UTF-8 character or an escape.
size_t CutPoint(const std::string& encoded, size_t limit) {
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(encoded[cut]) & 0xc0) == 0x80)
        --cut;
    for (size_t back = 1; back <= 2 && cut >= back; ++back)
        if (encoded[cut - back] == '%')
            return cut - back;
    return cut;
}

// "hh:mm" and a tab, as the windows show it, and the day of the file, in local time.
void Clock(std::string& stamp, std::string& day) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d\t", local.tm_hour, local.tm_min);
    stamp = text;
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    day = text;
}

// Makes each missing folder of the path, 0700; an error number, or 0.
int MakeFolders(const std::string& path) {
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        std::string folder = path.substr(0, end);
        if (mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST)
            return errno;
        if (end == std::string::npos)
            break;
    }
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

} // namespace

struct KConversationLog::OpenFile {
    ~OpenFile() {
        if (file != nullptr)
            std::fclose(file);
    }
    std::FILE* file = nullptr;
    std::string day;
    std::string path;
};

KConversationLog::KConversationLog(Report report, std::string folder)
    : report_(std::move(report)), folder_(folder.empty() ? DefaultFolder() : std::move(folder)) {
    if (!folder_.empty() && folder_.back() != '/')
        folder_ += '/';
}

KConversationLog::~KConversationLog() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (writer_.joinable())
        writer_.join();
}

std::string KConversationLog::DefaultFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/')
            return {};
        base = std::string(home) + "/.local/state";
    }
    if (base.back() != '/')
        base += '/';
    return base + "Brannoch/logs/";
}

std::string KConversationLog::FileName(std::string_view name) {
    std::string encoded;
    for (size_t i = 0; i < name.size(); ++i) {
        auto byte = static_cast<unsigned char>(name[i]);
        if (Escaped(byte, i == 0)) {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            encoded += escape;
        } else {
            encoded += char(byte);
        }
    }
    if (encoded.empty())
        encoded = "%00";
    if (encoded.size() <= kLongestName)
        return encoded;
    encoded.resize(CutPoint(encoded, kLongestName - kHashLength));
    char hash[16];
    std::snprintf(hash, sizeof hash, "~%08x", NameHash(name));
    return encoded + hash;
}

bool KConversationLog::Enabled() {
    // The settings are looked at again only when a new snapshot is in use.
    uint64_t generation = KSettingsStore::Generation();
    if (generation != generation_) {
        KSettingsStore::Snapshot settings = KSettingsStore::Current();
        generation_ = generation;
        enabled_ = settings->log && !folder_.empty();
        server_ = settings->server;
    }
    return enabled_;
}

void KConversationLog::Record(std::string_view channel, std::string_view text) {
    if (owner_ == std::thread::id())
        owner_ = std::this_thread::get_id();
    assert(owner_ == std::this_thread::get_id() && "a log's lines come from one thread");
    if (!Enabled())
        return;
    std::string target = channel.empty() ? kPrivateTarget : std::string(channel);
    {
        std::lock_guard lock(lock_);
        queue_.push_back({server_, std::move(target), std::string(text)});
        if (!writer_.joinable())
            writer_ = std::thread(&KConversationLog::WriterLoop, this);
    }
    wake_.notify_one();
}

void KConversationLog::WriterLoop() {
    using Clock = std::chrono::steady_clock;
    std::vector<Entry> batch;
    bool unflushed = false;
    Clock::time_point flushDue;
    std::unique_lock lock(lock_);
    for (;;) {
        // Asleep until a line comes, or until what was written is due to be flushed.
        if (queue_.empty() && !stopping_) {
            if (unflushed)
                wake_.wait_until(lock, flushDue);
            else
                wake_.wait(lock);
        }
        batch.swap(queue_);
        bool stop = stopping_;
        lock.unlock();
        for (const Entry& entry : batch)
            Write(entry);
        if (!batch.empty() && !unflushed) {
            unflushed = true;
            flushDue = Clock::now() + kFlushDelay;
        }
        batch.clear();
        if (unflushed && (stop || Clock::now() >= flushDue)) {
            FlushAll();
            unflushed = false;
        }
        if (stop) {
            files_.clear();
            return;
        }
        lock.lock();
    }
}

void KConversationLog::Write(const Entry& entry) {
    std::string stamp;
    std::string day;
    Clock(stamp, day);
    std::FILE* file = FileFor(entry, day);
    if (file == nullptr)
        return;
    // Every line of a text gets the stamp, so that each line of the file says when it came.
    std::string_view rest(entry.line);
    bool written = true;
    while (!rest.empty() && written) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        written = std::fputs(stamp.c_str(), file) >= 0 &&
                  std::fwrite(line.data(), 1, line.size(), file) == line.size() &&
                  std::fputc('\n', file) != EOF;
    }
    if (!written)
        Failed(files_[entry.server + '/' + entry.target]->path, errno);
}

std::FILE* KConversationLog::FileFor(const Entry& entry, const std::string& day) {
    std::unique_ptr<OpenFile>& open = files_[entry.server + '/' + entry.target];
    if (open != nullptr && open->file != nullptr && open->day == day)
        return open->file;
    open = std::make_unique<OpenFile>();
    std::string folder = folder_ + FileName(entry.server);
    if (int error = MakeFolders(folder)) {
        Failed(folder, error);
        return nullptr;
    }
    open->day = day;
    open->path = folder + '/' + FileName(entry.target) + '.' + day + ".log";
    int fd = ::open(open->path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                    kFileMode);
    if (fd < 0 || (open->file = fdopen(fd, "a")) == nullptr) {
        Failed(open->path, errno);
        if (fd >= 0)
            close(fd);
        return nullptr;
    }
    failing_ = false;
    return open->file;
}

void KConversationLog::Failed(const std::string& path, int error) {
    // One line for a run of failures; the next success starts a new run.
    if (failing_)
        return;
    failing_ = true;
    if (!report_)
        return;
    // The path may hold "%s" itself: each value goes into the template once, in order.
    std::string_view text = Localized(kWriteFailure);
    std::string line;
    for (const std::string& value : {path, std::string(std::strerror(error))}) {
        size_t at = text.find("%s");
        if (at == std::string_view::npos)
            break;
        line.append(text.substr(0, at)).append(value);
        text.remove_prefix(at + 2);
    }
    report_(line.append(text) + '\n');
}

void KConversationLog::FlushAll() {
    for (auto& [key, open] : files_) {
        if (open->file != nullptr && std::fflush(open->file) != 0) {
            Failed(open->path, errno);
            // A file that failed is opened afresh with the next line.
            open.reset();
        }
    }
}
