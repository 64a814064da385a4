// One entry of a menu: a label with an optional message, Command shortcut, check mark and
// submenu.
//
// Items are used on the thread of the window whose menu bar holds them. Invoking an item sends
// a copy of its message, with "when", "source" and "index" (the item's position in its menu)
// added, to the item's target: an explicit handler or looper, or else the window that owns the
// menu bar.
#pragma once

#include <memory>
#include <string>

#include <app/Looper.h>
#include <app/Message.h>
#include <app/Messenger.h>

class BHandler;
class BMenu;
class BWindow;

class BMenuItem {
public:
    // The item owns the message. shortcut is a character matched without case; modifiers are
    // those held with the Command key (B_SHIFT_KEY, B_CONTROL_KEY, B_OPTION_KEY).
    BMenuItem(const char* label, BMessage* message, char shortcut = 0, uint32 modifiers = 0);
    // An item that opens the submenu, labelled with the submenu's name; the item owns it. A
    // message makes the item itself choosable as well.
    explicit BMenuItem(BMenu* submenu, BMessage* message = nullptr);
    virtual ~BMenuItem();
    BMenuItem(const BMenuItem&) = delete;
    BMenuItem& operator=(const BMenuItem&) = delete;

    void SetLabel(const char* label);
    const char* Label() const { return label_.c_str(); }

    // Whether the item can be chosen: its own state, and that of every menu above it.
    void SetEnabled(bool enabled);
    bool IsEnabled() const;
    // In a menu in radio mode, marking an item unmarks the others.
    void SetMarked(bool marked);
    bool IsMarked() const { return marked_; }

    void SetShortcut(char shortcut, uint32 modifiers);
    char Shortcut(uint32* modifiers = nullptr) const;

    BMenu* Submenu() const { return submenu_.get(); }
    // The menu that holds this item.
    BMenu* Menu() const { return menu_; }

    void SetMessage(BMessage* message);
    BMessage* Message() const { return message_.get(); }
    uint32 Command() const { return message_ != nullptr ? message_->what : 0; }

    // The handler must be attached to a looper, or be a looper; a null handler with a looper
    // aims at that looper's preferred handler; both null go back to the default target.
    status_t SetTarget(BHandler* handler, BLooper* looper = nullptr);
    status_t SetTarget(const BMessenger& messenger);
    // The explicit target, or null for the default and for a target that has gone.
    BHandler* Target(BLooper** looper = nullptr) const;
    BMessenger Messenger() const { return target_; }

    // Sends a copy of message (the item's own when null) to the target. Marks the item when
    // its menu is in radio mode. Fails for a disabled item and for an item without a message.
    virtual status_t Invoke(BMessage* message = nullptr);

    virtual bool IsSeparator() const { return false; }

protected:
    // The window whose menu bar holds the item, or null.
    BWindow* OwnerWindow() const;

private:
    friend class BMenu;

    // Items belong to the window of their menu's bar (BMenu::AssertLocked).
    void AssertLocked(BLooper::CallSite call = {}) const;

    std::string label_;
    std::unique_ptr<BMessage> message_;
    std::unique_ptr<BMenu> submenu_;
    BMenu* menu_ = nullptr;
    char shortcut_ = 0;
    uint32 modifiers_ = 0;
    bool enabled_ = true;
    bool marked_ = false;
    BMessenger target_;
    bool hasTarget_ = false;
};
