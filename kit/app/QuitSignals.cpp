#include "QuitSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>

#include <app/AppDefs.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
// Written to the pipe to end the thread; no signal has this number.
constexpr char kStop = 0;

// Made once and never closed, so that a handler running on another thread while the handlers
// are put back never writes into a descriptor that has meanwhile been closed or reused.
int gPipe[2] = {-1, -1};

bool OpenPipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            std::perror("pipe2");
            gPipe[0] = gPipe[1] = -1;
        }
    });
    return gPipe[1] >= 0;
}

void OnQuitSignal(int signal) {
    int saved = errno;
    char byte = char(signal);
    // Nothing else is safe here. A full pipe already holds a request to quit.
    [[maybe_unused]] ssize_t written = write(gPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(const BMessenger& application) : application_(application) {
    if (!OpenPipe())
        return;
    try {
        watcher_ = std::thread([this] { Watch(); });
    } catch (const std::system_error& error) {
        // Without the thread the signals keep their default effect.
        std::fprintf(stderr, "no thread to watch for signals: %s\n", error.what());
        return;
    }
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); i++)
        sigaction(kSignals[i], &action, &previous_[i]);
}

QuitSignals::~QuitSignals() {
    if (!watcher_.joinable())
        return;
    for (size_t i = 0; i < std::size(kSignals); i++)
        sigaction(kSignals[i], &previous_[i], nullptr);
    // Signals that came before the handlers went are read, and posted, ahead of the stop.
    while (write(gPipe[1], &kStop, 1) < 0 && errno == EINTR) {
    }
    watcher_.join();
}

void QuitSignals::Watch() {
    for (;;) {
        pollfd readable = {gPipe[0], POLLIN, 0};
        if (poll(&readable, 1, -1) < 0 && errno != EINTR)
            return;
        char bytes[16];
        ssize_t count = read(gPipe[0], bytes, sizeof bytes);
        bool stop = false;
        bool quit = false;
        for (ssize_t i = 0; i < count && !stop; i++) {
            stop = bytes[i] == kStop;
            quit = quit || !stop;
        }
        // Signals read together make one request.
        if (quit)
            application_.SendMessage(B_QUIT_REQUESTED);
        if (stop)
            return;
    }
}
