// The configuration file and the format file it names: any bytes, read by a reload into a
// fresh snapshot. Every value taken from a line is what the line syntax allows, the table keeps
// its 72 templates and a relative startup path stays inside the settings folder.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzChecks.h"
#include "config/FormatTable.h"
#include "config/KSettings.h"
#include "tests/support/SettingsFolder.h"

namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
constexpr const char* kFormatFileName = "formats.txt";

std::string gFolder; // the settings folder, ending in '/'

void Write(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
}

// A value as the line syntax leaves it: one line, no comment sign or zero byte, no white
// space at either end.
bool IsLineValue(std::string_view value) {
    if (value.find_first_of(std::string_view("\n#\0", 3)) != std::string_view::npos)
        return false;
    return value.empty() || (kWhiteSpace.find(value.front()) == std::string_view::npos &&
                             kWhiteSpace.find(value.back()) == std::string_view::npos);
}

// The table keeps exactly its keys: one template for each, by the snapshot's type.
static_assert(std::tuple_size_v<decltype(KSettings::templates)> == kFormatDefaults.size());

void CheckStore(const KSettings& store, bool formatsFromFile) {
    for (const std::string* text :
         {&store.server, &store.userName, &store.realName, &store.realNameFamily,
          &store.realNameGiven, &store.realNameAdana, &store.realNameYomi, &store.nickName,
          &store.password, &store.awayMessage, &store.partMessage, &store.quitMessage})
        fuzz::Require(IsLineValue(*text), "a text setting is one line's value");
    fuzz::Require(store.startupFile.empty() || store.startupFile.front() == '/',
                  "the startup file is a full path");
    for (const FormatDefault& format : kFormatDefaults) {
        const std::string& text = store.Template(format.id);
        fuzz::Require(&store.Format(format.key) == &text, "every template key is still there");
        // Escapes in the format file make line breaks and tabs; nothing makes a zero byte.
        if (formatsFromFile)
            fuzz::Require(text.find('\0') == std::string::npos, "a template has no NUL");
        else
            fuzz::Require(IsLineValue(text), "a template is one line's value");
    }
}

bool MentionsFormatFile(std::string_view bytes) {
    constexpr std::string_view kKey = "formatfile";
    for (size_t i = 0; i + kKey.size() <= bytes.size(); ++i) {
        size_t k = 0;
        while (k < kKey.size() && std::tolower((unsigned char)bytes[i + k]) == kKey[k])
            ++k;
        if (k == kKey.size())
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory where there is such a folder: every input writes a file.
    static std::optional<SettingsFolder> top;
    top.emplace("/dev/shm");
    if (top->Path().empty())
        top.emplace();
    if (top->Path().empty())
        std::abort();
    gFolder = top->Path() + "/Brannoch/";
    std::filesystem::create_directory(gFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte chooses the file that gets the rest: the configuration file itself, or
    // the format file that a fixed configuration file names.
    // the format file that a fixed configuration file names, with time stamps on or off.
    const bool formatFile = data[0] & 1;
    const bool showTime = data[0] & 2;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (formatFile) {
        Write(gFolder + "Orvellan.conf", std::string("FormatFile ") + kFormatFileName +
                                             (showTime ? "\nShowTime true\n" : "\n"));
        Write(gFolder + kFormatFileName, bytes);
    } else {
        // A format file of the fuzzer's naming could be any file of the machine, /dev/zero
        // among them; the format file is fuzzed by the other half.
        if (MentionsFormatFile(bytes))
            return 0;
        Write(gFolder + "Orvellan.conf", bytes);
        std::remove((gFolder + kFormatFileName).c_str());
    }
    // The built-in values and templates, as a snapshot has them before the environment is read
    // (which would only slow every input down by the same lookups).
    KSettings store;
    store.Reload();
    CheckStore(store, formatFile);
    return 0;
}
