// The interface texts and the run-time tables built from them for every language.
#include "gui/gui_text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/factory.h"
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
        for (int lang = 0; lang < kGuiLanguages; ++lang) {
            ASSERT_NE(text[lang], nullptr) << text[0];
            EXPECT_TRUE(valid_utf8(text[lang])) << text[0] << " " << lang;
        }
    }
    EXPECT_EQ(gui_text_count, 129);  // 116 interface texts, 7 zones, 5 single texts and "Save failed"
}

TEST(GuiText, TranslationsAndTheirFallback) {
    EXPECT_STREQ(txt_welcome[LANG_GERMAN], "Willkommen");
    EXPECT_STREQ(txt_welcome[LANG_SPANISH], "Welcome");  // no translation: the English text
    EXPECT_STREQ(txt_channel_info[LANG_CZECH], "Měření kanálu");
    EXPECT_STREQ(txt_channel_info[LANG_GREEK], "Πληροφ. Καναλιού");
    EXPECT_STREQ(txt_channel_info[LANG_RUSSIAN], "Инфо канала");
    EXPECT_STREQ(txt_mer[LANG_POLISH], "MER");
    // A language outside 0..10 shows English.
    EXPECT_STREQ(gui_text_get(txt_channel_info, 11), "Channel Info");
    EXPECT_STREQ(gui_text_get(txt_channel_info, -1), "Channel Info");
    EXPECT_STREQ(gui_text_get(txt_channel_info, LANG_SWEDISH), "Kanalinformation");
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
    }
    void TearDown() override {
        factory_mode = 0;
        gui_texts_set_address_reader(nullptr);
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
    for (int lang = 0; lang < kGuiLanguages; ++lang) {
        SCOPED_TRACE(lang);
        EXPECT_EQ(lines(gui_tables.tuning_mode, lang), (texts{"Channel", "Frequency"}));
        EXPECT_EQ(lines(gui_tables.analog_digital, lang), (texts{"Auto", "Analogue", "Digital"}));
        EXPECT_EQ(lines(gui_tables.manual_auto, lang), (texts{"Manual", "Auto"}));
        EXPECT_EQ(lines(gui_tables.include_reject, lang), (texts{"Include Channel", "Reject Channel"}));
        EXPECT_EQ(lines(gui_tables.remote_mode, lang), (texts{"REMOTE MODE ON", "Press Back to cancel", ""}));
        EXPECT_EQ(lines(gui_tables.auto_mode, lang), (texts{"AUTO MODE ON", "Press Back to cancel"}));
        EXPECT_EQ(lines(gui_tables.empty_battery, lang), (texts{"LOW BATTERY", "Shutting Down"}));
        EXPECT_EQ(lines(gui_tables.low_battery, lang), (texts{"LOW BATTERY"}));
        EXPECT_EQ(lines(gui_tables.wrong_supply, lang), (texts{"WRONG POWER", "Unplug power source"}));
        EXPECT_EQ(lines(gui_tables.short_circuit, lang), (texts{"SHORT-CIRCUIT", "Check installation"}));
        EXPECT_EQ(lines(gui_tables.over_current, lang),
                  (texts{"DC OUTPUT LIMIT EXCEEDED", "Switch DC output off"}));
        EXPECT_EQ(lines(gui_tables.external_voltage, lang), (texts{"DC AT RF INPUT", "Check installation"}));
        EXPECT_EQ(lines(gui_tables.supply_off, lang), (texts{"VDC OFF", "Switch DC ON"}));
        EXPECT_EQ(lines(gui_tables.band_to_satellite, lang), (texts{"Band Ter", "Band -> Sat"}));
        EXPECT_EQ(lines(gui_tables.band_to_terrestrial, lang), (texts{"Band Sat", "Band -> Ter"}));
        EXPECT_EQ(lines(gui_tables.network_to_aerial, lang),
                  (texts{"Ter. Network Cable", "Ter. Network -> Aerial"}));
        EXPECT_EQ(lines(gui_tables.firmware_update, lang),
                  (texts{"Update firmware", "", "", "Press OK to continue", "or Back to cancel"}));
        EXPECT_EQ(lines(gui_tables.sat_frequency, lang), (texts{"IF", "Real Freq."}));
        EXPECT_EQ(lines(gui_tables.lnb_type, lang),
                  (texts{"Universal", "C Band", "Other", "Kelvo AS 2LO", "S Band"}));
        EXPECT_EQ(lines(gui_tables.ter_network, lang), (texts{"Aerial", "Cable"}));
        EXPECT_EQ(lines(gui_tables.cable_standard, lang), (texts{"J.83-A", "J.83-B"}));
        EXPECT_EQ(lines(gui_tables.antenna_aiming, lang), (texts{"Off", "Spectrum", "Pwr", "C/N"}));
        EXPECT_EQ(lines(gui_tables.languages, lang),
                  (texts{"English", "Español", "Deutsch", "Polski", "Français", "Italiano", "Рyсский",
                         "Português", "Svenska", "Čeština", "Ελληνικά"}));
        EXPECT_EQ(lines(gui_tables.zones, lang),
                  (texts{"Europe", "Middle East", "North East Africa", "Latin America", "Asia-Pacific",
                         "South Africa", "UK & Ireland"}));
    }
    // Language-major: the German block starts at entry 2 x lines.
    EXPECT_STREQ(gui_tables.first_start.entries[2 * 2], "Willkommen");
    EXPECT_STREQ(gui_tables.first_start.entries[2 * 2 + 1], "Select your zone");
    EXPECT_STREQ(gui_tables.first_start.entries[0], "Welcome");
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
    for (int lang = 0; lang < kGuiLanguages; ++lang)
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
        for (int lang = 0; lang < kProfileLanguages; ++lang)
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

TEST_F(GuiTablesTest, NoProfilesLoadedLeavesTheIndexAlone) {
    config.qprofile = 4;
    gui_texts_set_language();
    EXPECT_EQ(profile_option_count(), 0);
    EXPECT_EQ(config.qprofile, 4);
}

}  // namespace
