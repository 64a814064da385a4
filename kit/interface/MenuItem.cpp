/*
 * Keeps the state of a menu entry and turns a choice of it into a message. The setters first have
 * the menu that holds the item check its lock, then store the value; those that change what the
 * menu shows also call its ItemsChanged, while SetMessage and the SetTarget calls do not. Invoke
 * draws on that state for the message to copy, the mark to set and the place to send to.
 */
#include <interface/MenuItem.h>

#include <app/Looper.h>
#include <interface/Menu.h>
#include <interface/Window.h>
#include <kernel/OS.h>

BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers)
    : label_(label != nullptr ? label : ""), message_(message), shortcut_(shortcut),
      modifiers_(modifiers) {}

BMenuItem::BMenuItem(BMenu* submenu, BMessage* message)
    : label_(submenu != nullptr ? submenu->Name() : ""), message_(message), submenu_(submenu) {
    // A menu disabled before it was given an item stays disabled through the item.
    if (submenu != nullptr) {
        enabled_ = submenu->enabled_;
        submenu->superitem_ = this;
    }
}

BMenuItem::~BMenuItem() = default;

void BMenuItem::SetLabel(const char* label) {
    AssertLocked();
    std::string next = label != nullptr ? label : "";
    if (next == label_)
        return;
    label_ = std::move(next);
    if (menu_ != nullptr)
        menu_->ItemsChanged();
}

void BMenuItem::SetEnabled(bool enabled) {
    AssertLocked();
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    if (menu_ != nullptr)
        menu_->ItemsChanged();
}

bool BMenuItem::IsEnabled() const {
    return enabled_ && (menu_ == nullptr || menu_->IsEnabled());
}

// The other items are cleared through marked_ directly, so marking B where A was marked gives a
// single ItemsChanged, once both flags are final. Unmarking an item in radio mode leaves the menu
// with no mark.
void BMenuItem::SetMarked(bool marked) {
    AssertLocked();
    if (marked && menu_ != nullptr && menu_->IsRadioMode()) {
        for (int32 i = 0; i < menu_->CountItems(); i++) {
            BMenuItem* other = menu_->ItemAt(i);
            if (other != this)
                other->marked_ = false;
        }
    }
    if (marked == marked_)
        return;
    marked_ = marked;
    if (menu_ != nullptr)
        menu_->ItemsChanged();
}

void BMenuItem::SetShortcut(char shortcut, uint32 modifiers) {
    AssertLocked();
    shortcut_ = shortcut;
    modifiers_ = modifiers;
    if (menu_ != nullptr)
        menu_->ItemsChanged();
}

char BMenuItem::Shortcut(uint32* modifiers) const {
    if (modifiers != nullptr)
        *modifiers = modifiers_;
    return shortcut_;
}

void BMenuItem::SetMessage(BMessage* message) {
    AssertLocked();
    message_.reset(message);
}

// A looper passed alone as the handler is addressed as a looper. When no messenger can be made,
// the error is returned before target_ is touched, so the earlier target stays in force.
status_t BMenuItem::SetTarget(BHandler* handler, BLooper* looper) {
    AssertLocked();
    if (handler == nullptr && looper == nullptr) {
        target_ = BMessenger();
        hasTarget_ = false;
        return B_OK;
    }
    status_t status = B_OK;
    BMessenger messenger;
    if (auto* asLooper = dynamic_cast<BLooper*>(handler); asLooper != nullptr && looper == nullptr)
        messenger = BMessenger(asLooper);
    else
        messenger = BMessenger(handler, looper, &status);
    if (status != B_OK)
        return status;
    target_ = messenger;
    hasTarget_ = true;
    return B_OK;
}

status_t BMenuItem::SetTarget(const BMessenger& messenger) {
    AssertLocked();
    target_ = messenger;
    hasTarget_ = true;
    return B_OK;
}

BHandler* BMenuItem::Target(BLooper** looper) const {
    if (!hasTarget_) {
        if (looper != nullptr)
            *looper = nullptr;
        return nullptr;
    }
    return target_.Target(looper);
}

BWindow* BMenuItem::OwnerWindow() const {
    return menu_ != nullptr ? menu_->TopMenu()->Window() : nullptr;
}

// An item in no menu has nothing to check against, so it can be set up before it is added.
void BMenuItem::AssertLocked(BLooper::CallSite call) const {
    if (menu_ != nullptr)
        menu_->AssertLocked(call);
}

status_t BMenuItem::Invoke(BMessage* message) {
    if (message == nullptr)
        message = message_.get();
    if (message == nullptr || !IsEnabled())
        return B_BAD_VALUE;
    // The mark is set before the message goes out and stays even when sending fails.
    if (menu_ != nullptr && menu_->IsRadioMode())
        SetMarked(true);
    // The extra fields go into a copy; added to message_ itself they would pile up with each
    // choice. "source" is a bare pointer, good only while the item lives.
    BMessage copy(*message);
    copy.AddInt64("when", system_time());
    copy.AddPointer("source", this);
    copy.AddInt32("index", menu_ != nullptr ? menu_->IndexOf(this) : -1);
    // hasTarget_ decides here, not whether the target still exists, so an explicit target that has
    // gone does not fall back to the window.
    if (hasTarget_)
        return target_.SendMessage(&copy);
    BWindow* window = OwnerWindow();
    if (window == nullptr)
        return B_BAD_HANDLER;
    return window->PostMessage(&copy, window);
}
