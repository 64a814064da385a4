// One snapshot of the program's settings: connection identity, display font and colours, canned
// messages, the startup file and the display templates.
//
// A snapshot is a plain value. The program's current one is kept by KSettingsStore and shared
// as an immutable object: a reader takes it once and keeps it for as long as it needs it, and a
// reload makes a new snapshot instead of changing the one in use. Tests make their own.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <interface/Font.h>
#include <interface/GraphicsDefs.h>
#include <support/SupportDefs.h>

#include "config/TemplateId.h"

struct ConfigKey;
struct SettingSlot;

class KSettings {
public:
    // Built-in values only.
    KSettings();

    // Built-in values and the environment and account fall-backs.
    static KSettings Defaults();

    // The environment and account fall-backs over what is set.
    void LoadDefaults();
    // Rereads the configuration file and the format file it names over what is set, then
    // applies the derived defaults: a reload changes only what the files give. Reports nothing.
    void Reload();

    const std::string& Template(TemplateId id) const { return templates[IndexOf(id)]; }
    void SetTemplate(TemplateId id, std::string text) { templates[IndexOf(id)] = std::move(text); }
    // The template of a key of the format table. Throws std::out_of_range for a key that is
    // not in the table.
    const std::string& Format(std::string_view key) const;

    // The program's settings folder, "$XDG_CONFIG_HOME/Brannoch/" ("~/.config/Brannoch/" by
    // default), ending in '/'; empty when no home folder can be found.
    static std::string SettingsFolder();
    // The configuration file's name inside that folder.
    static constexpr const char* kConfigFileName = "Orvellan.conf";

    // The usual ports of IRC, plain and over TLS.
    static constexpr uint16 kPlainPort = 6667;
    static constexpr uint16 kTlsPort = 6697;

    std::string server;
    uint16 port = kPlainPort;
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
    // Conversation logs (see log/KConversationLog.h).
    bool log = false;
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
    // The server mask of IRCnet's masked channels: "%name" stands for "#name:<mask>".
    std::string channelMask = "*.jp";
    // The encoding of the lines sent: "JIS", "UTF-8", or empty for the server's choice; and
    // the channels that talk the other one, by name (see protocol/KOutgoingEncoding).
    std::string encoding;
    std::string utf8Channels;
    std::string jisChannels;
    // Scrollback limit: the most lines an output pane keeps, the oldest going first; 0 keeps
    // them all.
    int32 scrollbackLines = 100000;
    // Channel windows open at most (0: no cap); a JOIN beyond it gets no window.
    size_t channelWindowCap = 100;
    // The link: TLS with the server's certificate checked, or pinned by its SHA-256
    // fingerprint; a client certificate and its key (paths); how long a connect may take, in
    // seconds; and whether a lost link is made again on its own.
    bool tls = false;
    std::string tlsFingerprint;
    std::string tlsCertificate;
    std::string tlsKey; // a secret's file: its contents are never read but by OpenSSL
    int32 connectTimeout = 20;
    bool reconnect = true;
    // Whether Port (or IRCPORT) was given: without it, TLS uses 6697.
    bool portGiven = false;
    uint16 ServerPort() const { return tls && !portGiven ? kTlsPort : port; }
    // Highlights and notifications: lines that name the user's nickname, or one of these
    // words (separated by spaces or commas), are drawn in the highlight colour; such a line
    // or a private message in a window that is not active raises a desktop notification.
    std::string highlightWords;
    rgb_color highlightColor = make_color(192, 0, 128);
    bool notifications = true;
    // Capabilities, SASL login and liveness (see protocol/KSaslLogin.h, protocol/KLiveness.h).
    std::string saslMechanism; // "PLAIN", "EXTERNAL", or empty: PLAIN when an account is set
    std::string saslAccount;
    std::string saslPassword; // a secret: never printed, logged or shown
    std::string saslRequired; // anything but "false" keeps the link only with a login
    std::string pingAfter;    // seconds of quiet before a PING; "0" never
    std::string pingWait;     // seconds the PING's answer may take
    // One text for each template, in the order of TemplateId.
    std::array<std::string, kTemplateCount> templates;

private:
    // Steps of Reload.
    void ApplyConfig(const std::vector<SettingSlot>& slots, const std::string& folder);
    void ApplySetting(const ConfigKey& key, const std::string& value, const std::string& folder);
    void ApplyDerivedDefaults();
    void ApplyFormatFile(const std::vector<SettingSlot>& slots);
};
