#include "config/KSettingsStore.h"

#include <atomic>
#include <mutex>

namespace {

struct Store {
    // Held only to copy or replace the pointer: never while a snapshot is built or read.
    std::mutex pointerLock;
    KSettingsStore::Snapshot current;
    // Serializes reloads, so that one that started later never puts in an older result.
    std::mutex reloadLock;
    std::atomic<uint64_t> generation{0};
};

Store& TheStore() {
    // Never destroyed: threads may read the settings until the process ends.
    static Store* store = [] {
        auto* made = new Store;
        KSettings settings = KSettings::Defaults();
        settings.Reload();
        made->current = std::make_shared<const KSettings>(std::move(settings));
        return made;
    }();
    return *store;
}

void Swap(Store& store, KSettingsStore::Snapshot next) {
    {
        std::lock_guard lock(store.pointerLock);
        store.current.swap(next);
        store.generation.fetch_add(1, std::memory_order_release);
    }
    // The old snapshot, if this was its last holder, goes here, outside the lock.
}

} // namespace

KSettingsStore::Snapshot KSettingsStore::Current() {
    Store& store = TheStore();
    std::lock_guard lock(store.pointerLock);
    return store.current;
}

void KSettingsStore::Reload() {
    Store& store = TheStore();
    std::lock_guard reload(store.reloadLock);
    KSettings next = *Current();
    next.Reload();
    Swap(store, std::make_shared<const KSettings>(std::move(next)));
}

void KSettingsStore::Install(KSettings settings) {
    Store& store = TheStore();
    std::lock_guard reload(store.reloadLock);
    Swap(store, std::make_shared<const KSettings>(std::move(settings)));
}

uint64_t KSettingsStore::Generation() {
    return TheStore().generation.load(std::memory_order_acquire);
}
