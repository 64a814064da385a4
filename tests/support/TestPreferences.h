// The preference store of the tests that run a connection, in the process's own empty settings
// folder, with the connection tests' identity.
#pragma once

#include "config/KPreference.h"

// The store, made at the first call with none of the IRC variables of the environment.
KPreference* TestPreferences();
// Puts the test identity back: nick "kei", user "keiuser", real name "Kei Tanaka", no password,
// quit message "see you", part message "later", no startup file, echo ">%NICK< %MESSAGE".
KPreference* ResetTestPreferences();
