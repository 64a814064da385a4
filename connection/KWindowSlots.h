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

class KOrvellWindow;

class KWindowSlots {
public:
    struct Slot {
        // Compared with, never followed: only `handle` reaches the window.
        KOrvellWindow* window = nullptr;
        BMessenger handle;
        std::string target;
        bool isPrivate = false;

        // A window that has quit is no longer present, though its slot is still taken.
        bool Present() const { return window != nullptr && handle.IsValid(); }
    };

    // The first free slot, or a new one at the end. The window must be alive.
    void Add(KOrvellWindow* window, const std::string& target);
    // Frees the slot of the window a 'wcls' names and drops free slots from the end; true
    // when that was the private window's slot.
    bool Remove(const KOrvellWindow* window);
    // Marks the slot of a live window as the private window's.
    void MarkPrivate(const KOrvellWindow* window);
    void SetPrivateTarget(const std::string& target);

    // The first present window with exactly this target; an empty messenger when none.
    BMessenger Find(std::string_view target, KOrvellWindow** window) const;
    // The handle of a present window; an empty messenger when it is not in the list.
    BMessenger HandleOf(const KOrvellWindow* window) const;
    // The present window in a slot, null for a free slot or an index outside the list.
    KOrvellWindow* At(int32 index) const;
    // Every slot, a window that has quit as null (its target empty).
    std::vector<KOrvellWindow*> Windows() const;
    std::vector<std::string> Targets() const;
    std::vector<Slot> Copy() const;

private:
    mutable std::mutex lock_;
    std::vector<Slot> slots_;
};
