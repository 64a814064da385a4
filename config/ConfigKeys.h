// The keys of the configuration file and what each one sets in the store.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include <interface/GraphicsDefs.h>

class KSettings;

enum class ConfigEffect {
    Text,       // a string field, taken as it stands
    Port,       // decimal, stored in 16 bits
    FontFamily, // family of the font; its style is the platform's choice
    FontStyle,  // style within the current family
    FontSize,   // decimal, used only from 9 to 72
    Startup,    // path of the startup command file, inside the settings folder when relative
    Color,      // six hexadecimal digits
    ShowTime,   // "true" in any letter case turns time stamps on, anything else off
    FormatFile, // path of the format file read during the same reload; not kept
    Format,     // a template, taken verbatim, for the key after "Format."
    Log,        // "true" in any letter case turns conversation logs on, anything else off
    // Scrollback limit.
    ScrollbackLines, // decimal digits only, 0 for no limit; anything else keeps the value
    // Member lists and channel windows.
    ChannelWindowCap, // decimal: channel windows at most, 0 for no cap
    // The link's settings.
    Switch,         // "true" in any letter case sets the flag, anything else clears it
    File,           // a path, inside the settings folder when relative
    ConnectTimeout, // decimal seconds, used only from 1 up
};

struct ConfigKey {
    const char* key;
    ConfigEffect effect;
    std::string KSettings::*text = nullptr;
    rgb_color KSettings::*color = nullptr;
    bool KSettings::*flag = nullptr;
};

inline constexpr std::string_view kFormatKeyPrefix = "Format.";

// In the order of the slot table, which is also the order of application: the font's family
// comes before its style, and its style before its size.
extern const std::array<ConfigKey, 60> kConfigKeys;
