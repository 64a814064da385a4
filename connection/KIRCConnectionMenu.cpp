// The Channel menu: one item per window slot, rebuilt from the slot list each time a window's
// menus are about to be used. An item's position is its slot, which the menu item hands to the
// window as "index" when it is chosen.
#include <string>
#include <vector>

#include <app/Message.h>
#include <interface/Menu.h>
#include <interface/MenuItem.h>

#include "app/MessageCodes.h"
#include "connection/KIRCConnection.h"

namespace {

constexpr const char* kPrivateLabel = "Private";
constexpr const char* kPartedLabel = "parted";
// Slots 0 to 9 have Command+digit.
constexpr size_t kShortcutSlots = 10;

} // namespace

void KIRCConnection::BuildChannelMenu(BMenu* menu) {
    if (menu == nullptr)
        return;
    for (int32 i = menu->CountItems() - 1; i >= 0; i--)
        delete menu->RemoveItem(i);

    // One copy of the slots taken under the list's lock; no window is touched.
    // A window that has quit shows as a free slot.
    std::vector<KWindowSlots::Slot> slots = windows->Copy();
    for (size_t slot = 0; slot < slots.size(); slot++) {
        char shortcut = slot < kShortcutSlots ? char('0' + slot) : 0;
        BMenuItem* item;
        if (slot == 0) {
            item = new BMenuItem(kPrivateLabel, new BMessage(kMsgChannelSelect), shortcut);
        } else if (slots[slot].Present()) {
            item = new BMenuItem(slots[slot].target.c_str(), new BMessage(kMsgChannelSelect),
                                 shortcut);
        } else {
            item = new BMenuItem(kPartedLabel, nullptr);
            item->SetEnabled(false);
        }
        menu->AddItem(item);
    }
}
