// The program's one settings store: connection identity, display font and colours, canned
// messages, the startup file and the message format templates.
//
// Reading the store from any thread:
//
//     KPreference* prefs = KPreference::Instance();
//     {
//         KPreference::ReadGuard guard;
//         std::string nick = prefs->nickName;
//         std::string line = prefs->Format("JOIN");   // throws std::out_of_range if unknown
//     }
//
// Reload runs on the application's thread and replaces strings, the font and templates in
// place. It takes the store's lock exclusively; a ReadGuard takes it shared, so a reload never
// overlaps a reader that holds a guard. Guards nest on one thread (an inner guard is free), so a
// caller may hold one around a whole template expansion that itself calls Format. Copy what you
// need while the guard is held; references into the store are only good until it is released.
// Never call Reload while the calling thread holds a ReadGuard.
#pragma once

#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

#include <interface/Font.h>
#include <interface/GraphicsDefs.h>
#include <support/SupportDefs.h>

struct ConfigKey;
struct SettingSlot;

class KPreference {
public:
    // Holds the store's lock for reading for as long as it lives.
    class ReadGuard {
    public:
        ReadGuard();
        explicit ReadGuard(const KPreference& store);
        ~ReadGuard();
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;

    private:
        const KPreference* store_;
        bool owner_;
        // The guard this one is nested in on the same thread; guards live on the stack and end
        // in the reverse order of their start.
        const ReadGuard* outer_;
    };

    // The single store; the first call creates it (built-in values, LoadDefaults, Reload).
    static KPreference* Instance();

    virtual ~KPreference();
    KPreference(const KPreference&) = delete;
    KPreference& operator=(const KPreference&) = delete;

    // Built-in values and the environment and account fall-backs; runs once, at creation.
    void LoadDefaults();
    // Rereads the configuration file and the format file it names, then applies the derived
    // defaults. Reports nothing.
    void Reload();

    // The template for key, copied under the store's lock. Throws std::out_of_range for a key
    // that is not in the table.
    std::string Format(const std::string& key) const;

    // The program's settings folder, "$XDG_CONFIG_HOME/Brannoch/" ("~/.config/Brannoch/" by
    // default), ending in '/'; empty when no home folder can be found.
    static std::string SettingsFolder();

    std::string server;
    uint16 port = 6667;
    std::string userName;
    std::string realName;
    std::string realNameFamily;
    std::string realNameGiven;
    std::string realNameAdana;
    std::string realNameYomi;
    std::string nickName;
    std::string password; // a secret: never printed, logged or shown
    BFont font;
    bool showTime = false;
    std::string startupFile;
    rgb_color textColor = make_color(0, 0, 0);
    rgb_color backgroundColor = make_color(255, 255, 255);
    rgb_color selectionColor = make_color(128, 128, 128);
    rgb_color errorColor = make_color(192, 0, 0);
    rgb_color systemColor = make_color(0, 64, 0);
    rgb_color timeColor = make_color(0, 0, 192);
    std::string awayMessage;
    std::string partMessage;
    std::string quitMessage;
    // Template key to template; exactly the 44 keys of the format table, compared exactly.
    // Looked up by any string type, without making a key string.
    std::map<std::string, std::string, std::less<>> formats;

protected:
    // Built-in values only. Instance() is the program's way in; tests derive to make their own.
    KPreference();

private:
    // Steps of Reload, run with the lock held exclusively.
    void ApplyConfig(const std::vector<SettingSlot>& slots, const std::string& folder);
    void ApplySetting(const ConfigKey& key, const std::string& value, const std::string& folder);
    void ApplyDerivedDefaults();
    void ApplyFormatFile(const std::vector<SettingSlot>& slots);

    mutable std::shared_mutex lock_;
};
