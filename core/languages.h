// languages: the languages of the interface, one row each, in the order of the configuration's
// `lang`. A language is its row here and its texts in gui/gui_translations.h; every language count,
// legal range of `lang` and per-language array follows from this table. Read only, any thread.
#pragma once

#include <cstdint>
#include <iterator>

#include "core/record_code.h"

// One row a language: its code; its tag (ISO 639-1), which names the member that holds its texts
// in gui/gui_translations.h and its name attributes in a quality profile source ("name_" + tag);
// its own name, as the language list and meterlink show it (the Russian one with the Latin "y"
// that the screens show); the Satellite Test's word for searching, which the spectrum thread
// writes (the same word as the interface text "Scanning", which the build checks).
#define QV7_LANGUAGES(X)                               \
    X(LANG_ENGLISH, en, "English", "Scanning")         \
    X(LANG_SPANISH, es, "Español", "Buscando")         \
    X(LANG_GERMAN, de, "Deutsch", "Suchen")            \
    X(LANG_POLISH, pl, "Polski", "Wyszukiwanie..")     \
    X(LANG_FRENCH, fr, "Français", "En recherche")     \
    X(LANG_ITALIAN, it, "Italiano", "Ricercando")      \
    X(LANG_RUSSIAN, ru, "Рyсский", "Поиск")            \
    X(LANG_PORTUGUESE, pt, "Português", " A procurar") \
    X(LANG_SWEDISH, sv, "Svenska", "Sökning")          \
    X(LANG_CZECH, cs, "Čeština", "Hledání")            \
    X(LANG_GREEK, el, "Ελληνικά", "Αναζήτηση")

// The language codes: the values of the configuration's `lang` and of the factory language byte.
enum language_code : int32_t {
#define QV7_LANGUAGE_CODE(code, tag, name, searching_word) code,
    QV7_LANGUAGES(QV7_LANGUAGE_CODE)
#undef QV7_LANGUAGE_CODE
};
QV7_RECORD_CODE(language_code);

struct language_row {
    language_code code;
    const char* tag;             // "en", "es", ...
    const char* name;            // in the language itself
    const char* profile_suffix;  // "name" + suffix, "icon_name" + suffix in a profile source: "_" + tag,
                                 // none for English
    const char* searching_word;  // the Satellite Test's message while no position is known
};

// The table, in code order.
inline constexpr language_row kLanguages[] = {
#define QV7_LANGUAGE_ROW(code, tag, name, searching_word) \
    {code, #tag, name, code == LANG_ENGLISH ? "" : "_" #tag, searching_word},
    QV7_LANGUAGES(QV7_LANGUAGE_ROW)
#undef QV7_LANGUAGE_ROW
};

// The number of languages.
inline constexpr int kLanguageCount = static_cast<int>(std::size(kLanguages));

// The highest language code: the legal range of the configuration's `lang` ends here.
inline constexpr int kLastLanguage = kLanguageCount - 1;

// True for a code of the table. Any thread.
constexpr bool language_known(int lang) {
    return lang >= 0 && lang < kLanguageCount;
}

// The language of a code; English for a value outside the table (an unset or foreign setting).
// Any thread.
constexpr language_code language_or_english(int lang) {
    return language_known(lang) ? static_cast<language_code>(lang) : LANG_ENGLISH;
}

// The row of a language; English's for a value outside the table. Any thread.
constexpr const language_row& language_of(int lang) {
    return kLanguages[language_or_english(lang)];
}
