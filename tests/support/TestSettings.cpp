/*
 * Keeps the first snapshot as a baseline and puts changed copies of settings in use. A reset
 * starts from the baseline, so earlier changes are dropped; ChangeSettings() starts from the
 * settings in use, so its changes add up until the next reset.
 */
#include "tests/support/TestSettings.h"

#include <cstdlib>
#include <utility>

#include "tests/support/SettingsFolder.h"

KSettingsStore::Snapshot TestSettings() {
    static KSettingsStore::Snapshot first = [] {
        ProcessSettingsFolder();
        for (const char* name :
             {"IRCSERVER", "IRCPORT", "IRCNAME", "NAME", "IRCNICK", "IRCPASSWORD"})
            unsetenv(name);
        return KSettingsStore::Current();
    }();
    return first;
}

void ResetTestSettings() {
    KSettings settings = *TestSettings();
    settings.server = "127.0.0.1";
    settings.nickName = "kei";
    settings.userName = "keiuser";
    settings.realName = "Kei Tanaka";
    settings.password.clear();
    settings.quitMessage = "see you";
    settings.partMessage = "later";
    settings.startupFile.clear();
    // A lost link stays lost unless a test asks for it to be made again.
    settings.reconnect = false;
    KSettingsStore::Install(std::move(settings));
}

void ChangeSettings(const std::function<void(KSettings&)>& change) {
    // Called for its effect alone: the first snapshot must be taken in the test folder before
    // Current() is read here.
    TestSettings();
    KSettings settings = *KSettingsStore::Current();
    change(settings);
    KSettingsStore::Install(std::move(settings));
}
