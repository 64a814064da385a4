/*
 * Windows are tracked by position: freeing one leaves a gap that keeps the indexes of later
 * windows unchanged, and Add fills the first gap before it lengthens the list. A window's stay
 * ends with Remove, or earlier with RemoveChannel. The public methods take the lock themselves and
 * hand back copies, so callers act on windows after it is released.
 */
#include "connection/KWindowSlots.h"

#include <algorithm>
#include <utility>

#include <interface/Window.h>

void KWindowSlots::Add(BWindow* window, const std::string& target) {
    Slot slot{window, BMessenger(static_cast<const BLooper*>(window)), target, false};
    std::lock_guard lock(lock_);
    // Free means a null pointer, not a failed Present(): the slot of a window that has quit stays
    // taken until its own removal, which must still find it. With slots A, free, C, a new window
    // gets index 1.
    auto free = std::find_if(slots_.begin(), slots_.end(),
                             [](const Slot& s) { return s.window == nullptr; });
    if (free == slots_.end())
        slots_.push_back(std::move(slot));
    else
        *free = std::move(slot);
}

KWindowSlots::Slot KWindowSlots::Remove(const BWindow* window) {
    // Free slots hold null too, so a null argument would match one of them.
    if (window == nullptr)
        return {};
    std::lock_guard lock(lock_);
    // A window that has quit may have left its address to a newer window: a slot whose window
    // is gone is the one the older 'wcls' means, and it is handled first.
    auto named = [&](bool present) {
        return std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) {
            return s.window == window && s.handle.IsValid() == present;
        });
    };
    auto found = named(false);
    if (found == slots_.end())
        found = named(true);
    Slot removed;
    if (found != slots_.end())
        removed = std::exchange(*found, Slot{});
    DropFreeSlotsAtEnd();
    return removed;
}

BMessenger KWindowSlots::RemoveChannel(std::string_view target) {
    std::lock_guard lock(lock_);
    auto found = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) {
        // The private window may have the same target as a channel, so its slot is passed over.
        return s.target == target && !s.isPrivate && s.Present();
    });
    if (found == slots_.end())
        return BMessenger();
    BMessenger handle = std::exchange(*found, Slot{}).handle;
    DropFreeSlotsAtEnd();
    return handle;
}

// The caller must hold lock_, which is not recursive. From A, free, C, removing C leaves just A;
// removing A instead keeps all three positions.
void KWindowSlots::DropFreeSlotsAtEnd() {
    while (!slots_.empty() && slots_.back().window == nullptr)
        slots_.pop_back();
}

void KWindowSlots::MarkPrivate(const BWindow* window) {
    std::lock_guard lock(lock_);
    // Every slot is assigned, so the mark leaves any earlier holder; a window not in the list
    // leaves no slot marked.
    for (Slot& slot : slots_)
        slot.isPrivate = slot.window == window && slot.Present();
}

void KWindowSlots::SetPrivateTarget(const std::string& target) {
    std::lock_guard lock(lock_);
    for (Slot& slot : slots_) {
        if (slot.isPrivate)
            slot.target = target;
    }
}

BMessenger KWindowSlots::Find(std::string_view target, BWindow** window) const {
    std::lock_guard lock(lock_);
    for (const Slot& slot : slots_) {
        if (slot.target == target && slot.Present()) {
            if (window != nullptr)
                *window = slot.window;
            return slot.handle;
        }
    }
    if (window != nullptr)
        *window = nullptr;
    return BMessenger();
}

BMessenger KWindowSlots::HandleOf(const BWindow* window) const {
    std::lock_guard lock(lock_);
    for (const Slot& slot : slots_) {
        if (slot.window == window && slot.Present())
            return slot.handle;
    }
    return BMessenger();
}

BWindow* KWindowSlots::At(int32 index) const {
    std::lock_guard lock(lock_);
    if (index < 0 || size_t(index) >= slots_.size() || !slots_[size_t(index)].Present())
        return nullptr;
    return slots_[size_t(index)].window;
}

std::vector<BWindow*> KWindowSlots::Windows() const {
    std::vector<BWindow*> windows;
    std::lock_guard lock(lock_);
    // Targets() gives the same positions but locks separately, so the list can change between the
    // two calls; Copy() gives one consistent view.
    for (const Slot& slot : slots_)
        windows.push_back(slot.Present() ? slot.window : nullptr);
    return windows;
}

std::vector<std::string> KWindowSlots::Targets() const {
    std::vector<std::string> targets;
    std::lock_guard lock(lock_);
    for (const Slot& slot : slots_)
        targets.push_back(slot.Present() ? slot.target : std::string());
    return targets;
}

std::vector<KWindowSlots::Slot> KWindowSlots::Copy() const {
    std::lock_guard lock(lock_);
    return slots_;
}
