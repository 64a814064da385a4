// The program's texts in the user's language, from its GNU gettext catalogue, chosen by the
// locale as gettext chooses (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). Under the C locale, in
// English and for any text the catalogue lacks, a text is the English one it is looked up by.
//
// The catalogues are po/<language>.po; xgettext finds the texts by the two names below.
#pragma once

#include <string>

// Marks a text for the catalogue where it is defined, in a table or a constant; Localized
// looks it up where it is shown.
constexpr const char* Translatable(const char* text) {
    return text;
}

// The text in the user's language, as UTF-8. The result lives as long as the program. Any
// thread.
const char* Localized(const char* text);

// A Localized text with its one "%s" replaced by `value`.
std::string LocalizedWith(const char* text, const std::string& value);

// Takes the locale from the environment and binds the program's catalogue: in the folder
// share/locale beside the binary's folder (the install prefix's, or the build tree's copy when
// the program runs from its build folder), else in the prefix it was built for. Once, at start,
// before any other thread runs.
void SetUpLocalization();

// Whether the catalogue in use asks for the Japanese default templates.
bool UseJapaneseTemplates();
