/*
 * Decides whether a posted message meets a filter's conditions and, separately, runs the filter's
 * hook; Filter does not call Matches, so testing the conditions is up to the caller.
 */
#include <app/MessageFilter.h>

BMessageFilter::BMessageFilter(uint32 what, filter_hook hook)
    : what_(what), anyCommand_(false), hook_(hook) {}

BMessageFilter::BMessageFilter(message_delivery delivery, message_source source, filter_hook hook)
    : delivery_(delivery), source_(source), hook_(hook) {}

BMessageFilter::BMessageFilter(message_delivery delivery, message_source source, uint32 what,
                               filter_hook hook)
    : delivery_(delivery), source_(source), what_(what), anyCommand_(false), hook_(hook) {}

filter_result BMessageFilter::Filter(BMessage* message, BHandler** target) {
    return hook_ != nullptr ? hook_(message, target, this) : B_DISPATCH_MESSAGE;
}

bool BMessageFilter::Matches(const BMessage* message) const {
    // Such filters match nothing, even with the right command; programmed delivery and local
    // source pass like the B_ANY values.
    if (delivery_ == B_DROPPED_DELIVERY || source_ == B_REMOTE_SOURCE)
        return false;
    return anyCommand_ || message->what == what_;
}
