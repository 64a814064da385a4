// The settings in use: one immutable snapshot, shared by every thread that reads it. A reload
// builds a new snapshot beside the one in use and then swaps it in; a reader keeps the snapshot
// it took, unchanged, for as long as it holds it.
#pragma once

#include <cstdint>
#include <memory>

#include "config/KSettings.h"

class KSettingsStore {
public:
    using Snapshot = std::shared_ptr<const KSettings>;

    // The snapshot in use; the first call makes it from the defaults and the files. Any thread.
    static Snapshot Current();
    // Reads the files again over a copy of the snapshot in use, then puts the copy in use.
    // Any thread; two reloads never interleave.
    static void Reload();
    // Puts these settings in use as they stand.
    static void Install(KSettings settings);
    // Grows by one with each snapshot put in use: what is worked out from a snapshot is good as
    // long as this has not changed. Any thread; costs one atomic read.
    static uint64_t Generation();
};
