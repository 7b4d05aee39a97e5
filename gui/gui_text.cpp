// gui_text: the interface texts and their run-time tables.
#include "gui/gui_text.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/config.h"
#include "core/factory.h"
#include "gui/gui_translations.h"

// ---- the texts ----

namespace {

// A text in every language from its entry in the translation table; a language the table lacks
// (or a text without an entry) shows English, which the tests do not let pass.
constexpr gui_text make_text(const char* english) {
    gui_text text{};
    for (auto& entry : text) entry = english;
    for (const auto& t : kGuiTranslations) {
        if (std::string_view(t.en) != english) continue;
        for (int lang = 1; lang < kLanguageCount; ++lang)
            if (const char* translated = gui_translation_text(t, lang); translated && *translated)
                text[lang] = translated;
    }
    return text;
}

// The Satellite Test's searching word of each language row (written by the spectrum thread, which
// sees no interface text) is the language's "Scanning".
constexpr bool searching_words_are_scanning() {
    const gui_text scanning = make_text("Scanning");
    for (const language_row& language : kLanguages)
        if (std::string_view(scanning[language.code]) != language.searching_word) return false;
    return true;
}
static_assert(searching_words_are_scanning(), "a language's searching word differs from its \"Scanning\"");

}  // namespace

#define QV7_DEFINE_GUI_TEXT(name, english) constinit const gui_text name = make_text(english);
QV7_GUI_TEXTS(QV7_DEFINE_GUI_TEXT)
#undef QV7_DEFINE_GUI_TEXT

#define QV7_LIST_GUI_TEXT(name, english) &name,
const gui_text* const gui_text_all[] = {QV7_GUI_TEXTS(QV7_LIST_GUI_TEXT)};
#undef QV7_LIST_GUI_TEXT
const int gui_text_count = sizeof(gui_text_all) / sizeof(gui_text_all[0]);

const char* const gui_language_names[kLanguageCount] = {
#define QV7_LANGUAGE_NAME(code, tag, name, searching_word) name,
    QV7_LANGUAGES(QV7_LANGUAGE_NAME)
#undef QV7_LANGUAGE_NAME
};

const gui_text* const gui_zone_texts[kGuiZones] = {
    &txt_zone_europe,       &txt_zone_middle_east,  &txt_zone_north_east_africa, &txt_zone_latin_america,
    &txt_zone_asia_pacific, &txt_zone_south_africa, &txt_zone_uk_ireland,
};

const char* gui_text_get(const gui_text& text, int lang) {
    return text[language_or_english(lang)];
}

// ---- run-time tables ----

gui_text_tables gui_tables;

const char* sr_option_texts[kSymbolRateOptions] = {"Auto", "4761", "5589", "5000", "4933", "3333",
                                                   "4952", "4444", "5057", "5361", "Other"};
const char* analog_standard_option_texts[kAnalogStandardOptions] = {
    "PAL B/G", "PAL D/K", "PAL I", "PAL M", "SECAM B/G", "SECAM L", "SECAM DK", "NTSC", "Other"};

namespace {

// Buffers of the composed texts, kept for the whole run: two lines per language for each of the
// three band and network notices, and the remote-mode line of factory mode.
std::array<std::array<char, kComposedTextSize>, 2 * kLanguageCount> g_band_to_satellite;
std::array<std::array<char, kComposedTextSize>, 2 * kLanguageCount> g_band_to_terrestrial;
std::array<std::array<char, kComposedTextSize>, 2 * kLanguageCount> g_network_to_aerial;
std::array<char, kComposedTextSize> g_remote_line;

std::vector<const char*> g_profile_texts;
// The table entries that follow an interface text, and the language they were last set to.
struct following_slot {
    const char** slot;
    const gui_text* text;
};
std::vector<following_slot> g_following;
int g_following_language = LANG_ENGLISH;
gui_address_reader g_address_reader = nullptr;
gui_profile_list_sink g_profile_list = nullptr;
gui_profile_names g_profile_names{};

// Fills a table from one text per line: line i of language l is entry l of texts[i].
template <int Lines>
void fill(gui_text_lines<Lines>& table, const std::array<const gui_text*, Lines>& texts) {
    for (int lang = 0; lang < kLanguageCount; ++lang)
        for (int line = 0; line < Lines; ++line) table.entries[lang * Lines + line] = (*texts[line])[lang];
}

// Points a two-line table at its composed buffers.
void point_at(gui_text_lines<2>& table,
              std::array<std::array<char, kComposedTextSize>, 2 * kLanguageCount>& buffers) {
    for (size_t i = 0; i < buffers.size(); ++i) table.entries[i] = buffers[i].data();
}

void compose_band_notices() {
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        const char* band = txt_band[lang];
        const char* network = txt_ter_network[lang];
        gui_text_compose(g_band_to_satellite[2 * lang].data(), "%s Ter", band);
        gui_text_compose(g_band_to_satellite[2 * lang + 1].data(), "%s -> Sat", band);
        gui_text_compose(g_band_to_terrestrial[2 * lang].data(), "%s Sat", band);
        gui_text_compose(g_band_to_terrestrial[2 * lang + 1].data(), "%s -> Ter", band);
        gui_text_compose(g_network_to_aerial[2 * lang].data(), "%s %s", network, txt_cable[lang]);
        gui_text_compose(g_network_to_aerial[2 * lang + 1].data(), "%s -> %s", network, txt_aerial[lang]);
    }
    point_at(gui_tables.band_to_satellite, g_band_to_satellite);
    point_at(gui_tables.band_to_terrestrial, g_band_to_terrestrial);
    point_at(gui_tables.network_to_aerial, g_network_to_aerial);
}

// The address of the interface from the system's interface list.
bool interface_address(const char* interface, char* text, int size) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (strcmp(entry->ifa_name, interface) != 0) continue;
        sockaddr_in address{};
        memcpy(&address, entry->ifa_addr, sizeof address);
        found = inet_ntop(AF_INET, &address.sin_addr, text, static_cast<socklen_t>(size)) != nullptr;
    }
    freeifaddrs(list);
    return found;
}

// The factory serial text (kind 6) up to its terminator or the erased bytes; "" when unreadable.
std::string factory_serial_text() {
    uint8_t bytes[16];
    int count = factory_text_read(bytes, 6);
    std::string serial;
    for (int i = 0; i < count && bytes[i] != 0 && bytes[i] != 0xFF; ++i)
        serial += static_cast<char>(bytes[i]);
    return serial;
}

// Third line of the remote-mode window: in factory mode the serial and the last octet of the
// meter's address, so that a meter on the bench can be told apart; otherwise empty.
void compose_remote_line() {
    g_remote_line[0] = '\0';
    if (factory_mode) {
        std::string serial = factory_serial_text();
        char address[64] = "";
        gui_address_reader reader = g_address_reader ? g_address_reader : interface_address;
        unsigned a, b, c, d;
        if (reader("eth0", address, sizeof address) && sscanf(address, "%u.%u.%u.%u", &a, &b, &c, &d) == 4)
            gui_text_compose(g_remote_line.data(), "%s-%d", serial.c_str(), static_cast<int>(d));
        else
            gui_text_compose(g_remote_line.data(), "%s", serial.c_str());
    }
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        gui_tables.remote_mode.entries[lang * 3] = txt_remote_mode_on[lang];
        gui_tables.remote_mode.entries[lang * 3 + 1] = txt_press_back_to_cancel[lang];
        gui_tables.remote_mode.entries[lang * 3 + 2] = g_remote_line.data();
    }
}

const gui_text kEmptyText = make_text("");

void fill_lists() {
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        for (int i = 0; i < kLanguageCount; ++i)
            gui_tables.languages.entries[lang * kLanguageCount + i] = gui_language_names[i];
        for (int zone = 0; zone < kGuiZones; ++zone)
            gui_tables.zones.entries[lang * kGuiZones + zone] = (*gui_zone_texts[zone])[lang];
    }
}

}  // namespace

void gui_text_compose(char* buffer, const char* format, ...) {
    char whole[4 * kComposedTextSize];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(whole, sizeof whole, format, args);
    va_end(args);
    if (length < 0) length = 0;
    const size_t full = static_cast<size_t>(length);
    size_t cut = std::min<size_t>(full, kComposedTextSize - 1);
    // Step back over the continuation bytes of a character the cut would split.
    while (cut > 0 && cut < full && (static_cast<unsigned char>(whole[cut]) & 0xC0) == 0x80) --cut;
    memcpy(buffer, whole, cut);
    buffer[cut] = '\0';
}

void gui_texts_set_address_reader(gui_address_reader reader) {
    g_address_reader = reader;
}

void gui_texts_set_profile_names(const gui_profile_names& names) {
    g_profile_names = names;
}

void gui_texts_set_profile_list(gui_profile_list_sink sink) {
    g_profile_list = sink;
}

const char* const* profile_option_texts() {
    return g_profile_texts.data();
}
int profile_option_count() {
    return static_cast<int>(g_profile_texts.size());
}

void gui_texts_set_language() {
    fill(gui_tables.tuning_mode, {&txt_channel, &txt_frequency});
    fill(gui_tables.analog_digital, {&txt_auto, &txt_analogue, &txt_digital});
    fill(gui_tables.manual_auto, {&txt_manual, &txt_auto});
    fill(gui_tables.include_reject, {&txt_include_channel, &txt_reject_channel});
    compose_remote_line();
    fill(gui_tables.auto_mode, {&txt_auto_mode_on, &txt_press_back_to_cancel});
    fill(gui_tables.empty_battery, {&txt_low_battery, &txt_shutting_down});
    fill(gui_tables.low_battery, {&txt_low_battery});
    fill(gui_tables.wrong_supply, {&txt_wrong_power, &txt_unplug_power_source});
    fill(gui_tables.short_circuit, {&txt_short_circuit, &txt_check_installation});
    fill(gui_tables.over_current, {&txt_dc_output_limit, &txt_switch_dc_output_off});
    fill(gui_tables.external_voltage, {&txt_dc_at_rf_input, &txt_check_installation});
    fill(gui_tables.supply_off, {&txt_vdc_off, &txt_switch_dc_on});
    compose_band_notices();
    fill(gui_tables.firmware_update,
         {&txt_update_firmware, &kEmptyText, &kEmptyText, &txt_press_ok_continue, &txt_or_back_to_cancel});
    fill(gui_tables.sat_frequency, {&txt_if, &txt_real_freq});
    fill(gui_tables.lnb_type, {&txt_universal, &txt_c_band, &txt_other, &txt_kelvo_as_2lo, &txt_s_band});
    fill(gui_tables.first_start, {&txt_welcome, &txt_select_zone});
    fill(gui_tables.ter_network, {&txt_aerial, &txt_cable});
    fill(gui_tables.cable_standard, {&txt_j83a, &txt_j83b});
    fill(gui_tables.antenna_aiming, {&txt_off, &txt_spectrum, &txt_pwr, &txt_cn});
    fill_lists();
    gui_other_label_set_language(config.lang);
}

void gui_text_follow(const char** slot, const gui_text& text) {
    if (!slot) return;
    const auto known = std::ranges::find(g_following, slot, &following_slot::slot);
    if (known != g_following.end())
        known->text = &text;
    else
        g_following.push_back({slot, &text});
    *slot = text[g_following_language];
}

void gui_other_label_set_language(int language) {
    language = language_or_english(language);
    sr_option_texts[kSymbolRateOptions - 1] = txt_other[language];
    analog_standard_option_texts[kAnalogStandardOptions - 1] = txt_other[language];
    sr_option_texts[0] = txt_auto[language];
    g_following_language = language;
    for (const following_slot& entry : g_following) *entry.slot = (*entry.text)[language];

    g_profile_texts.clear();
    const int profiles = g_profile_names.count && g_profile_names.name ? g_profile_names.count() : 0;
    for (int i = 0; i < profiles; ++i) g_profile_texts.push_back(g_profile_names.name(i, language));
    if (g_profile_texts.empty()) return;
    int last = static_cast<int>(g_profile_texts.size()) - 1;
    if (config.qprofile > last) config.qprofile = last;
    if (config.qprofile < 0) config.qprofile = 0;
    if (g_profile_list) g_profile_list(g_profile_texts.data(), static_cast<int>(g_profile_texts.size()));
}
