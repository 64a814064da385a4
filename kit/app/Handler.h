// Something that receives messages inside a looper.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <app/Message.h>

class BLooper;
class BMessageFilter;

class BHandler {
public:
    explicit BHandler(const char* name = nullptr);
    virtual ~BHandler();
    BHandler(const BHandler&) = delete;
    BHandler& operator=(const BHandler&) = delete;

    // The default passes the message on to the next handler, if there is one.
    virtual void MessageReceived(BMessage* message);

    BLooper* Looper() const { return looper_; }
    const char* Name() const { return name_.c_str(); }
    void SetName(const char* name) { name_ = name != nullptr ? name : ""; }
    BHandler* NextHandler() const { return nextHandler_; }
    void SetNextHandler(BHandler* handler) { nextHandler_ = handler; }

    // Filters applied to messages aimed at this handler. The handler owns what it is given;
    // RemoveFilter hands ownership back.
    void AddFilter(BMessageFilter* filter);
    bool RemoveFilter(BMessageFilter* filter);
    const std::vector<std::unique_ptr<BMessageFilter>>& FilterList() const { return filters_; }

    bool LockLooper();
    void UnlockLooper();

private:
    friend class BLooper;

    std::string name_;
    BLooper* looper_ = nullptr;
    BHandler* nextHandler_ = nullptr;
    std::vector<std::unique_ptr<BMessageFilter>> filters_;
};
