// config: the configuration store: defaults, region presets, load and atomic save.
#include "core/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/atomic_file.h"
#include "core/channel.h"
#include "core/config_settings.h"
#include "core/factory.h"
#include "core/languages.h"
#include "core/rootfs_guard.h"
#include "core/utils.h"
#include "core/versions.h"
#include "platform/platform.h"

config_record config;

namespace {
// A measurement thread's copy of the running record (config_take_copy), or none.
thread_local std::unique_ptr<config_record> t_config_copy;
}  // namespace

const config_record& config_seen() {
    return t_config_copy ? *t_config_copy : config;
}

config_record* config_own_copy() {
    return t_config_copy.get();
}

void config_take_copy() {
    if (!t_config_copy) t_config_copy = std::make_unique<config_record>();
    *t_config_copy = config;
}

namespace {

constexpr const char* kConfigDir = "/etc/QV7";
// Records older than this did not carry the plan names.
constexpr const char* kPlanNamesSince = "1.13.00001";

config_store_hooks g_hooks{};

// The user's screen timers while service mode keeps them at 0 in the running record; -1 none.
int g_user_autosuspend = -1;
int g_user_autopoweroff = -1;

void set_text(char* field, size_t size, const char* text) {
    snprintf(field, size, "%s", text);
}

// Each text field holds its item and a terminator.
#define TEXT_FIELD_FITS(name) \
    static_assert(sizeof config_record::name == CONFIG_SETTING(name).size + 1u, #name)
TEXT_FIELD_FITS(version);
TEXT_FIELD_FITS(ip_address);
TEXT_FIELD_FITS(gateway);
TEXT_FIELD_FITS(dns);
TEXT_FIELD_FITS(ftp_log_server);
TEXT_FIELD_FITS(ftp_log_path);
TEXT_FIELD_FITS(ftp_log_user);
TEXT_FIELD_FITS(ftp_log_pass);
TEXT_FIELD_FITS(netmask);
TEXT_FIELD_FITS(ter_plan_name);
TEXT_FIELD_FITS(sat_plan_name);
#undef TEXT_FIELD_FITS
static_assert(sizeof config_record::scan_channel_list == CONFIG_SETTING(scan_channel_list).size);

// The default image (the magic value included): each setting's default from its row.
void copy_default_image(config_record* r) {
    auto* base = reinterpret_cast<uint8_t*>(r);
    for (const config_setting& row : kConfigSettings) {
        void* field = base + row.offset;
        switch (row.datatype) {
            case CFG_INT:
                config_set_int_field(*r, row.offset, static_cast<int32_t>(row.default_value));
                break;
            case CFG_U32:
                *static_cast<uint32_t*>(field) = static_cast<uint32_t>(row.default_value);
                break;
            case CFG_STRING:
                // Each text field holds one byte more than its item.
                set_text(static_cast<char*>(field), row.size + 1u, row.default_text ? row.default_text : "");
                break;
            default:
                memset(field, 0, row.size);
                break;
        }
    }
    r->config_magic_code = kConfigMagic;
}

// One row of the region presets; -1 in a setting leaves it as it is.
struct region_preset {
    int zone;  // -1 any other zone
    int lang;  // a language code, zone 0 only; -1 any language
    const char* ter_plan;
    const char* sat_plan;
    int analog_standard = -1;
    int audio_carrier = -1;
    int lnb_type = -1;
    int user_lo = -1;
    int ter_channel = -1;
    int64_t ter_frequency = -1;
    int spectrum_cn = -1;
    int scr_id = -1;  // the SCR multiswitch definition of this id
};

const region_preset kRegionPresets[] = {
    {0, LANG_ENGLISH, "CCIR", "Astra28"},
    {0, LANG_GERMAN, "CCIR", "Astra19"},
    {0, LANG_CZECH, "CCIR", "Astra19"},
    {0, LANG_POLISH, "CCIR+LTE", "Hotbird13", 1, 3},
    {0, LANG_FRENCH, "CCIR+LTE", "Astra19", 5, 3},
    {0, LANG_ITALIAN, "CCIR+LTE", "Hotbird13", -1, -1, -1, -1, -1, -1, -1, 5},
    {0, LANG_RUSSIAN, "OIRT", "Eutelsat36B", 1, 3, 2, 10750},
    {0, LANG_PORTUGUESE, "CCIR", "Hispasat30", -1, -1, -1, -1, 66, 594000000},
    {0, LANG_SWEDISH, "CCIR", "Thor0"},
    {0, LANG_GREEK, "CCIR", "Hotbird13", -1, -1, -1, -1, -1, -1, 0},
    {0, -1, "CCIR+LTE", "Astra19"},
    {1, -1, "CCIR+LTE", "Eutelsat36B"},
    {2, -1, "CCIR+LTE", "Nilesat7"},
    {3, -1, "FCC", "Amazonas61", 7, 0},
    {4, -1, "CCIR", "OptusD1", -1, -1, 2, 10700},
    {5, -1, "CCIR+LTE", "Astra19", 2, 2},
    {6, -1, "CCIR", "Astra28", 2, 2},
    {-1, -1, "CCIR+LTE", "Astra19"},
};

const region_preset& preset_for(int zone, int lang) {
    for (const auto& row : kRegionPresets) {
        bool zone_matches = row.zone == zone || (row.zone == -1 && (zone < 0 || zone > 6));
        if (zone_matches && (row.lang == -1 || row.lang == lang)) return row;
    }
    return kRegionPresets[std::size(kRegionPresets) - 1];
}

void apply_setting(int32_t& field, int value) {
    if (value >= 0) field = value;
}
template <record_code E>
void apply_setting(E& field, int value) {
    if (value >= 0) field = code_from<E>(value);
}

void apply_preset(const region_preset& row, config_record* r) {
    set_text(r->ter_plan_name, sizeof r->ter_plan_name, row.ter_plan);
    set_text(r->sat_plan_name, sizeof r->sat_plan_name, row.sat_plan);
    apply_setting(r->analog_standard, row.analog_standard);
    apply_setting(r->audio_carrier, row.audio_carrier);
    apply_setting(r->lnb_type, row.lnb_type);
    apply_setting(r->user_lo, row.user_lo);
    apply_setting(r->ter_channel, row.ter_channel);
    if (row.ter_frequency >= 0) r->ter_frequency = static_cast<uint32_t>(row.ter_frequency);
    apply_setting(r->spectrum_cn, row.spectrum_cn);
    if (row.scr_id < 0) return;
    if (!g_hooks.scr_index_by_id) {
        printf("config_region_defaults: SCR store not attached, multiswitch %d kept\n", r->scr_multiswitch);
        return;
    }
    int index = g_hooks.scr_index_by_id(row.scr_id);
    if (index >= 0)
        r->scr_multiswitch = index;
    else
        printf("config_region_defaults: no SCR definition with id %d, multiswitch %d kept\n", row.scr_id,
               r->scr_multiswitch);
}

bool plan_list_loaded(int band) {
    return g_hooks.plan_count && g_hooks.plan_count(band) > 0;
}

void select_plan(int band, const char* name, int32_t* index) {
    if (!plan_list_loaded(band) || !g_hooks.plan_index_by_name) return;
    int found = g_hooks.plan_index_by_name(band, name);
    if (found >= 0) *index = found;
}

// The upload password from its provisioning file (empty when there is none).
void read_secret(config_record* r) {
    char secret[sizeof r->ftp_log_pass] = {};
    int n = file_read(kConfigSecretPath, secret, sizeof secret - 1);
    if (n <= 0) return;
    secret[strcspn(secret, "\r\n")] = 0;
    set_text(r->ftp_log_pass, sizeof r->ftp_log_pass, secret);
}

}  // namespace

void config_set_hooks(const config_store_hooks& hooks) {
    g_hooks = hooks;
}

void config_select_plans_by_name(config_record* record) {
    select_plan(0, record->ter_plan_name, &record->plan);
    select_plan(1, record->sat_plan_name, &record->sat_plan);
}

void config_region_defaults(config_record* record) {
    config_zone_defaults(record, factory_zone_read());
}

void config_zone_defaults(config_record* record, int zone) {
    if (zone < 0) zone = 0;
    int lang = factory_lang_read();
    if (language_known(lang)) record->lang = language_or_english(lang);
    apply_preset(preset_for(zone, record->lang), record);
    if (!g_hooks.plan_count) printf("config_region_defaults: plan store not attached, plan indices kept\n");
    if (version_compare(record->version, kPlanNamesSince) == 1) config_select_plans_by_name(record);
}

void config_defaults(config_record* record) {
    config_defaults_for_zone(record, factory_zone_read());
}

void config_defaults_for_zone(config_record* record, int zone) {
    *record = config_record{};
    copy_default_image(record);
    config_zone_defaults(record, zone);
}

int config_load(config_record* record) {
    config_defaults(record);
    std::vector<uint8_t> buffer(kConfigFileMax);
    printf("Cargando configuración ...");
    int n = file_read(kConfigPath, buffer.data(), buffer.size());
    int result = -1;
    if (n > 0) {
        config_record scratch = *record;
        if (deserialize_config(buffer.data(), static_cast<size_t>(n), &scratch) > 0) {
            *record = scratch;
            printf("OK\n");
            result = 1;
        } else {
            printf("Error: configuración dañada, se usan los valores por defecto\n");
        }
    } else {
        printf("Not found\n");
    }
    read_secret(record);
    last_ter_channel.id = static_cast<uint16_t>(record->ter_channel);
    last_ter_channel.frequency = record->ter_frequency;
    last_sat_channel.id = static_cast<uint16_t>(record->sat_channel);
    last_sat_channel.frequency = record->sat_frequency;
    g_user_autosuspend = g_user_autopoweroff = -1;
    if (factory_mode) {
        // Service mode keeps the timers idle; the user's values are saved back unchanged.
        g_user_autosuspend = record->autosuspend;
        g_user_autopoweroff = record->autopoweroff;
        record->autosuspend = 0;
        record->autopoweroff = 0;
    }
    record->update_request = 0;
    return result;
}

int config_file_image(config_record* record, uint8_t* buffer) {
    set_text(record->version, sizeof record->version, kProgramVersion);
    record->config_magic_code = kConfigMagic;
    config_record image = *record;
    if (factory_mode) {
        if (image.autosuspend == 0 && g_user_autosuspend >= 0) image.autosuspend = g_user_autosuspend;
        if (image.autopoweroff == 0 && g_user_autopoweroff >= 0) image.autopoweroff = g_user_autopoweroff;
    }
    return serialize_config(&image, buffer);
}

int config_save(config_record* record) {
    rootfs_writable root;
    struct stat st {};
    if (plat_stat(kConfigDir, &st) != 0 && plat_mkdir(kConfigDir, 0700) != 0) {
        printf("config_save: no se pudo crear %s\n", kConfigDir);
        return -1;
    }
    std::vector<uint8_t> buffer(kConfigFileMax);
    int length = config_file_image(record, buffer.data());
    printf("Guardando configuración en %s (%d-%ld)...", kConfigPath, length,
           static_cast<long>(kConfigFileMax));
    if (file_write_atomic(kConfigPath, buffer.data(), static_cast<size_t>(length), 0700) != 1) {
        printf("Error\n");
        return -1;
    }
    printf("OK\n");
    return 1;
}
