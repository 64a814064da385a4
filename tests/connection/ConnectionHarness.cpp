/*
 * Runs a real connection and its private window inside the test process and lets the test thread
 * drive and watch them. Settings are installed first, since the connection and window are built
 * from them. Commands then go in either under the connection's lock or as posted messages, while
 * printed lines and server lines are collected under mutexes that the waiting calls share. The
 * remaining helpers dismiss alerts from a thread of their own and count threads and sockets
 * through /proc, so that tests can tell whether a link left something behind.
 */
#include "ConnectionHarness.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <app/Application.h>
#include <app/Messenger.h>
#include <interface/Alert.h>
#include <interface/InterfaceDefs.h>

#include "app/KChatWindowFactory.h"
#include "connection/MessageCodes.h"
#include "ui/KOrvellWindow.h"

namespace {

// The settings folder of this test process, removed when the process ends.
struct SettingsFolder {
    SettingsFolder() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char name[] = "/tmp/orvellan-connection-test-XXXXXX";
        if (mkdtemp(name) != nullptr)
            path = name;
    }
    ~SettingsFolder() {
        // The overload that takes an error code reports a failed removal there instead of throwing
        // out of a destructor.
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// The application's factory: it has no state, and outlives every connection of the process.
KChatWindowFactory& TestWindowFactory() {
    static KChatWindowFactory factory;
    return factory;
}

} // namespace

// The order inside matters: the folder exists and the environment is set before the store is first
// asked for its settings. Both statics are made once, so every later call returns the same
// snapshot, whatever has been installed since.
KSettingsStore::Snapshot TestSettings() {
    static SettingsFolder folder;
    static KSettingsStore::Snapshot first = [] {
        if (!folder.path.empty())
            setenv("XDG_CONFIG_HOME", folder.path.c_str(), 1);
        for (const char* name :
             {"IRCSERVER", "IRCPORT", "IRCNAME", "NAME", "IRCNICK", "IRCPASSWORD"})
            unsetenv(name);
        return KSettingsStore::Current();
    }();
    return first;
}

// Starts from the first snapshot, not from the current one, so changes made by an earlier test do
// not carry over.
void ResetTestSettings() {
    KSettings settings = *TestSettings();
    settings.server = "127.0.0.1";
    settings.nickName = "kei";
    settings.userName = "keiuser";
    settings.realName = "Kei Tanaka";
    settings.password.clear();
    settings.quitMessage = "see you";
    settings.partMessage = "later";
    settings.startupFile.clear();
    KSettingsStore::Install(std::move(settings));
}

// Builds on the settings in use, so successive changes add up until the next reset. The bare call
// to TestSettings is there for its effect: it prepares the environment before the current settings
// are read.
void ChangeSettings(const std::function<void(KSettings&)>& change) {
    TestSettings();
    KSettings settings = *KSettingsStore::Current();
    change(settings);
    KSettingsStore::Install(std::move(settings));
}

// The observer keeps a pointer to this log, so the log has to stay at its address until the
// destructor clears the observer.
PrintLog::PrintLog() {
    KOrvellWindow::SetPrintObserver(
        [this](KOrvellWindow* window, const std::string& code, const std::string& text) {
            Add({window, window->Target(), code, text});
        });
}

PrintLog::~PrintLog() {
    KOrvellWindow::SetPrintObserver(nullptr);
}

void PrintLog::Add(PrintedLine line) {
    std::lock_guard lock(lock_);
    lines_.push_back(std::move(line));
    added_.notify_all();
}

// Returns a copy, so a caller can walk through it while windows go on adding lines.
std::vector<PrintedLine> PrintLog::Lines() const {
    std::lock_guard lock(lock_);
    return lines_;
}

// Each wake-up scans from the first line again, so a line recorded before the call also counts.
// `wanted` runs with lock_ held and must not call back into this log, because the mutex is not
// recursive.
bool PrintLog::WaitFor(const std::function<bool(const PrintedLine&)>& wanted,
                       std::chrono::milliseconds timeout) const {
    std::unique_lock lock(lock_);
    return added_.wait_for(lock, timeout, [&] {
        for (const PrintedLine& line : lines_) {
            if (wanted(line))
                return true;
        }
        return false;
    });
}

// The count covers the whole life of the log. To wait for new lines, take the size beforehand and
// add to it: with 3 lines recorded, one more means a count of 4.
bool PrintLog::WaitForCount(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(lock_);
    return added_.wait_for(lock, timeout, [&] { return lines_.size() >= count; });
}

// Messages other than server lines go straight to the base class. A server line is recorded before
// it is handed on, so a test woken by WaitForResponses cannot assume that its effects have
// happened yet.
void RecordingConnection::MessageReceived(BMessage* message) {
    if (message->what != kMsgResponse) {
        KIRCConnection::MessageReceived(message);
        return;
    }
    size_t count;
    {
        // The lock covers just the recording. Held through the pause or the dispatch below, it
        // would block test threads that read the responses.
        std::lock_guard lock(lock_);
        responses_.push_back(message->GetString(kFieldText, ""));
        count = responses_.size();
        added_.notify_all();
    }
    // The delay is in microseconds: a value of 1000 over 200000 lines makes 2000 pauses of 1 ms,
    // about 2 s in all.
    if (bigtime_t delay = responseDelay; delay > 0 && count % 100 == 0)
        snooze(delay);
    if (dispatchResponses)
        KIRCConnection::MessageReceived(message);
}

std::vector<std::string> RecordingConnection::Responses() const {
    std::lock_guard lock(lock_);
    return responses_;
}

size_t RecordingConnection::ResponseCount() const {
    std::lock_guard lock(lock_);
    return responses_.size();
}

bool RecordingConnection::WaitForResponses(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(lock_);
    return added_.wait_for(lock, timeout, [&] { return responses_.size() >= count; });
}

size_t RecordingConnection::CountResponsesHolding(const std::string& part) const {
    std::lock_guard lock(lock_);
    return CountHolding(part);
}

bool RecordingConnection::WaitForResponsesHolding(const std::string& part, size_t count,
                                                  std::chrono::milliseconds timeout) const {
    std::unique_lock lock(lock_);
    return added_.wait_for(lock, timeout, [&] { return CountHolding(part) >= count; });
}

// Counts lines, not occurrences: a line that holds `part` twice adds 1. It takes no lock because
// its callers hold lock_ already, and locking again would deadlock.
size_t RecordingConnection::CountHolding(const std::string& part) const {
    size_t count = 0;
    for (const std::string& line : responses_)
        count += line.find(part) != std::string::npos;
    return count;
}

// `prints` is a member, so its observer is in place before this body makes a window, and it
// outlives the destructor's body, where the connection quits.
ConnectionHarness::ConnectionHarness(bool showPrivateWindow) : shown_(showPrivateWindow) {
    ResetTestSettings();
    const std::string nick = KSettingsStore::Current()->nickName;
    // Locked by this thread until it runs, as the application makes it.
    connection = new RecordingConnection(&TestWindowFactory());
    privateWindow = new KOrvellWindow(BRect(85, 104, 585, 404), "Private");
    // Target, link and private window are all set before either thread runs, so neither can see
    // them half set up.
    privateWindow->SetTarget(nick);
    privateWindow->SetConnection(connection->Link());
    connection->SetPrivateWindow(privateWindow, nick);
    // A window that is not shown still runs, so that the connection's thread can lock it (the
    // factory reads its font), but never comes to the front.
    if (shown_)
        privateWindow->Show();
    else
        privateWindow->Run();
    connection->Run();
}

// A test may have quit the connection itself; then the lock fails and nothing is left to do. Quit
// has to be called with the looper locked and destroys it, which is why no Unlock follows.
ConnectionHarness::~ConnectionHarness() {
    BMessenger messenger(connection);
    if (messenger.LockTarget())
        connection->Quit();
}

// When the connection can no longer be locked, the step is skipped without notice, along with the
// checks inside it. A test that depends on them should check that the step ran.
void ConnectionHarness::Locked(const std::function<void(RecordingConnection&)>& step) {
    if (!connection->Lock())
        return;
    step(*connection);
    connection->Unlock();
}

// The port is installed before Connect, which runs on the calling thread under the lock, so the
// captured stdout covers the whole attempt.
void ConnectionHarness::ConnectTo(uint16_t port) {
    ChangeSettings([&](KSettings& settings) { settings.port = port; });
    testing::internal::CaptureStdout();
    Locked([](RecordingConnection& c) { c.Connect(); });
    testing::internal::GetCapturedStdout();
}

// Uses the server and port already in the settings. An AlertDismisser should be alive during the
// call, since a failed connect waits for its alert to be closed.
std::string ConnectionHarness::ConnectReportingErrors() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Locked([](RecordingConnection& c) { c.Connect(); });
    std::string errors = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    return errors;
}

std::unique_ptr<LoopbackPeer> ConnectionHarness::Open(LoopbackListener& listener,
                                                      std::vector<std::string>* registration) {
    ConnectTo(listener.Port());
    // One thread can do both ends in turn, because the kernel completes a loopback connect to a
    // listening socket before anyone accepts it.
    auto server = listener.Accept(5s);
    if (server != nullptr) {
        // Reading these lines here means that the next ReadLine of the test returns what was sent
        // after registration.
        std::vector<std::string> lines = ReadRegistration(*server);
        if (registration != nullptr)
            *registration = std::move(lines);
    }
    return server;
}

// The state is looked at before the clock, so even a zero timeout makes one check; after that it
// polls every 2 ms.
bool ConnectionHarness::WaitForConnected(bool wanted, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (connection->Status()->connected != wanted) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        snooze(2000);
    }
    return true;
}

void ConnectionHarness::Post(BMessage* message) {
    BMessenger(connection).SendMessage(message);
}

// The line takes the same way through MessageReceived as one from the network, so it is recorded
// and counted among the responses too. It is given without its line end.
void ConnectionHarness::Receive(const std::string& line) {
    BMessage response(kMsgResponse);
    response.AddString(kFieldText, line);
    Post(&response);
}

void ConnectionHarness::Type(const std::string& text, const std::string& target) {
    BMessage send(kMsgSend);
    send.AddString(kFieldChannel, target);
    send.AddString(kFieldText, text);
    Post(&send);
}

std::vector<BWindow*> ConnectionHarness::Slots() const {
    return connection->SharedWindows()->Windows();
}

std::vector<std::string> ConnectionHarness::Targets() const {
    return connection->SharedWindows()->Targets();
}

KOrvellWindow* ConnectionHarness::WindowOf(const std::string& target) const {
    BWindow* window = nullptr;
    connection->SharedWindows()->Find(target, &window);
    // Every window of a connection made here is a chat window.
    return static_cast<KOrvellWindow*>(window);
}

// Looks at least once, even with a zero timeout, then again about every millisecond.
KOrvellWindow* ConnectionHarness::WaitForWindow(const std::string& target,
                                                std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (KOrvellWindow* window = WindowOf(target))
            return window;
        snooze(1000);
    } while (std::chrono::steady_clock::now() < deadline);
    return nullptr;
}

namespace {

// The first alert among the application's windows, with a messenger to it.
BMessenger FindAlert() {
    if (be_app == nullptr)
        return {};
    for (int32 i = 0; i < be_app->CountWindows(); i++) {
        BWindow* window = be_app->WindowAt(i);
        BMessenger messenger(window);
        // The window may quit after WindowAt has returned it. Locking through the messenger then
        // fails, where using the pointer directly would touch a deleted object.
        if (window == nullptr || !messenger.LockTarget())
            continue;
        // The type is examined while the lock keeps the window from being destroyed.
        bool alert = dynamic_cast<BAlert*>(window) != nullptr;
        window->Unlock();
        if (alert)
            return messenger;
    }
    return {};
}

} // namespace

// Looks for an alert every 5 ms and sends it an Escape key press. The thread uses stop_ and
// dismissed_, so both are declared before thread_ and are initialized by the time it starts.
AlertDismisser::AlertDismisser()
    : thread_([this] {
          while (!stop_) {
              BMessenger alert = FindAlert();
              if (!alert.IsValid()) {
                  snooze(5000);
                  continue;
              }
              BMessage escape(B_KEY_DOWN);
              escape.AddInt32("raw_char", B_ESCAPE);
              escape.AddInt32("modifiers", 0);
              escape.AddInt8("byte", B_ESCAPE);
              alert.SendMessage(&escape);
              // Gives the alert up to about a second (1000 times 1 ms) to go away, so that the
              // next pass does not find the same one still closing.
              for (int i = 0; i < 1000 && alert.IsValid(); i++)
                  snooze(1000);
              dismissed_++;
          }
      }) {}

// The flag is read between alerts, so the join can last as long as the wait for one alert to
// close.
AlertDismisser::~AlertDismisser() {
    stop_ = true;
    thread_.join();
}

// The 5 s apply to each line, not to the whole registration. If a read yields nothing before NICK,
// the lines so far are returned, possibly none, so check before using back().
std::vector<std::string> ReadRegistration(LoopbackPeer& server) {
    std::vector<std::string> lines;
    while (std::optional<std::string> line = server.ReadLine(5s)) {
        lines.push_back(*line);
        if (line->starts_with("NICK "))
            break;
    }
    return lines;
}

std::chrono::microseconds ProcessCpuTime() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    // Nanoseconds are cut down to whole microseconds: 1 s and 2345678 ns give 1002345.
    return std::chrono::seconds(used.tv_sec) + std::chrono::microseconds(used.tv_nsec / 1000);
}

int ReaderThreadCount() {
    int count = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        // A thread may end between the listing and this open; the name then stays empty and is not
        // counted.
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "irc reader";
    }
    return count;
}

namespace {

// Calls `each` with every descriptor of this process that is a TCP socket.
template <typename Each> void ForEachTcpSocket(Each each) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        int fd = std::atoi(entry.path().filename().c_str());
        int type = 0;
        int protocol = 0;
        socklen_t size = sizeof type;
        // Descriptors that are not sockets, such as files or the directory being listed, fail this
        // call and are skipped.
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
            continue;
        size = sizeof protocol;
        // Unix domain sockets can be of type SOCK_STREAM as well, so the protocol is what singles
        // out TCP.
        if (getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) != 0 ||
            protocol != IPPROTO_TCP)
            continue;
        each(fd);
    }
}

} // namespace

// Both ends of a loopback link can belong to this process. With a listener on port 40000 and a
// client on port 50001, the client's socket has peer port 40000 and matches, while the accepted
// one has peer port 50001 and does not. The listening socket has no peer, so getpeername fails for
// it. If several sockets match, the last one listed is returned.
int ClientSocketTo(uint16_t port) {
    int found = -1;
    ForEachTcpSocket([&](int fd) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == port &&
            ntohl(peer.sin_addr.s_addr) == INADDR_LOOPBACK)
            found = fd;
    });
    return found;
}

// Listeners and accepted ends in this process count too, so compare two counts instead of
// expecting a fixed number.
int TcpSocketCount() {
    int count = 0;
    ForEachTcpSocket([&](int) { count++; });
    return count;
}
