// The settings of the tests that run a connection: read once inside the process's own empty
// settings folder, with the tests' identity put over them; and a way to change the settings in
// use.
#pragma once

#include <functional>

#include "config/KSettings.h"
#include "config/KSettingsStore.h"

// The settings as the process first read them, inside its empty settings folder, with none of
// the IRC variables of the environment.
KSettingsStore::Snapshot TestSettings();
// Puts the test identity in use over those settings: server 127.0.0.1, nick "kei", user
// "keiuser", real name "Kei Tanaka", no password, quit message "see you", part message "later",
// no startup file, built-in templates.
void ResetTestSettings();
// Puts a changed copy of the settings in use; connections, sessions and windows take it with
// their next line.
void ChangeSettings(const std::function<void(KSettings&)>& change);
