/*
 * Sorts each message that reaches the connection's thread by its code and keeps copies under one
 * mutex, lock_, for a test's thread to read. Server lines go into responses_, and each arrival
 * wakes the waiters on added_. Requests go into requests_ without a wake-up, so waiting for those
 * polls instead. The public flags are read anew for each message, so a test can change them while
 * the connection runs.
 */
#include "tests/support/RecordingConnection.h"

#include <app/Messenger.h>

#include "connection/MessageCodes.h"

void RecordingConnection::MessageReceived(BMessage* message) {
    switch (message->what) {
    case kMsgResponse:
        Record(message);
        if (dispatchResponses)
            KIRCConnection::MessageReceived(message);
        // Ends here with or without dispatch: a line that is not handed on has still been
        // recorded.
        return;
    case kMsgSend:
    case kMsgConnect:
    case kMsgDisconnect:
        if (keepRequests) {
            std::lock_guard lock(lock_);
            requests_.push_back(*message);
            return;
        }
        break;
    default:
        break;
    }
    KIRCConnection::MessageReceived(message);
}

void RecordingConnection::Record(BMessage* response) {
    size_t count;
    {
        std::lock_guard lock(lock_);
        responses_.push_back(response->GetString(kFieldText, ""));
        count = responses_.size();
        added_.notify_all();
    }
    if (bigtime_t delay = responseDelay; delay > 0 && count % 100 == 0)
        snooze(delay);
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
    // The condition is tested before the first wait, so lines that came earlier count too.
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

// Takes no lock itself, since the callers hold lock_ and a std::mutex cannot be locked twice by
// one thread. A line that holds `part` twice counts once.
size_t RecordingConnection::CountHolding(const std::string& part) const {
    size_t count = 0;
    for (const std::string& line : responses_)
        count += line.find(part) != std::string::npos;
    return count;
}

std::vector<BMessage> RecordingConnection::Requests(uint32 what) const {
    std::lock_guard lock(lock_);
    std::vector<BMessage> found;
    for (const BMessage& message : requests_) {
        if (message.what == what)
            found.push_back(message);
    }
    return found;
}

bool RecordingConnection::WaitForRequests(uint32 what, size_t count,
                                          std::chrono::milliseconds limit) const {
    // Requests() takes and drops the lock at each poll, which lets the connection add requests in
    // between.
    return WaitUntil([&] { return Requests(what).size() >= count; }, limit);
}

void RecordingConnection::End() {
    // Quit() needs the looper locked by the calling thread; without the lock nothing is done.
    if (BMessenger(this).LockTarget())
        Quit();
}
