// gui_text: the interface texts in every language, and the run-time tables of option lists and
// message windows built from them for all languages at once. The GUI thread builds and changes
// the tables; every other reader only reads them.
#pragma once

#include <array>

#include "core/languages.h"  // kLanguageCount, language codes

// One text in every language (UTF-8), in the language order; a text without a translation repeats
// the English one. A widget made from a gui_text shows entry `lang` and is named after entry 0.
using gui_text = std::array<const char*, kLanguageCount>;

// Entry lang of the text; English for a language outside the language table. Any thread.
const char* gui_text_get(const gui_text& text, int lang);

// The interface texts, named after their English text. Each has its entry with its translations
// in gui/gui_translations.h (a text without one shows English, and the tests fail on it).
#define QV7_GUI_TEXTS(X)                                                \
    X(txt_vnc_server, "VNC server")                                     \
    X(txt_connect_usb_adapter, "Please connect USB adapter")            \
    X(txt_video_camera, "Video camera")                                 \
    X(txt_restore_powering, "Restore Powering")                         \
    X(txt_s_band, "S Band")                                             \
    X(txt_num_echoes, "Num.Echoes")                                     \
    X(txt_configuring_zone, "Configuring zone")                         \
    X(txt_select_zone, "Select your zone")                              \
    X(txt_welcome, "Welcome")                                           \
    X(txt_analog_standard, "Analog standard")                           \
    X(txt_aim_antenna, "Aim antenna")                                   \
    X(txt_cable_standard, "Cable Standard")                             \
    X(txt_manufacturer_reset, "Manufacturer reset")                     \
    X(txt_cable, "Cable")                                               \
    X(txt_aerial, "Aerial")                                             \
    X(txt_ter_network, "Ter. Network")                                  \
    X(txt_scanning, "Scanning")                                         \
    X(txt_echoes, "Echoes")                                             \
    X(txt_satellite_test, "Satellite Test")                             \
    X(txt_c_band, "C Band")                                             \
    X(txt_real_freq, "Real Freq.")                                      \
    X(txt_if, "IF")                                                     \
    X(txt_universal, "Universal")                                       \
    X(txt_sat_lnb, "Sat. LNB")                                          \
    X(txt_sat_freq, "Sat. Freq")                                        \
    X(txt_sat_band, "Sat. Band")                                        \
    X(txt_custom_plans_full, "Custom plans full!!!")                    \
    X(txt_mpeg, "Mpeg")                                                 \
    X(txt_press_ok_continue, "Press OK to continue")                    \
    X(txt_usb_storage, "USB Storage")                                   \
    X(txt_auto_mode_on, "AUTO MODE ON")                                 \
    X(txt_switch_dc_output_off, "Switch DC output off")                 \
    X(txt_powering, "Powering")                                         \
    X(txt_sat_plan, "Sat. Plan")                                        \
    X(txt_ter_plan, "Ter. Plan")                                        \
    X(txt_band, "Band")                                                 \
    X(txt_volume, "Volume")                                             \
    X(txt_multiswitch, "Multiswitch")                                   \
    X(txt_slots, "Slots")                                               \
    X(txt_switch_dc_on, "Switch DC ON")                                 \
    X(txt_dc_at_rf_input, "DC AT RF INPUT")                             \
    X(txt_vdc_off, "VDC OFF")                                           \
    X(txt_dc_output_limit, "DC OUTPUT LIMIT EXCEEDED")                  \
    X(txt_check_installation, "Check installation")                     \
    X(txt_short_circuit, "SHORT-CIRCUIT")                               \
    X(txt_pkt_err, "PktErr")                                            \
    X(txt_unplug_power_source, "Unplug power source")                   \
    X(txt_wrong_power, "WRONG POWER")                                   \
    X(txt_digital_tuning, "Digital tuning")                             \
    X(txt_setup_ends_editing, "Setup ends editing")                     \
    X(txt_ok_confirms_character, "OK confirms character")               \
    X(txt_or_setup_to_edit_name, "or Setup to edit name")               \
    X(txt_sync, "Sync")                                                 \
    X(txt_other, "Other")                                               \
    X(txt_filter_channels, "Filter channels")                           \
    X(txt_inversion, "Inversion")                                       \
    X(txt_press_back_to_cancel, "Press Back to cancel")                 \
    X(txt_low_battery, "LOW BATTERY")                                   \
    X(txt_remote_mode_on, "REMOTE MODE ON")                             \
    X(txt_shutting_down, "Shutting Down")                               \
    X(txt_level, "Level")                                               \
    X(txt_press_ok_overwrite_plan, "Press OK to overwrite custom plan") \
    X(txt_channels, "Channels")                                         \
    X(txt_ref_level, "Ref. Level")                                      \
    X(txt_channel_count, "# Channels")                                  \
    X(txt_manual, "Manual")                                             \
    X(txt_date, "Date")                                                 \
    X(txt_time, "Time")                                                 \
    X(txt_auto_shutdown, "Auto shutdown")                               \
    X(txt_auto_suspension, "Auto suspension")                           \
    X(txt_energy, "Energy")                                             \
    X(txt_press_ok_save_plan, "Press OK to save a new plan")            \
    X(txt_about_hw, "About HW")                                         \
    X(txt_frequency, "Frequency")                                       \
    X(txt_channel, "Channel")                                           \
    X(txt_tuning, "Tuning")                                             \
    X(txt_no_channels, "No channels")                                   \
    X(txt_or_back_to_cancel, "or Back to cancel")                       \
    X(txt_press_ok_save_log, "Press OK to save the Log")                \
    X(txt_saving_log, "SAVING LOG")                                     \
    X(txt_saving_plan, "SAVING PLAN")                                   \
    X(txt_log_not_saved, "LOG NOT SAVED")                               \
    X(txt_ref, "Ref.")                                                  \
    X(txt_reject_channel, "Reject Channel")                             \
    X(txt_include_channel, "Include Channel")                           \
    X(txt_done, "Done")                                                 \
    X(txt_time_and_date, "Time and Date")                               \
    X(txt_about_sw, "About SW")                                         \
    X(txt_reset_configuration, "Reset configuration")                   \
    X(txt_update_firmware, "Update firmware")                           \
    X(txt_audio_carrier, "Audio Carrier")                               \
    X(txt_quality_profiles, "Quality profiles")                         \
    X(txt_units, "Units")                                               \
    X(txt_language, "Language")                                         \
    X(txt_save_datalog, "Save datalog")                                 \
    X(txt_cn, "C/N")                                                    \
    X(txt_standard, "Standard")                                         \
    X(txt_constellation, "Constellation")                               \
    X(txt_symbol_rate, "Symbol Rate")                                   \
    X(txt_bandwidth, "Bandwidth")                                       \
    X(txt_digital, "Digital")                                           \
    X(txt_analogue, "Analogue")                                         \
    X(txt_auto, "Auto")                                                 \
    X(txt_full, "Full")                                                 \
    X(txt_full_span, "Full span")                                       \
    X(txt_span, "Span")                                                 \
    X(txt_zoom, "Zoom")                                                 \
    X(txt_minutes, "min.")                                              \
    X(txt_version, "Version")                                           \
    X(txt_battery, "Battery")                                           \
    X(txt_serial_number, "SN")                                          \
    X(txt_status, "Status")                                             \
    X(txt_no_serial, "No serial")                                       \
    X(txt_va, "V/A")                                                    \
    X(txt_audio, "Audio")                                               \
    X(txt_lev, "Lev")                                                   \
    X(txt_video, "Video")                                               \
    X(txt_cber, "CBER")                                                 \
    X(txt_mer, "MER")                                                   \
    X(txt_pwr, "Pwr")                                                   \
    X(txt_power, "Power")                                               \
    X(txt_setup, "Setup")                                               \
    X(txt_learning_plan, "Learning Plan")                               \
    X(txt_spectrum, "Spectrum")                                         \
    X(txt_system_scan, "System Scan")                                   \
    X(txt_channel_info, "Channel Info")                                 \
    X(txt_home, "HOME")                                                 \
    X(txt_video_not_shown, "Video cannot be shown")                     \
    X(txt_zone_europe, "Europe")                                        \
    X(txt_zone_middle_east, "Middle East")                              \
    X(txt_zone_north_east_africa, "North East Africa")                  \
    X(txt_zone_latin_america, "Latin America")                          \
    X(txt_zone_asia_pacific, "Asia-Pacific")                            \
    X(txt_zone_south_africa, "South Africa")                            \
    X(txt_zone_uk_ireland, "UK & Ireland")                              \
    X(txt_kelvo_as_2lo, "Kelvo AS 2LO")                                 \
    X(txt_j83a, "J.83-A")                                               \
    X(txt_j83b, "J.83-B")                                               \
    X(txt_off, "Off")                                                   \
    X(txt_on, "On")

#define QV7_DECLARE_GUI_TEXT(name, english) extern const gui_text name;
QV7_GUI_TEXTS(QV7_DECLARE_GUI_TEXT)
#undef QV7_DECLARE_GUI_TEXT

// Every interface text above, in the order of the list, and their number.
extern const gui_text* const gui_text_all[];
extern const int gui_text_count;

// The names of the languages, each in its own language.
extern const char* const gui_language_names[kLanguageCount];
// The zones of the first-start window, in zone order.
constexpr int kGuiZones = 7;
extern const gui_text* const gui_zone_texts[kGuiZones];

// ---- run-time tables (built by gui_texts_set_language) ----

// Size of a composed text: at most 63 bytes (never a split character) and a terminator.
constexpr int kComposedTextSize = 64;

// Lines lines (or options) per language, language-major: line i of language l is entry
// l x Lines + i. Null entries until the tables are built.
template <int Lines>
struct gui_text_lines {
    static constexpr int lines = Lines;
    std::array<const char*, Lines * kLanguageCount> entries{};
    // The first line of a language (English outside the table); what an option list or window shows.
    const char* const* of(int lang) const { return &entries[language_or_english(lang) * Lines]; }
};

struct gui_text_tables {
    gui_text_lines<2> tuning_mode;             // "Channel", "Frequency"
    gui_text_lines<3> analog_digital;          // "Auto", "Analogue", "Digital"
    gui_text_lines<2> manual_auto;             // "Manual", "Auto"
    gui_text_lines<2> include_reject;          // "Include Channel", "Reject Channel"
    gui_text_lines<3> remote_mode;             // "REMOTE MODE ON", "Press Back to cancel", factory line
    gui_text_lines<2> auto_mode;               // "AUTO MODE ON", "Press Back to cancel"
    gui_text_lines<2> empty_battery;           // "LOW BATTERY", "Shutting Down"
    gui_text_lines<1> low_battery;             // "LOW BATTERY"
    gui_text_lines<2> wrong_supply;            // "WRONG POWER", "Unplug power source"
    gui_text_lines<2> short_circuit;           // "SHORT-CIRCUIT", "Check installation"
    gui_text_lines<2> over_current;            // "DC OUTPUT LIMIT EXCEEDED", "Switch DC output off"
    gui_text_lines<2> external_voltage;        // "DC AT RF INPUT", "Check installation"
    gui_text_lines<2> supply_off;              // "VDC OFF", "Switch DC ON"
    gui_text_lines<2> band_to_satellite;       // "Band Ter", "Band -> Sat"
    gui_text_lines<2> band_to_terrestrial;     // "Band Sat", "Band -> Ter"
    gui_text_lines<2> network_to_aerial;       // "Ter. Network Cable", "Ter. Network -> Aerial"
    gui_text_lines<5> firmware_update;         // "Update firmware", "", "", "Press OK to continue", ...
    gui_text_lines<2> sat_frequency;           // "IF", "Real Freq."
    gui_text_lines<5> lnb_type;                // "Universal", "C Band", "Other", "Kelvo AS 2LO", "S Band"
    gui_text_lines<2> first_start;             // "Welcome", "Select your zone"
    gui_text_lines<2> ter_network;             // "Aerial", "Cable"
    gui_text_lines<2> cable_standard;          // "J.83-A", "J.83-B"
    gui_text_lines<4> antenna_aiming;          // "Off", "Spectrum", "Pwr", "C/N"
    gui_text_lines<kLanguageCount> languages;  // the language names in every block
    gui_text_lines<kGuiZones> zones;           // the zone names of each language
};
extern gui_text_tables gui_tables;

// The option texts of the "Symbol Rate" and "Analog standard" controls; their last entry ("Other")
// follows the language.
constexpr int kSymbolRateOptions = 11;
constexpr int kAnalogStandardOptions = 9;
extern const char* sr_option_texts[kSymbolRateOptions];
extern const char* analog_standard_option_texts[kAnalogStandardOptions];

// An entry of a plain option or row table that shows an interface text (the "Off" among "13V" and
// "18V", the "Auto" before the reference levels): from now on it holds the text in the language
// last set, at once and at every gui_other_label_set_language. The table outlives the program's
// screens (a static table). GUI thread.
void gui_text_follow(const char** slot, const gui_text& text);
// A table's entry and the text it follows, for the tables that list theirs.
struct gui_text_slot {
    const char** slot;
    const gui_text* text;
};

// The "Quality profiles" option texts: one pointer per loaded profile to its name in the language
// last set (valid until the profile list changes or the language is set again). GUI thread.
const char* const* profile_option_texts();
int profile_option_count();

// ---- hooks ----

// Reads the IPv4 address of a network interface as "a.b.c.d" into text; false when it has none.
using gui_address_reader = bool (*)(const char* interface, char* text, int size);
// Replaces the reader of the remote-mode line (null: the interface's own address). Start-up, tests.
void gui_texts_set_address_reader(gui_address_reader reader);
// The names of the quality profiles that the "Quality profiles" list offers: how many there are,
// and the name of one in a language of the table.
struct gui_profile_names {
    int (*count)();
    const char* (*name)(int index, int language);
};
// Attaches the names (a null member: no profiles). Start-up, before the texts are set; tests.
void gui_texts_set_profile_names(const gui_profile_names& names);
// Receives the new options of the "Quality profiles" list (as gui_option_list_set_options).
using gui_profile_list_sink = void (*)(const char* const* options, int count);
// Attaches the "Quality profiles" option list once it exists (null: none). GUI thread.
void gui_texts_set_profile_list(gui_profile_list_sink sink);

// ---- building ----

// Builds every run-time table for all languages, then sets the per-language texts for the
// configured language (as gui_other_label_set_language). GUI thread, at the first application of
// the settings.
void gui_texts_set_language();
// Sets the "Other" entries of the "Symbol Rate" and "Analog standard" options, the entries that
// follow an interface text (gui_text_follow) and the quality profile names to the language, clamps the
// configured profile index to the last profile and hands the names to the profile option list. GUI thread
// (settings applier, when `lang` changed).
void gui_other_label_set_language(int language);

// Writes a composed text into a kComposedTextSize buffer, cut at a character boundary. Any thread.
void gui_text_compose(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
