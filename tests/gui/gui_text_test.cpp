// The interface texts and the run-time tables built from them for every language.
#include "gui/gui_text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/factory.h"
#include "gui/gui.h"
#include "gui/gui_editors.h"
#include "gui/gui_menu.h"
#include "gui/gui_translations.h"
#include "gui/screens/param_controls.h"
#include "measure/scan.h"
#include "records/profile_store.h"
#include "tests/support/bench_root.h"

namespace {

// True when the bytes are whole UTF-8 characters.
bool valid_utf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(GuiText, EveryTextHasElevenWholeTextsAndEnglishIsUnique) {
    std::set<std::string> english;
    for (int i = 0; i < gui_text_count; ++i) {
        const gui_text& text = *gui_text_all[i];
        ASSERT_NE(text[0], nullptr);
        EXPECT_TRUE(english.insert(text[0]).second) << "twice: " << text[0];
        for (int lang = 0; lang < kLanguageCount; ++lang) {
            ASSERT_NE(text[lang], nullptr) << text[0];
            EXPECT_TRUE(valid_utf8(text[lang])) << text[0] << " " << lang;
        }
    }
    // 128 interface texts (with the word for a video that cannot be shown, the heading of a datalog
    // not saved and the words of the plain option and About tables), 7 zones and 5 single texts
    EXPECT_EQ(gui_text_count, 140);
}

TEST(GuiText, EveryTextHasItsTenTranslations) {
    // The texts that keep their English form everywhere: standard names and abbreviations.
    const std::set<std::string> same_everywhere = {"Mpeg", "C/N",          "V/A",    "CBER",
                                                   "MER",  "Kelvo AS 2LO", "J.83-A", "J.83-B"};
    std::set<std::string> entries;
    for (const auto& t : kGuiTranslations)
        EXPECT_TRUE(entries.insert(t.en).second) << "two entries for " << t.en;
    for (int i = 0; i < gui_text_count; ++i) {
        const gui_text& text = *gui_text_all[i];
        SCOPED_TRACE(text[0]);
        const auto* entry = std::ranges::find_if(kGuiTranslations,
                                                 [&](const auto& t) { return text[0] == std::string(t.en); });
        ASSERT_NE(entry, std::end(kGuiTranslations)) << "no translations";
        entries.erase(entry->en);
        EXPECT_EQ(entry->no_translation, same_everywhere.count(text[0]) == 1);
        for (int lang = 1; lang < kLanguageCount; ++lang) {
            const char* written = gui_translation_text(*entry, lang);
            ASSERT_NE(written, nullptr) << "language " << lang << " missing";
            EXPECT_STRNE(written, "") << "language " << lang << " empty";
            EXPECT_STREQ(text[lang], written) << "language " << lang;
        }
    }
    // An entry that no text takes is a misspelt English key.
    EXPECT_TRUE(entries.empty()) << *entries.begin();
}

TEST(GuiText, TheGivenTranslationsStandAsGiven) {
    const std::vector<std::string> channel_info = {"Channel Info",   "Info Canal",      "Messung",
                                                   "Param. odbioru", "Info Canal",      "Misure Canale",
                                                   "Инфо канала",    "Info canal",      "Kanalinformation",
                                                   "Měření kanálu",  "Πληροφ. Καναλιού"};
    // The word for searching, which the satellite test shows while it has no orbital position.
    const std::vector<std::string> scanning = {"Scanning",     "Buscando",   "Suchen",   "Wyszukiwanie..",
                                               "En recherche", "Ricercando", "Поиск",    " A procurar",
                                               "Sökning",      "Hledání",    "Αναζήτηση"};
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        EXPECT_EQ(txt_channel_info[lang], channel_info[lang]);
        EXPECT_EQ(txt_scanning[lang], scanning[lang]);
    }
    EXPECT_STREQ(txt_welcome[LANG_GERMAN], "Willkommen");
    EXPECT_STREQ(txt_mer[LANG_POLISH], "MER");
    EXPECT_STREQ(txt_cn[LANG_GREEK], "C/N");
    EXPECT_STREQ(txt_j83b[LANG_RUSSIAN], "J.83-B");
    // A language outside 0..10 shows English.
    EXPECT_STREQ(gui_text_get(txt_channel_info, 11), "Channel Info");
    EXPECT_STREQ(gui_text_get(txt_channel_info, -1), "Channel Info");
    EXPECT_STREQ(gui_text_get(txt_channel_info, LANG_SWEDISH), "Kanalinformation");
}

// The satellite test composes its message in the spectrum thread from its own copy of the word:
// the same word as the screens'.
TEST(GuiText, TheSatelliteTestSearchesWithTheScreensWord) {
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        config.lang = code_from<language_code>(lang);
        EXPECT_EQ(sat_test_message(kOrbitalUnknown, 0, false), txt_scanning[lang]);
        EXPECT_EQ(sat_test_message(kOrbitalUnknown, 9, false), std::string(txt_scanning[lang]) + "...");
    }
    config.lang = LANG_ENGLISH;
}

TEST(GuiText, TextsCopiedIntoFixedBuffersFitThem) {
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        // The satellite test's message keeps 30 bytes: the searching word with its three dots.
        EXPECT_LE(strlen(txt_scanning[lang]) + 3, 30u) << txt_scanning[lang];
        // An object is named after the English text (99 characters).
        for (int i = 0; i < gui_text_count; ++i) EXPECT_LE(strlen((*gui_text_all[i])[0]), 99u);
    }
}

TEST(GuiTextCompose, CutsAt63BytesOnACharacterBoundary) {
    char buffer[kComposedTextSize];
    std::string ascii(80, 'a');
    gui_text_compose(buffer, "%s", ascii.c_str());
    EXPECT_EQ(std::string(buffer), ascii.substr(0, 63));

    // Two-byte Greek letters after one ASCII byte: byte 63 would be the second half of a letter.
    std::string greek = "x";
    for (int i = 0; i < 40; ++i) greek += "Λ";
    gui_text_compose(buffer, "%s", greek.c_str());
    std::string cut(buffer);
    EXPECT_EQ(cut.size(), 63u);
    EXPECT_TRUE(valid_utf8(cut));
    greek = "xy" + greek.substr(1);
    gui_text_compose(buffer, "%s", greek.c_str());
    cut = buffer;
    EXPECT_EQ(cut.size(), 62u);
    EXPECT_TRUE(valid_utf8(cut));
    EXPECT_EQ(greek.compare(0, cut.size(), cut), 0);

    gui_text_compose(buffer, "%s -> %s", "Band", "Sat");
    EXPECT_STREQ(buffer, "Band -> Sat");
}

class GuiTablesTest : public BenchRootTest {
  protected:
    void SetUp() override {
        BenchRootTest::SetUp();
        config_defaults(&config);
        factory_mode = 0;
        gui_texts_set_profile_names(profile_store_names);
    }
    void TearDown() override {
        factory_mode = 0;
        gui_texts_set_address_reader(nullptr);
        gui_texts_set_profile_names({});
        gui_texts_set_profile_list(nullptr);
        profile_store_clear();
        config_defaults(&config);
        BenchRootTest::TearDown();
    }
    template <int Lines>
    static std::vector<std::string> lines(const gui_text_lines<Lines>& table, int lang) {
        std::vector<std::string> out;
        for (int i = 0; i < Lines; ++i) out.push_back(table.of(lang)[i] ? table.of(lang)[i] : "(null)");
        return out;
    }
    using texts = std::vector<std::string>;
};

TEST_F(GuiTablesTest, TablesHoldTheLinesOfEveryLanguage) {
    gui_texts_set_language();
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        SCOPED_TRACE(lang);
        // The lines of the language, from the texts the table is made of.
        auto of = [lang](std::initializer_list<const gui_text*> sources) {
            texts out;
            for (const gui_text* source : sources) out.push_back((*source)[lang]);
            return out;
        };
        auto composed = [](const char* format, const char* a, const char* b = nullptr) {
            char out[kComposedTextSize * 2];
            snprintf(out, sizeof out, format, a, b);
            EXPECT_LT(strlen(out), static_cast<size_t>(kComposedTextSize)) << "cut: " << out;
            return std::string(out);
        };
        EXPECT_EQ(lines(gui_tables.tuning_mode, lang), of({&txt_channel, &txt_frequency}));
        EXPECT_EQ(lines(gui_tables.analog_digital, lang), of({&txt_auto, &txt_analogue, &txt_digital}));
        EXPECT_EQ(lines(gui_tables.manual_auto, lang), of({&txt_manual, &txt_auto}));
        EXPECT_EQ(lines(gui_tables.include_reject, lang), of({&txt_include_channel, &txt_reject_channel}));
        texts remote = of({&txt_remote_mode_on, &txt_press_back_to_cancel});
        remote.push_back("");
        EXPECT_EQ(lines(gui_tables.remote_mode, lang), remote);
        EXPECT_EQ(lines(gui_tables.auto_mode, lang), of({&txt_auto_mode_on, &txt_press_back_to_cancel}));
        EXPECT_EQ(lines(gui_tables.empty_battery, lang), of({&txt_low_battery, &txt_shutting_down}));
        EXPECT_EQ(lines(gui_tables.low_battery, lang), of({&txt_low_battery}));
        EXPECT_EQ(lines(gui_tables.wrong_supply, lang), of({&txt_wrong_power, &txt_unplug_power_source}));
        EXPECT_EQ(lines(gui_tables.short_circuit, lang), of({&txt_short_circuit, &txt_check_installation}));
        EXPECT_EQ(lines(gui_tables.over_current, lang),
                  of({&txt_dc_output_limit, &txt_switch_dc_output_off}));
        EXPECT_EQ(lines(gui_tables.external_voltage, lang),
                  of({&txt_dc_at_rf_input, &txt_check_installation}));
        EXPECT_EQ(lines(gui_tables.supply_off, lang), of({&txt_vdc_off, &txt_switch_dc_on}));
        EXPECT_EQ(lines(gui_tables.band_to_satellite, lang),
                  (texts{composed("%s Ter", txt_band[lang]), composed("%s -> Sat", txt_band[lang])}));
        EXPECT_EQ(lines(gui_tables.band_to_terrestrial, lang),
                  (texts{composed("%s Sat", txt_band[lang]), composed("%s -> Ter", txt_band[lang])}));
        EXPECT_EQ(lines(gui_tables.network_to_aerial, lang),
                  (texts{composed("%s %s", txt_ter_network[lang], txt_cable[lang]),
                         composed("%s -> %s", txt_ter_network[lang], txt_aerial[lang])}));
        texts firmware = of({&txt_update_firmware});
        firmware.insert(firmware.end(), {"", ""});
        for (const auto& line : of({&txt_press_ok_continue, &txt_or_back_to_cancel}))
            firmware.push_back(line);
        EXPECT_EQ(lines(gui_tables.firmware_update, lang), firmware);
        EXPECT_EQ(lines(gui_tables.sat_frequency, lang), of({&txt_if, &txt_real_freq}));
        EXPECT_EQ(lines(gui_tables.lnb_type, lang),
                  of({&txt_universal, &txt_c_band, &txt_other, &txt_kelvo_as_2lo, &txt_s_band}));
        EXPECT_EQ(lines(gui_tables.first_start, lang), of({&txt_welcome, &txt_select_zone}));
        EXPECT_EQ(lines(gui_tables.ter_network, lang), of({&txt_aerial, &txt_cable}));
        EXPECT_EQ(lines(gui_tables.cable_standard, lang), (texts{"J.83-A", "J.83-B"}));
        EXPECT_EQ(lines(gui_tables.antenna_aiming, lang), of({&txt_off, &txt_spectrum, &txt_pwr, &txt_cn}));
        EXPECT_EQ(lines(gui_tables.languages, lang),
                  (texts{"English", "Español", "Deutsch", "Polski", "Français", "Italiano", "Рyсский",
                         "Português", "Svenska", "Čeština", "Ελληνικά"}));
        EXPECT_EQ(
            lines(gui_tables.zones, lang),
            of({&txt_zone_europe, &txt_zone_middle_east, &txt_zone_north_east_africa, &txt_zone_latin_america,
                &txt_zone_asia_pacific, &txt_zone_south_africa, &txt_zone_uk_ireland}));
    }
    // Language-major: the German block starts at entry 2 x lines.
    EXPECT_STREQ(gui_tables.first_start.entries[2 * 2], "Willkommen");
    EXPECT_STREQ(gui_tables.first_start.entries[2 * 2 + 1], "Region auswählen");
    EXPECT_STREQ(gui_tables.first_start.entries[0], "Welcome");
    EXPECT_EQ(lines(gui_tables.supply_off, LANG_GERMAN), (texts{"VDC AUS", "DC-Speisung einschalten"}));
    EXPECT_EQ(lines(gui_tables.band_to_satellite, LANG_GREEK), (texts{"Ζώνη Ter", "Ζώνη -> Sat"}));
    EXPECT_EQ(lines(gui_tables.network_to_aerial, LANG_SPANISH),
              (texts{"Tipo de red Cable", "Tipo de red -> Antena"}));
    EXPECT_EQ(lines(gui_tables.zones, LANG_CZECH)[6], "Velká Británie a Irsko");
}

TEST_F(GuiTablesTest, ALanguageChangeShowsAtTheNextDraw) {
    config.lang = LANG_ENGLISH;
    gui_texts_set_language();
    // A widget keeps a pointer to the configured language and picks its text when it is drawn.
    gui_object* row = gui_object_create(txt_satellite_test[0], GUI_TYPE_OPTIONS, nullptr);
    row->title = &txt_satellite_test;
    row->language = &config.lang;
    EXPECT_STREQ(gui_object_shown_name(row), "Satellite Test");
    config.lang = LANG_GERMAN;
    EXPECT_STREQ(gui_object_shown_name(row), "Satellitentest");
    // The message windows read the block of the language from the tables made at start.
    EXPECT_STREQ(gui_tables.low_battery.of(config.lang)[0], "AKKU SCHWACH");
    EXPECT_STREQ(gui_tables.band_to_satellite.of(config.lang)[0], "Band Ter");
    config.lang = LANG_SPANISH;
    EXPECT_STREQ(gui_tables.band_to_satellite.of(config.lang)[0], "Banda Ter");
    EXPECT_STREQ(gui_tables.band_to_satellite.of(config.lang)[1], "Banda -> Sat");
    EXPECT_STREQ(gui_object_shown_name(row), "Test satélite");
    // Only the texts that are not kept per language are set again.
    gui_other_label_set_language(config.lang);
    EXPECT_STREQ(sr_option_texts[kSymbolRateOptions - 1], "Otro");
    EXPECT_STREQ(analog_standard_option_texts[kAnalogStandardOptions - 1], "Otro");
    gui_object_destroy(row);
}

TEST_F(GuiTablesTest, RemoteModeLineOfFactoryMode) {
    ASSERT_EQ(factory_text_write("QV7A0042-3", 6), 1);
    factory_mode = 1;
    gui_texts_set_address_reader([](const char* interface, char* text, int size) {
        if (strcmp(interface, "eth0") != 0) return false;
        snprintf(text, size, "192.168.1.37");
        return true;
    });
    gui_texts_set_language();
    for (int lang = 0; lang < kLanguageCount; ++lang)
        EXPECT_STREQ(gui_tables.remote_mode.of(lang)[2], "QV7A0042-37");

    gui_texts_set_address_reader([](const char*, char*, int) { return false; });
    gui_texts_set_language();
    EXPECT_STREQ(gui_tables.remote_mode.of(LANG_GREEK)[2], "QV7A0042");
}

// Stores profiles whose names carry the language, and loads them.
void load_named_profiles(const std::string& folder, int count) {
    for (int i = 0; i < count; ++i) {
        quality_profile p{};
        p.id = 10 + i;
        p.version = 10;
        for (int lang = 0; lang < kLanguageCount; ++lang)
            snprintf(p.names[lang], sizeof p.names[lang], "P%d-%d", i, lang);
        std::string path = folder + "/p" + std::to_string(i) + ".qpr";
        ASSERT_GT(profile_qpr_write(path.c_str(), &p), 0);
    }
    ASSERT_EQ(profiles_load_dir(folder.c_str()), count);
}

std::vector<std::string> g_sunk;
void sink(const char* const* options, int count) {
    g_sunk.assign(options, options + count);
}

TEST_F(GuiTablesTest, LanguageChangeSetsOtherEntriesAndProfileNames) {
    mkdir(real("/tmp/profiles").c_str(), 0700);
    load_named_profiles("/tmp/profiles", 3);
    config.lang = LANG_ENGLISH;
    config.qprofile = 5;
    gui_texts_set_language();
    EXPECT_EQ(config.qprofile, 2);  // clamped to the last profile
    ASSERT_EQ(profile_option_count(), 3);
    EXPECT_STREQ(profile_option_texts()[1], "P1-0");

    g_sunk.clear();
    gui_texts_set_profile_list(sink);
    gui_other_label_set_language(LANG_GERMAN);
    EXPECT_EQ(g_sunk, (std::vector<std::string>{"P0-2", "P1-2", "P2-2"}));
    EXPECT_EQ(sr_option_texts[kSymbolRateOptions - 1], txt_other[LANG_GERMAN]);
    EXPECT_EQ(analog_standard_option_texts[kAnalogStandardOptions - 1], txt_other[LANG_GERMAN]);
    EXPECT_STREQ(sr_option_texts[0], "Auto");
    EXPECT_STREQ(analog_standard_option_texts[7], "NTSC");
    // The message windows keep their tables; German shows from the tables built at start.
    EXPECT_STREQ(gui_tables.first_start.of(config.lang = LANG_GERMAN)[0], "Willkommen");

    // A language outside 0..10 gives the English names.
    gui_other_label_set_language(42);
    EXPECT_EQ(g_sunk[0], "P0-0");
}

// The words of the plain option tables (an "Off" beside "13V", the "Auto" before the reference
// levels, the minutes of the energy entries) follow the language; names and figures stay.
TEST_F(GuiTablesTest, TheWordsOfPlainOptionTablesFollowTheLanguage) {
    config.lang = LANG_ENGLISH;
    gui_texts_set_language();
    param_controls_create();
    const param_control_set& c = param_controls;
    struct word_case {
        gui_object* list;
        int option;
        const char* english;
        const char* russian;
    };
    const word_case cases[] = {
        {c.powering, 0, "Off", "Выкл."},       {c.powering, 1, "13V", "13V"},
        {c.scan_ref_level, 0, "Auto", "Авто"}, {c.scan_ref_level, 1, "50dBµV", "50dBµV"},
        {c.digital_tuning, 1, "On", "Вкл."},   {c.zoom, 0, "Off", "Выкл."},
        {c.span, 7, "Full", "Полный"},         {c.scan_span, 0, "Full span", "Вся полоса"},
        {c.diseqc, 1, "Sat A", "Sat A"},
    };
    for (const word_case& w : cases) EXPECT_STREQ(gui_option_list_text(w.list, w.option), w.english);
    config.lang = LANG_RUSSIAN;
    gui_other_label_set_language(LANG_RUSSIAN);
    for (const word_case& w : cases) EXPECT_STREQ(gui_option_list_text(w.list, w.option), w.russian);
    EXPECT_STREQ(gui_object_shown_name(c.zoom), "Масштаб");
    EXPECT_STREQ(gui_object_shown_name(c.scr_standard), txt_standard[LANG_RUSSIAN]);
    // The energy entries' texts, in the language of the draw.
    gui_object* minutes = gui_num_entry_create(&txt_auto_shutdown, &config.autopoweroff, 0, 120, 1);
    gui_num_entry_set_unit(minutes, &txt_minutes);
    gui_num_entry_set_min_text(minutes, &txt_off);
    EXPECT_EQ(gui_num_entry_text(minutes, 0), "Выкл.");
    EXPECT_EQ(gui_num_entry_text(minutes, 30), "30 мин");
    config.lang = LANG_ENGLISH;
    EXPECT_EQ(gui_num_entry_text(minutes, 30), "30 min.");
    gui_other_label_set_language(LANG_ENGLISH);
    EXPECT_STREQ(gui_option_list_text(c.powering, 0), "Off");
    gui_object_destroy(minutes);
    param_controls_destroy();
}

TEST_F(GuiTablesTest, NoProfilesLoadedLeavesTheIndexAlone) {
    config.qprofile = 4;
    gui_texts_set_language();
    EXPECT_EQ(profile_option_count(), 0);
    EXPECT_EQ(config.qprofile, 4);
}

}  // namespace
