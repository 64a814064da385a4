/*
 * Builds the settings in layers, each laid over the one before: built-in values and templates, the
 * environment and user account, the configuration file, derived names, and last the format file.
 * LoadDefaults does the first two and Reload the rest. Reload reads both files into slot lists
 * before it changes a member; the lists keep the order of kConfigKeys and kFormatDefaults, so a
 * value is matched to its key by index. LoadDefaults should come first, because the derived names
 * fall back on userName and realName.
 */
#include "config/KSettings.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <storage/FindDirectory.h>

#include "config/ConfigKeys.h"
#include "config/FormatTable.h"
#include "config/FormatTableJa.h"
#include "config/Localized.h"
#include "config/ParseColor.h"
#include "config/SettingsFile.h"
#include "config/UserAccount.h"

namespace {

constexpr const char* kProgramFolder = "Brannoch/";
constexpr long long kSmallestFontSize = 9;
constexpr long long kLargestFontSize = 72;

const char* Environment(const char* name) {
    return std::getenv(name);
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// As atoi reads: optional white space and sign, then leading digits; 0 without digits. Long
// runs of digits saturate instead of overflowing.
long long ParseDecimal(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // " -12x" gives -12: the space and sign are skipped and the x ends the number. The limit is
    // tested before multiplying, so the sum cannot overflow, and once at LLONG_MAX the value stays
    // there. Its negative also fits.
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value > (LLONG_MAX - 9) / 10 ? LLONG_MAX : value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
    // With both ends given, texts of different length are unequal. Only A to Z are folded,
    // whatever the locale: "TRUE" equals "true", but "true " does not.
    return std::equal(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

// Relative paths of the configuration file are taken inside the settings folder.
std::string InSettingsFolder(const std::string& folder, const std::string& path) {
    // The folder must already end in '/', as SettingsFolder provides. An empty path gives the
    // folder itself.
    return !path.empty() && path.front() == '/' ? path : folder + path;
}

std::vector<SettingSlot> ConfigSlots() {
    std::vector<SettingSlot> slots;
    // Slot i must belong to row i, as ApplyConfig relies on it. An empty optional means that the
    // key was not set, which differs from a key set to an empty text.
    for (const ConfigKey& key : kConfigKeys)
        slots.push_back({key.key, std::nullopt});
    return slots;
}

std::vector<SettingSlot> FormatSlots() {
    std::vector<SettingSlot> slots;
    for (const FormatDefault& format : kFormatDefaults)
        slots.push_back({format.key, std::nullopt});
    return slots;
}

// The format file writes a line break as \n and a tab as \t. With time stamps on, a line break
// is followed by a tab so that continuation lines stand clear of the stamp.
std::string ExpandEscapes(const std::string& text, bool showTime) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end meets '\0' here and is copied as it is.
        char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '\\' && next == 'n') {
            result += showTime ? "\n\t" : "\n";
            // Steps over the letter, which would otherwise be copied after the break.
            ++i;
        } else if (text[i] == '\\' && next == 't') {
            result += '\t';
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

// The user's own names, put in once when the format file is read. One pass, so that text put
// in is never searched for placeholders again.
std::string InsertOwnNames(const std::string& text, const KSettings& prefs) {
    // No name here begins with another, so their order does not matter. Other placeholders, such
    // as %USER or %NICK, match none of them and are copied through unchanged.
    const std::pair<std::string_view, const std::string*> names[] = {
        {"%UREAL", &prefs.realName},       {"%UFAMILY", &prefs.realNameFamily},
        {"%UGIVEN", &prefs.realNameGiven}, {"%UADANA", &prefs.realNameAdana},
        {"%UYOMI", &prefs.realNameYomi},
    };
    std::string result;
    std::string_view rest(text);
    while (!rest.empty()) {
        auto name = std::find_if(std::begin(names), std::end(names),
                                 [&](const auto& entry) { return rest.starts_with(entry.first); });
        if (name != std::end(names)) {
            result += *name->second;
            rest.remove_prefix(name->first.size());
        } else {
            result += rest.front();
            rest.remove_prefix(1);
        }
    }
    return result;
}

// The built-in templates, in Japanese where the user's language asks for them and the Japanese
// table has the template.
void SetDefaultTemplates(std::array<std::string, kTemplateCount>& templates) {
    for (const FormatDefault& format : kFormatDefaults)
        templates[IndexOf(format.id)] = format.text;
    if (!UseJapaneseTemplates())
        return;
    for (const FormatTranslation& format : kJapaneseFormats)
        templates[IndexOf(format.id)] = format.text;
}

} // namespace

KSettings::KSettings() : font(*be_plain_font) {
    // Fills the templates at once, so that an object on which LoadDefaults has not run has them
    // too.
    SetDefaultTemplates(templates);
}

KSettings KSettings::Defaults() {
    KSettings settings;
    settings.LoadDefaults();
    return settings;
}

void KSettings::LoadDefaults() {
    UserAccount account;
    bool haveAccount = FindUserAccount(account);

    if (const char* value = Environment("IRCSERVER"))
        server = value;
    if (const char* value = Environment("IRCPORT")) {
        long long number = ParseDecimal(value);
        if (number >= 1) {
            port = static_cast<uint16>(number);
            portGiven = true;
        }
    }
    if (const char* value = Environment("USER"))
        userName = value;
    else if (haveAccount)
        userName = account.loginName;
    else
        userName.clear(); // this platform has no network settings to ask
    // A variable that is set but empty still counts as set: an empty IRCNAME gives an empty real
    // name, and NAME is not consulted.
    if (const char* value = Environment("IRCNAME"))
        realName = value;
    else if (const char* name = Environment("NAME"))
        realName = name;
    else if (haveAccount)
        realName = account.fullName;
    else
        realName.clear();
    // Left alone when unset; ApplyDerivedDefaults later puts userName into a nickname that is
    // still empty.
    if (const char* value = Environment("IRCNICK"))
        nickName = value;
    const char* secret = Environment("IRCPASSWORD");
    password = secret != nullptr ? secret : "";

    textColor = make_color(0, 0, 0);
    backgroundColor = make_color(255, 255, 255);
    selectionColor = make_color(128, 128, 128);
    errorColor = make_color(192, 0, 0);
    systemColor = make_color(0, 64, 0);
    timeColor = make_color(0, 0, 192);
    showTime = false;
    scrollbackLines = 100000;
    SetDefaultTemplates(templates);
}

// A key the file does not set keeps the value it had before the call. If the folder or the
// configuration file cannot be had, the derived defaults are still applied.
void KSettings::Reload() {
    std::string folder = SettingsFolder();
    std::vector<SettingSlot> config = ConfigSlots();
    bool haveConfig = !folder.empty() && ReadSettingsFile(folder + KSettings::kConfigFileName,
                                                          config) == kSettingsFileRead;
    // Hides the member of the same name: in this function these are the format file's slots, not
    // the stored templates.
    std::vector<SettingSlot> templates = FormatSlots();
    bool haveFormats = false;
    if (haveConfig) {
        // The key is a row of kConfigKeys, so the search finds it and the result can be
        // dereferenced.
        auto formatFile = std::find_if(config.begin(), config.end(), [](const SettingSlot& slot) {
            return std::string_view(slot.key) == "FormatFile";
        });
        haveFormats = formatFile->value.has_value() &&
                      ReadSettingsFile(InSettingsFolder(folder, *formatFile->value), templates) ==
                          kSettingsFileRead;
    }

    if (haveConfig)
        ApplyConfig(config, folder);
    // Must come after the configuration, which may set the names, and before the format file,
    // whose templates have those names written into them. The format file also needs showTime
    // settled, and being last it wins over "Format." keys.
    ApplyDerivedDefaults();
    if (haveFormats)
        ApplyFormatFile(templates);
}

void KSettings::ApplyConfig(const std::vector<SettingSlot>& slots, const std::string& folder) {
    for (size_t i = 0; i < kConfigKeys.size(); ++i) {
        if (slots[i].value.has_value())
            ApplySetting(kConfigKeys[i], *slots[i].value, folder);
    }
}

void KSettings::ApplySetting(const ConfigKey& key, const std::string& value,
                             const std::string& folder) {
    switch (key.effect) {
    case ConfigEffect::Text:
        this->*key.text = value;
        break;
    case ConfigEffect::Port:
        port = static_cast<uint16>(ParseDecimal(value)); // kept modulo 65536, unchecked
        portGiven = true;
        break;
    case ConfigEffect::FontFamily:
        font.SetFamilyAndStyle(value.c_str(), nullptr);
        break;
    case ConfigEffect::FontStyle:
        font.SetFamilyAndStyle(nullptr, value.c_str());
        break;
    case ConfigEffect::FontSize:
        // "12pt" reads as 12 and is used; "big" reads as 0 and leaves the size alone.
        if (long long size = ParseDecimal(value);
            size >= kSmallestFontSize && size <= kLargestFontSize)
            font.SetSize(static_cast<float>(size));
        break;
    case ConfigEffect::Startup:
        startupFile = InSettingsFolder(folder, value);
        break;
    case ConfigEffect::Color:
        ParseColor(value.c_str(), this->*key.color);
        break;
    case ConfigEffect::ShowTime:
        showTime = EqualsIgnoringCase(value, "true");
        break;
    case ConfigEffect::Log:
        log = EqualsIgnoringCase(value, "true");
        break;
    case ConfigEffect::ScrollbackLines:
        // A typo must not turn the limit off: only plain digits count.
        if (!value.empty() && value.size() <= 9 &&
            std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
            scrollbackLines = static_cast<int32>(ParseDecimal(value));
        break;
    case ConfigEffect::ChannelWindowCap:
        // Only a number: a typing slip must not lift the cap.
        if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos)
            channelWindowCap = static_cast<size_t>(ParseDecimal(value));
        break;
    case ConfigEffect::FormatFile:
        break; // read by Reload itself
    case ConfigEffect::Format:
        // Skips the seven characters of the prefix, so "Format.JOIN" becomes "JOIN".
        if (auto id = TemplateForKey(key.key + kFormatKeyPrefix.size()))
            SetTemplate(*id, value);
        break;
    case ConfigEffect::Switch:
        this->*key.flag = EqualsIgnoringCase(value, "true");
        break;
    case ConfigEffect::File:
        // An empty value stays empty, since joining it would make the settings folder itself the
        // path.
        this->*key.text = value.empty() ? value : InSettingsFolder(folder, value);
        break;
    case ConfigEffect::ConnectTimeout:
        // The cap is 2147, so the stored value times 1000000 still fits in int32: 5000 is stored
        // as 2147. Zero, negative numbers and text without digits keep the old value.
        if (long long seconds = ParseDecimal(value); seconds >= 1)
            connectTimeout = static_cast<int32>(std::min<long long>(seconds, INT32_MAX / 1000000));
        break;
    }
}

void KSettings::ApplyDerivedDefaults() {
    if (nickName.empty())
        nickName = userName;
    if (realNameFamily.empty())
        realNameFamily = realName;
    if (realNameGiven.empty())
        realNameGiven = realName;
    // Comes after the given name is settled, because this and the next step copy it. With realName
    // "X Y" and given name "Y", both become "Y"; with realName alone, all four become "X Y".
    if (realNameAdana.empty())
        realNameAdana = realNameGiven;
    if (realNameYomi.empty())
        realNameYomi = realNameGiven;
}

void KSettings::ApplyFormatFile(const std::vector<SettingSlot>& slots) {
    // The slots are in the order of the format table.
    for (size_t i = 0; i < slots.size(); ++i) {
        // Escapes are expanded before the names go in, so a backslash in a user's name is kept as
        // typed.
        if (slots[i].value.has_value())
            templates[i] = InsertOwnNames(ExpandEscapes(*slots[i].value, showTime), *this);
    }
}

const std::string& KSettings::Format(std::string_view key) const {
    // An unknown key, which includes one in the wrong case such as "join", ends in the exception
    // below.
    std::optional<TemplateId> id = TemplateForKey(key);
    if (!id)
        throw std::out_of_range("no template for " + std::string(key));
    return Template(*id);
}

std::string KSettings::SettingsFolder() {
    std::string base;
    if (find_directory(B_USER_SETTINGS_DIRECTORY, &base) != B_OK)
        return {};
    // The result must end in '/', because file names are appended to it directly: "/a/b" gives
    // "/a/b/Brannoch/".
    if (base.back() != '/')
        base += '/';
    return base + kProgramFolder;
}
