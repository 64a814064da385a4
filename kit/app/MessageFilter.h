// A hook that sees messages before they are dispatched and may skip them or change their
// target handler.
#pragma once

#include <app/Message.h>

class BHandler;
class BLooper;
class BMessageFilter;

enum filter_result { B_SKIP_MESSAGE, B_DISPATCH_MESSAGE };
enum message_delivery { B_ANY_DELIVERY, B_DROPPED_DELIVERY, B_PROGRAMMED_DELIVERY };
enum message_source { B_ANY_SOURCE, B_REMOTE_SOURCE, B_LOCAL_SOURCE };

using filter_hook = filter_result (*)(BMessage* message, BHandler** target,
                                      BMessageFilter* filter);

class BMessageFilter {
public:
    explicit BMessageFilter(uint32 what, filter_hook hook = nullptr);
    BMessageFilter(message_delivery delivery, message_source source, filter_hook hook = nullptr);
    BMessageFilter(message_delivery delivery, message_source source, uint32 what,
                   filter_hook hook = nullptr);
    virtual ~BMessageFilter() = default;

    // The default calls the hook, if there is one, and otherwise dispatches.
    virtual filter_result Filter(BMessage* message, BHandler** target);

    message_delivery MessageDelivery() const { return delivery_; }
    message_source MessageSource() const { return source_; }
    uint32 Command() const { return what_; }
    bool FiltersAnyCommand() const { return anyCommand_; }
    BLooper* Looper() const { return looper_; }

    // Whether a message posted in this process matches the filter's conditions. Every message
    // here is delivered by a program and comes from this process.
    bool Matches(const BMessage* message) const;

private:
    friend class BLooper;
    friend class BHandler;

    message_delivery delivery_ = B_ANY_DELIVERY;
    message_source source_ = B_ANY_SOURCE;
    uint32 what_ = 0;
    bool anyCommand_ = true;
    filter_hook hook_ = nullptr;
    BLooper* looper_ = nullptr;
};
