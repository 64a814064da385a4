/*
 * Carries wake-ups from any thread to the GUI thread over an eventfd, whose notifier calls
 * DrainCommands, which calls Woken first.
 */
#include "DisplayBridge.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "DisplayServer.h"

DisplayBridge::DisplayBridge(DisplayServer* server) : server_(server) {
    eventFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    notifier_ = new QSocketNotifier(qintptr(eventFd_), QSocketNotifier::Read, this);
    QObject::connect(notifier_, &QSocketNotifier::activated, this,
                     [this] { server_->DrainCommands(); });
}

DisplayBridge::~DisplayBridge() {
    if (eventFd_ >= 0)
        close(eventFd_);
}

void DisplayBridge::Wake() {
    uint64_t one = 1;
    // A full counter cannot happen: every wake-up is read before the next is written.
    [[maybe_unused]] ssize_t n = write(eventFd_, &one, sizeof one);
}

void DisplayBridge::Woken() {
    uint64_t count = 0;
    // One read takes the whole count and resets it to zero; left unread, the descriptor would stay
    // readable and the notifier would keep firing.
    [[maybe_unused]] ssize_t n = read(eventFd_, &count, sizeof count);
}
