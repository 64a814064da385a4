// A line between groups of menu items: never enabled, never chosen.
#pragma once

#include <interface/MenuItem.h>

class BSeparatorItem : public BMenuItem {
public:
    BSeparatorItem();
    ~BSeparatorItem() override;

    status_t Invoke(BMessage* message = nullptr) override;
    bool IsSeparator() const override { return true; }
};
