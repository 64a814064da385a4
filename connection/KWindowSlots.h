// The chat windows of a connection, by slot. A slot holds its window through a messenger,
// which knows whether the window is still there: posting to or locking a window that has quit
// fails cleanly, and a window that has quit counts as a free slot for every reader until its
// 'wcls' frees the slot for good. Each slot keeps its own copy of the window's target name, so
// no reader follows a window to learn it.
//
// The list has a lock of its own, held only while the slots are read or changed and never
// while a window is locked or called. It is shared, so that the application's window order can
// read it without following a connection that may be ending.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <app/Messenger.h>

class BWindow;

class KWindowSlots {
public:
    struct Slot {
        // Compared with, never followed: only `handle` reaches the window.
        BWindow* window = nullptr;
        BMessenger handle;
        std::string target;
        bool isPrivate = false;

        // A window that has quit is no longer present, though its slot is still taken.
        bool Present() const { return window != nullptr && handle.IsValid(); }
    };

    // The first free slot, or a new one at the end. The window must be alive.
    void Add(BWindow* window, const std::string& target);
    // Frees the slot of the window a 'wcls' names and drops free slots from the end; the slot
    // as it was, or an empty one when the window had none.
    Slot Remove(const BWindow* window);
    // Frees the slot of the present channel window of this target; its handle, or an empty
    // messenger when there was none.
    BMessenger RemoveChannel(std::string_view target);
    // Marks the slot of a live window as the private window's.
    void MarkPrivate(const BWindow* window);
    void SetPrivateTarget(const std::string& target);

    // The first present window with exactly this target; an empty messenger when none.
    BMessenger Find(std::string_view target, BWindow** window) const;
    // The handle of a present window; an empty messenger when it is not in the list.
    BMessenger HandleOf(const BWindow* window) const;
    // The present window in a slot, null for a free slot or an index outside the list.
    BWindow* At(int32 index) const;
    // Every slot, a window that has quit as null (its target empty).
    std::vector<BWindow*> Windows() const;
    std::vector<std::string> Targets() const;
    std::vector<Slot> Copy() const;

private:
    void DropFreeSlotsAtEnd();

    mutable std::mutex lock_;
    std::vector<Slot> slots_;
};
