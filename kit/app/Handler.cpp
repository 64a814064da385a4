/*
 * Passes messages along a chain of handlers and keeps each handler's filters, which may change
 * only under the looper's lock once the handler has a looper.
 */
#include <app/Handler.h>

#include <algorithm>

#include <app/Looper.h>
#include <app/MessageFilter.h>

BHandler::BHandler(const char* name) : name_(name != nullptr ? name : "") {}

BHandler::~BHandler() {
    // A looper is its own handler; by now its BLooper part is already destroyed, so RemoveHandler
    // must not be called on it.
    if (looper_ != nullptr && looper_ != this)
        looper_->RemoveHandler(this);
}

void BHandler::MessageReceived(BMessage* message) {
    if (nextHandler_ != nullptr && nextHandler_ != this)
        nextHandler_->MessageReceived(message);
}

void BHandler::AddFilter(BMessageFilter* filter) {
    if (looper_ != nullptr)
        looper_->AssertLocked();
    if (filter == nullptr)
        return;
    filter->looper_ = looper_;
    filters_.emplace_back(filter);
}

bool BHandler::RemoveFilter(BMessageFilter* filter) {
    if (looper_ != nullptr)
        looper_->AssertLocked();
    auto it = std::find_if(filters_.begin(), filters_.end(),
                           [&](const auto& owned) { return owned.get() == filter; });
    if (it == filters_.end())
        return false;
    // Released before the erase, which would otherwise delete the filter the caller is taking
    // back.
    it->release();
    filters_.erase(it);
    filter->looper_ = nullptr;
    return true;
}

bool BHandler::LockLooper() { return looper_ != nullptr && looper_->Lock(); }

void BHandler::UnlockLooper() {
    if (looper_ != nullptr)
        looper_->Unlock();
}
