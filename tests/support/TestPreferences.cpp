/*
 * Fetches the preference store once and writes the test values into that same object at each
 * reset. Fields that the reset does not name keep what an earlier test put there.
 */
#include "tests/support/TestPreferences.h"

#include <cstdlib>

#include "config/KPreference.h"
#include "tests/support/SettingsFolder.h"

KPreference* TestPreferences() {
    static KPreference* store = [] {
        // The folder and the cleared variables come before Instance(), so that the store's first
        // reading finds neither the user's files nor their environment.
        ProcessSettingsFolder();
        for (const char* name :
             {"IRCSERVER", "IRCPORT", "IRCNAME", "NAME", "IRCNICK", "IRCPASSWORD"})
            unsetenv(name);
        return KPreference::Instance();
    }();
    return store;
}

KPreference* ResetTestPreferences() {
    KPreference* store = TestPreferences();
    store->server = "127.0.0.1";
    store->nickName = "kei";
    store->userName = "keiuser";
    store->realName = "Kei Tanaka";
    store->password.clear();
    store->quitMessage = "see you";
    store->partMessage = "later";
    store->startupFile.clear();
    store->formats["PRIVMSG.self"] = ">%NICK< %MESSAGE";
    return store;
}
