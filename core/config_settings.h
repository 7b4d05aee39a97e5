// config_settings: every setting of the configuration record in one row: its field, the item that
// carries it in /etc/QV7/config, its default, its legal values and where it takes effect. The item
// table of the file image, the default image, the load's range check, the remote setters' limits,
// the option lists of the shared controls and the settings applier's steps all follow from it.
//
// A new setting is one row here (and its field in core/config.h); the compile-time checks below,
// in the applier and in the controls say what else it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/config.h"
#include "core/languages.h"
#include "core/versions.h"

// How a change of a setting reaches the meter.
enum class setting_effect : uint8_t {
    applier,          // a step of the settings applier acts on it (app/settings_applier.cpp kSteps)
    spectrum_tuning,  // the spectrum thread tunes it in on each pass (measure/analyser_thread.cpp
                      // sync_tuning)
    measurement,      // a measurement thread reads it where its pass needs it
    screen,           // the screens read it where they draw or key
    service,          // a service reads it when it runs (network, upload, timers, start-up)
    none,             // carried in the file and shown; nothing acts on it
};

// The item of a field that the file does not carry.
inline constexpr int kNotSaved = -1;
// The last legal value of an int item that takes any value.
inline constexpr int32_t kAnyValue = -1;

struct config_setting {
    const char* name;          // the field's name
    size_t offset;             // of the field in config_record
    int item;                  // its item identifier in the file, or kNotSaved
    config_datatype datatype;  // of the item
    uint16_t size;             // bytes of the item's value
    int64_t default_value;     // int and u32 fields
    const char* default_text;  // text fields (null: empty)
    int32_t first, last;       // legal values of an int field; last kAnyValue: any
    setting_effect effect;
    const char* taken_by;  // the room where it takes effect
};

#define CONFIG_FIELD(name) #name, offsetof(config_record, name)

namespace config_rows {

// A coded or bounded int setting: legal first..last.
constexpr config_setting choice(const char* name, size_t offset, int item, int32_t default_value,
                                int32_t first, int32_t last, setting_effect effect, const char* by) {
    return {name, offset, item, CFG_INT, 2, default_value, nullptr, first, last, effect, by};
}
// An int setting of any value (a count, an index into a list, minutes, MHz).
constexpr config_setting number(const char* name, size_t offset, int item, int32_t default_value,
                                setting_effect effect, const char* by) {
    return {name, offset, item, CFG_INT, 2, default_value, nullptr, 0, kAnyValue, effect, by};
}
constexpr config_setting u32(const char* name, size_t offset, int item, uint32_t default_value,
                             setting_effect effect, const char* by) {
    return {name, offset, item, CFG_U32, 4, default_value, nullptr, 0, kAnyValue, effect, by};
}
constexpr config_setting text(const char* name, size_t offset, int item, uint16_t size,
                              const char* default_text, setting_effect effect, const char* by) {
    return {name, offset, item, CFG_STRING, size, 0, default_text, 0, kAnyValue, effect, by};
}
constexpr config_setting raw(const char* name, size_t offset, int item, uint16_t size, setting_effect effect,
                             const char* by) {
    return {name, offset, item, CFG_HEX, size, 0, nullptr, 0, kAnyValue, effect, by};
}

using enum setting_effect;

// The items 0..64 in item order (the order of the file), then the fields the file does not carry.
// The magic item and the reserved bytes are no settings.
inline constexpr config_setting kTable[] = {
    // clang-format off
    text(CONFIG_FIELD(version), 0, 64, kProgramVersion, none, "config_save stamps it"),
    number(CONFIG_FIELD(start_screen), 1, 9, service, "app/startup_steps.cpp: the screen the start opens"),
    number(CONFIG_FIELD(ter_channel), 2, 0, service, "config_load: the terrestrial band slot; the applier's store_channels"),
    u32(CONFIG_FIELD(ter_frequency), 3, 57000000, service, "config_load: the terrestrial band slot; the applier's store_channels"),
    choice(CONFIG_FIELD(mode), 4, MODE_CHANNEL, MODE_CHANNEL, MODE_FREQUENCY, applier, "apply_mode; sync_tuning follows it with the channel index"),
    choice(CONFIG_FIELD(lang), 5, 0, 0, kLastLanguage, applier, "apply_language"),
    choice(CONFIG_FIELD(units), 6, UNITS_DBUV, UNITS_DBUV, UNITS_DBM, applier, "apply_units"),
    number(CONFIG_FIELD(spare7), 7, 8, none, "carried only"),
    number(CONFIG_FIELD(plan), 8, 0, applier, "apply_plan"),
    choice(CONFIG_FIELD(admode), 9, ADMODE_AUTO, ADMODE_AUTO, ADMODE_DIGITAL, spectrum_tuning, "sync_tuning: the channel's kind; the pass's analysis"),
    number(CONFIG_FIELD(spare10), 10, 0, none, "carried only"),
    number(CONFIG_FIELD(qprofile), 11, 8, applier, "apply_profile"),
    choice(CONFIG_FIELD(bw), 12, BANDWIDTH_AUTO, BANDWIDTH_AUTO, BANDWIDTH_8MHZ, spectrum_tuning, "sync_tuning: the tuned channel's bandwidth"),
    choice(CONFIG_FIELD(sr), 13, 0, 0, 10, none, "shown by its control"),
    number(CONFIG_FIELD(sr_manual), 14, 5000, none, "shown by its control"),
    choice(CONFIG_FIELD(modulation), 15, 6, 0, 7, none, "shown by its control"),
    choice(CONFIG_FIELD(standard), 16, CABLE_AUTO, CABLE_J83A, CABLE_AUTO, none, "shown by its control"),
    choice(CONFIG_FIELD(dfe), 17, 0, 0, 1, none, "shown by its control"),
    choice(CONFIG_FIELD(inversion), 18, 0, 0, 2, none, "shown by its control"),
    choice(CONFIG_FIELD(audio_carrier), 19, 1, 0, 3, applier, "apply_analog_standard; the sweep's audio carrier mark"),
    number(CONFIG_FIELD(tpo_offset), 20, 0, spectrum_tuning, "sync_tuning: the channel's level offset and the level units; apply_level_offset keeps it in range"),
    choice(CONFIG_FIELD(zoom_constellation), 21, 0, 0, 4, screen, "the Constellation screen"),
    choice(CONFIG_FIELD(dbdiv), 22, 1, 0, 1, screen, "the Spectrum screen"),
    choice(CONFIG_FIELD(span), 23, 2, 0, 7, measurement, "the spectrum thread's sweep; apply_aim_antenna sets it"),
    choice(CONFIG_FIELD(spect_reflev), 24, 0, 0, 7, measurement, "the spectrum thread's reference ranging; apply_aim_antenna sets it"),
    choice(CONFIG_FIELD(scan_span), 25, 0, 0, 4, none, "shown by its control"),
    choice(CONFIG_FIELD(scan_digital), 26, 0, 0, 1, screen, "the scan screens"),
    choice(CONFIG_FIELD(channel_filter), 27, 0, 0, 1, none, "shown by its control"),
    choice(CONFIG_FIELD(scan_reflev), 28, 0, 0, 7, screen, "the scan screens"),
    choice(CONFIG_FIELD(ip_mode), 29, 0, 0, 1, service, "remote/network.cpp"),
    text(CONFIG_FIELD(ip_address), 30, 20, "10.42.0.2", service, "remote/network.cpp"),
    text(CONFIG_FIELD(gateway), 31, 20, "10.42.0.1", service, "remote/network.cpp"),
    text(CONFIG_FIELD(dns), 32, 20, "008.008.008.008", service, "remote/network.cpp"),
    number(CONFIG_FIELD(autosuspend), 33, 5, service, "app/supervisor.cpp: the screen-off timer"),
    number(CONFIG_FIELD(autopoweroff), 34, 15, service, "app/supervisor.cpp: the power-off timer"),
    number(CONFIG_FIELD(remote_logs), 35, 3, service, "remote/remote_tasks.cpp: the datalog upload"),
    text(CONFIG_FIELD(ftp_log_server), 36, 64, nullptr, service, "remote/remote_tasks.cpp: the datalog upload"),
    text(CONFIG_FIELD(ftp_log_path), 37, 64, "logs", service, "remote/remote_tasks.cpp: the datalog upload"),
    text(CONFIG_FIELD(ftp_log_user), 38, 64, "dolvane", service, "remote/remote_tasks.cpp: the datalog upload"),
    text(CONFIG_FIELD(ftp_log_pass), 39, 64, nullptr, service, "the datalog upload; never in the image"),
    text(CONFIG_FIELD(netmask), 40, 20, "255.255.255.000", service, "remote/network.cpp"),
    choice(CONFIG_FIELD(band), 41, BAND_TERRESTRIAL, BAND_TERRESTRIAL, BAND_SATELLITE, applier, "apply_band"),
    number(CONFIG_FIELD(sat_plan), 42, 8, applier, "apply_plan"),
    number(CONFIG_FIELD(sat_channel), 43, 0, service, "config_load: the satellite band slot; the applier's store_channels"),
    u32(CONFIG_FIELD(sat_frequency), 44, 11000000, service, "config_load: the satellite band slot; the applier's store_channels"),
    choice(CONFIG_FIELD(pol_filter), 45, POL_FILTER_ALL, 0, POL_FILTER_ALL, applier, "apply_pol_filter"),
    choice(CONFIG_FIELD(sat_freq_display), 46, SAT_DISPLAY_REAL, SAT_DISPLAY_IF, SAT_DISPLAY_REAL, screen, "the frequency texts and the tuning steps"),
    choice(CONFIG_FIELD(lnb_type), 47, LNB_TYPE_UNIVERSAL, LNB_TYPE_UNIVERSAL, LNB_TYPE_S_BAND, applier, "apply_lnb_type"),
    choice(CONFIG_FIELD(volume), 48, 5, 0, 10, applier, "apply_volume"),
    choice(CONFIG_FIELD(scan_channels), 49, 4, 0, 16, measurement, "the Satellite Test (measure/scan.cpp)"),
    raw(CONFIG_FIELD(scan_channel_list), 50, 64, measurement, "the Satellite Test (measure/scan.cpp); apply_settings_for_window keeps its slots within the plan"),
    choice(CONFIG_FIELD(ter_network), 51, NETWORK_AERIAL, NETWORK_AERIAL, NETWORK_CABLE, measurement, "the demodulator cycle and the spectrum thread's tuning"),
    choice(CONFIG_FIELD(echo_units), 52, ECHO_UNITS_US, ECHO_UNITS_US, ECHO_UNITS_KM, screen, "the Echoes screen and the echo analysis"),
    number(CONFIG_FIELD(user_lo), 53, 5950, applier, "apply_lnb_type"),
    number(CONFIG_FIELD(cable_standard), 54, 0, measurement, "the demodulator cycle and the spectrum thread's tuning"),
    choice(CONFIG_FIELD(aim_antenna), 55, 0, 0, 3, applier, "apply_aim_antenna"),
    choice(CONFIG_FIELD(analog_standard), 56, 0, 0, ANALOG_STANDARD_OTHER, applier, "apply_analog_standard"),
    choice(CONFIG_FIELD(scr_standard), 57, 0, 0, 2, applier, "apply_scr"),
    number(CONFIG_FIELD(scr_multiswitch), 58, 0, applier, "apply_scr"),
    text(CONFIG_FIELD(ter_plan_name), 59, 16, "CCIR", service, "the plans found again by name (start-up, reloads)"),
    text(CONFIG_FIELD(sat_plan_name), 60, 16, "Astra19", service, "the plans found again by name (start-up, reloads)"),
    choice(CONFIG_FIELD(restore_powering), 61, 0, 0, 1, service, "the shutdown save"),
    choice(CONFIG_FIELD(lnb_ter), 62, SUPPLY_OFF, SUPPLY_OFF, SUPPLY_24V, applier, "apply_supply_choice"),
    choice(CONFIG_FIELD(lnb_sat), 63, SUPPLY_OFF, SUPPLY_OFF, SUPPLY_AUTO, applier, "apply_supply_choice"),
    choice(CONFIG_FIELD(spectrum_cn), 64, 1, 0, 1, screen, "the Spectrum screen"),
    choice(CONFIG_FIELD(update_request), kNotSaved, 0, 0, 1, service, "app/maintenance.cpp: the update at the next exit"),
    choice(CONFIG_FIELD(scr_on), kNotSaved, 0, 0, 1, applier, "apply_scr"),
    choice(CONFIG_FIELD(diseqc), kNotSaved, 0, 0, 4, applier, "apply_diseqc"),
    // clang-format on
};

}  // namespace config_rows

inline constexpr const auto& kConfigSettings = config_rows::kTable;
inline constexpr size_t kConfigSettingCount = std::size(kConfigSettings);

// The index of the row of the field at offset (CONFIG_FIELD's offsetof), or -1. (An index, not a
// pointer: the compile-time checks also hold in the sanitized builds, where a pointer to a row is
// no constant to compare.)
constexpr int config_setting_index(size_t offset) {
    for (size_t row = 0; row < kConfigSettingCount; ++row)
        if (kConfigSettings[row].offset == offset) return static_cast<int>(row);
    return -1;
}
// The row of the field at offset, or null.
inline const config_setting* config_setting_at(size_t offset) {
    const int row = config_setting_index(offset);
    return row < 0 ? nullptr : &kConfigSettings[row];
}
#define CONFIG_SETTING(name) (kConfigSettings[config_setting_index(offsetof(config_record, name))])

// The number of legal values of a coded setting (0 for one of any value).
constexpr int config_setting_choices(const config_setting& row) {
    return row.last == kAnyValue ? 0 : row.last - row.first + 1;
}
// Whether value is legal for the row.
constexpr bool config_setting_legal(const config_setting& row, int64_t value) {
    return row.last == kAnyValue || (value >= row.first && value <= row.last);
}

// The int field at offset (a CFG_INT row's), read and set through its int32_t representation: a
// coded field has an enum type over int32_t and is never accessed through an int32_t lvalue.
inline int32_t config_int_field(const config_record& record, size_t offset) {
    int32_t value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + offset, sizeof value);
    return value;
}
inline void config_set_int_field(config_record& record, size_t offset, int32_t value) {
    std::memcpy(reinterpret_cast<unsigned char*>(&record) + offset, &value, sizeof value);
}

// The level offset (tpo_offset, dB) a stored one stands for: one above 30 dB becomes 0.
inline constexpr int32_t kLevelOffsetMax = 30;
constexpr int32_t config_level_offset(int32_t stored) {
    return stored > kLevelOffsetMax ? 0 : stored;
}
