/*
 * Builds a disabled menu item without a label, whose Invoke refuses with B_BAD_VALUE.
 */
#include <interface/SeparatorItem.h>

BSeparatorItem::BSeparatorItem() : BMenuItem("", nullptr) {
    SetEnabled(false);
}

BSeparatorItem::~BSeparatorItem() = default;

status_t BSeparatorItem::Invoke(BMessage*) {
    return B_BAD_VALUE;
}
