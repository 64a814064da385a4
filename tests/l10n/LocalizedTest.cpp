// The program's texts and default templates under a Japanese locale and under C, read from the
// build tree's copy of the catalogues. Each test runs in a process of its own (CTest), so a
// locale set here stays in its test.
#include <libintl.h>
#include <stdlib.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "config/FormatTable.h"
#include "config/FormatTableJa.h"
#include "config/KSettings.h"
#include "config/Localized.h"

namespace {

// The language as a user chooses it; gettext honours LANGUAGE under any locale but C.
void UseLanguage(const char* locale, const char* language) {
    setenv("LANGUAGE", language, 1);
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
    bindtextdomain("orvellan", ORVELLAN_TEST_LOCALE_FOLDER);
    bind_textdomain_codeset("orvellan", "UTF-8");
}

struct Text {
    const char* english;
    const char* japanese;
};

// A few of each kind: menu names, items, alerts and the About box.
const Text kTexts[] = {
    {"Orvell", "ファイル"},
    {"Edit", "編集"},
    {"Select All", "すべて選択"},
    {"Connect", "接続"},
    {"Can't open IRC connection", "IRC サーバーに接続できませんでした。"},
    {"Private", "プライベート"},
};

std::multiset<std::string> Placeholders(const std::string& text) {
    static const std::regex placeholder("%[A-Z]+");
    std::multiset<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), placeholder), end; it != end; ++it)
        found.insert(it->str());
    return found;
}

} // namespace

TEST(Localized, JapaneseTextsAndTemplatesUnderAJapaneseLanguage) {
    UseLanguage("C.UTF-8", "ja");
    for (const Text& text : kTexts)
        EXPECT_STREQ(Localized(text.english), text.japanese);
    EXPECT_EQ(LocalizedWith("Version %s", "0.1.0"), "バージョン 0.1.0");
    EXPECT_TRUE(UseJapaneseTemplates());
    KSettings settings;
    EXPECT_EQ(settings.Template(TemplateId::kJoin), "%NICK さんが %CHANNEL に参加しました");
    // Where the Japanese table has no row, the built-in text stays.
    EXPECT_EQ(settings.Template(TemplateId::kPrivmsg), "<%NICK> %MESSAGE");
}

TEST(Localized, EnglishUnderTheCLocaleWhateverLanguageSays) {
    // gettext ignores LANGUAGE under C: the program's texts stay exactly as written.
    UseLanguage("C", "ja");
    for (const Text& text : kTexts)
        EXPECT_STREQ(Localized(text.english), text.english);
    EXPECT_FALSE(UseJapaneseTemplates());
    EXPECT_EQ(KSettings().Template(TemplateId::kJoin), kFormatDefaults[0].text);
    UseLanguage("C.UTF-8", "en");
    EXPECT_STREQ(Localized("Connect"), "Connect");
}

TEST(Localized, FilesOverrideTheJapaneseDefaults) {
    UseLanguage("C.UTF-8", "ja");
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("orvellan-l10n-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "Brannoch");
    std::ofstream(root / "Brannoch/Orvellan.conf")
        << "Format.JOIN  in: %NICK\nFormatFile formats.txt\n";
    std::ofstream(root / "Brannoch/formats.txt") << "PART  out: %NICK\n";
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);

    KSettings settings = KSettings::Defaults();
    settings.Reload();
    EXPECT_EQ(settings.Template(TemplateId::kJoin), "in: %NICK");
    EXPECT_EQ(settings.Template(TemplateId::kPart), "out: %NICK");
    EXPECT_EQ(settings.Template(TemplateId::kQuit), "%NICK さんが IRC を終了しました (%MESSAGE)");
    std::filesystem::remove_all(root);
}

TEST(Localized, JapaneseTemplatesKeepThePlaceholdersOfTheBuiltInOnes) {
    std::set<TemplateId> seen;
    for (const FormatTranslation& japanese : kJapaneseFormats) {
        const FormatDefault& english = kFormatDefaults[IndexOf(japanese.id)];
        EXPECT_TRUE(seen.insert(japanese.id).second) << english.key << " is translated twice";
        EXPECT_EQ(Placeholders(japanese.text), Placeholders(english.text)) << english.key;
    }
}
