/*
 * Puts a timed message into the target port's timers and later changes or withdraws it. Start
 * checks the arguments, fills a record and schedules it; the runner then holds both record and
 * port. After a failed start it holds only the error status, which makes the later calls return
 * early. Once scheduled, the record is shared with the target's loop, so the setters and GetInfo
 * touch it under the port's queueMutex.
 */
#include <app/MessageRunner.h>

#include <mutex>

#include "LooperPort.h"

status_t BMessageRunner::Check(const BMessenger& target, const BMessage* message,
                               bigtime_t interval, int32 count) {
    if (message == nullptr || interval < 0 || count == 0 || count < -1 ||
        (interval == 0 && count != 1))
        return B_BAD_VALUE;
    auto port = target.port_.lock();
    return port && !port->Gone() ? B_OK : B_BAD_PORT_ID;
}

std::shared_ptr<TimerRecord> BMessageRunner::Start(const BMessenger& target,
                                                   const BMessage& message, bigtime_t interval,
                                                   int32 count, std::shared_ptr<LooperPort>* port,
                                                   status_t* status) {
    *status = Check(target, &message, interval, count);
    if (*status != B_OK)
        return nullptr;
    *port = target.port_.lock();
    auto record = std::make_shared<TimerRecord>();
    // A copy made here has no reply channel: replies go nowhere.
    record->message = message;
    record->target = target.handler_;
    record->preferred = target.preferred_;
    record->interval = interval;
    record->left = count;
    // The target can quit after Check has passed, so a refusal here gives the same error as a port
    // that had already gone.
    if (!(*port)->Schedule(record, system_time() + interval)) {
        *status = B_BAD_PORT_ID;
        port->reset();
        return nullptr;
    }
    return record;
}

BMessageRunner::BMessageRunner(BMessenger target, const BMessage& message, bigtime_t interval,
                               int32 count) {
    record_ = Start(target, message, interval, count, &port_, &status_);
}

BMessageRunner::BMessageRunner(BMessenger target, const BMessage* message, bigtime_t interval,
                               int32 count) {
    if (message == nullptr) {
        status_ = B_BAD_VALUE;
        return;
    }
    record_ = Start(target, *message, interval, count, &port_, &status_);
}

BMessageRunner::~BMessageRunner() {
    // A record exists only after a successful start, and then port_ is set too.
    if (record_)
        port_->Unschedule(record_);
}

status_t BMessageRunner::SetInterval(bigtime_t interval) {
    if (status_ != B_OK)
        return status_;
    std::lock_guard lock(port_->queueMutex);
    // Zero is accepted only with exactly one message left; a repeating timer without a gap would
    // be due again at once, without end.
    if (interval < 0 || (interval == 0 && record_->left != 1))
        return B_BAD_VALUE;
    record_->interval = interval;
    if (!record_->scheduled)
        return B_OK;
    // Timers are ordered by due time, so a new time needs a new entry; record_ keeps the record
    // alive between the two.
    port_->timers.erase(record_->slot);
    record_->due = system_time() + interval;
    record_->slot = port_->timers.emplace(record_->due, record_);
    // Only a new earliest timer changes when the looper must wake.
    if (record_->slot == port_->timers.begin())
        port_->notEmpty.notify_one();
    return B_OK;
}

status_t BMessageRunner::SetCount(int32 count) {
    if (status_ != B_OK)
        return status_;
    if (count < -1)
        return B_BAD_VALUE;
    std::shared_ptr<TimerRecord> taken; // released after the mutex
    std::lock_guard lock(port_->queueMutex);
    if (count != 1 && record_->interval == 0)
        return B_BAD_VALUE;
    record_->left = count;
    if (count == 0) {
        if (record_->scheduled) {
            taken = std::move(record_->slot->second);
            port_->timers.erase(record_->slot);
            record_->scheduled = false;
        }
        return B_OK;
    }
    // A pending message keeps its due time: four seconds into a ten-second interval, SetCount(3)
    // still sends the next one after six. On a closed port the count is stored but nothing is
    // scheduled.
    if (record_->scheduled || port_->closed)
        return B_OK;
    record_->due = system_time() + record_->interval;
    record_->slot = port_->timers.emplace(record_->due, record_);
    record_->scheduled = true;
    if (record_->slot == port_->timers.begin())
        port_->notEmpty.notify_one();
    return B_OK;
}

status_t BMessageRunner::GetInfo(bigtime_t* interval, int32* count) const {
    if (status_ != B_OK)
        return status_;
    std::lock_guard lock(port_->queueMutex);
    if (interval != nullptr)
        *interval = record_->interval;
    if (count != nullptr)
        *count = record_->left;
    return B_OK;
}

status_t BMessageRunner::StartSending(BMessenger target, const BMessage* message,
                                      bigtime_t interval, int32 count) {
    // An endless count of -1 is refused here, as no runner would exist to stop it.
    if (message == nullptr || count < 1)
        return B_BAD_VALUE;
    // The schedule holds the only reference: the record goes with its last message, or with
    // the port when the target quits.
    std::shared_ptr<LooperPort> port;
    status_t status = B_OK;
    Start(target, *message, interval, count, &port, &status);
    return status;
}
