#include "config/Localized.h"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

constexpr const char* kDomain = "orvellan";

// The catalogues' folder relative to the binary's: bin/../share/locale once installed,
// app/../share/locale in the build tree, where the build puts a copy.
constexpr const char* kBesideBinary = "../share/locale";

std::string CatalogueFolder() {
    std::error_code error;
    std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        std::filesystem::path beside = binary.parent_path() / kBesideBinary;
        if (std::filesystem::is_directory(beside, error))
            return std::filesystem::weakly_canonical(beside, error).string();
    }
    return ORVELLAN_LOCALE_FOLDER;
}

} // namespace

const char* Localized(const char* text) {
    return dgettext(kDomain, text);
}

std::string LocalizedWith(const char* text, const std::string& value) {
    std::string result = Localized(text);
    if (size_t at = result.find("%s"); at != std::string::npos)
        result.replace(at, 2, value);
    return result;
}

void SetUpLocalization() {
    std::setlocale(LC_ALL, "");
    bindtextdomain(kDomain, CatalogueFolder().c_str());
    // The program works in UTF-8 whatever the locale's own character set.
    bind_textdomain_codeset(kDomain, "UTF-8");
    textdomain(kDomain);
}

bool UseJapaneseTemplates() {
    // TRANSLATORS: not shown. The language of the default display templates: "ja" for the
    // program's Japanese ones; any other text keeps the English ones.
    return std::string_view(Localized("templates:en")) == "templates:ja";
}
