/*
 * Keeps one settings store for the program behind a shared lock, which ReadGuard takes when built
 * and releases when destroyed; Format holds a guard while it copies a template out.
 */
#include "config/KPreference.h"

#include <stdexcept>

KPreference::ReadGuard::ReadGuard() : ReadGuard(*KPreference::Instance()) {}

KPreference::ReadGuard::ReadGuard(const KPreference& store) : store_(&store), owner_(true) {
    store_->lock_.lock_shared();
}

KPreference::ReadGuard::~ReadGuard() {
    if (owner_)
        store_->lock_.unlock_shared();
}

KPreference* KPreference::Instance() {
    // The initialiser runs once even when threads arrive together, and no destructor runs at exit.
    static KPreference* store = [] {
        auto* created = new KPreference;
        created->LoadDefaults();
        created->Reload();
        return created;
    }();
    return store;
}

KPreference::KPreference() : font(*be_plain_font) {}

KPreference::~KPreference() = default;

void KPreference::LoadDefaults() {}

void KPreference::Reload() {}

std::string KPreference::Format(const std::string& key) const {
    ReadGuard guard(*this);
    return formats.at(key);
}

std::string KPreference::SettingsFolder() {
    return {};
}
