// startup_steps: the start-up steps that join the components together.
#include "app/startup_steps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/measure_link.h"
#include "app/media_screens.h"
#include "app/screen_assembly.h"
#include "app/settings_applier.h"
#include "app/startup_windows.h"
#include "app/tuning_steps.h"
#include "core/battery.h"
#include "core/beeper.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/config_settings.h"
#include "core/factory.h"
#include "core/fpga.h"
#include "core/power.h"
#include "core/refresh.h"
#include "core/scr_record.h"
#include "core/system_flags.h"
#include "core/threads.h"
#include "core/utils.h"
#include "core/versions.h"
#include "frontend/front_end.h"
#include "frontend/lnb.h"
#include "frontend/scr_store.h"
#include "gui/gui.h"
#include "gui/gui_text.h"
#include "gui/gui_widgets.h"
#include "gui/screens/param_controls.h"
#include "measure/analyser_thread.h"
#include "measure/level.h"
#include "platform/platform.h"
#include "player/mpeg.h"
#include "protobuf/convert.h"
#include "records/datalog_store.h"
#include "records/datalog_workbook.h"
#include "records/measure_format.h"
#include "records/plan_store.h"
#include "records/profile_store.h"
#include "records/quality_verdict.h"
#include "remote/monitor.h"
#include "remote/net_transfer.h"

namespace {

// The writer version from which the stored plan names are trusted over the stored indices.
constexpr const char* kPlanNamesSince = "1.13.00002";
// The plan name fields of the configuration keep 15 characters.
constexpr size_t kPlanNameChars = 15;

int config_units() {
    return config.units;
}
int config_band() {
    return config.band;
}
int config_polarisation_filter() {
    return config.pol_filter;
}
int config_language() {
    return config.lang;
}
int factory_serial(char out[16]) {
    return factory_text_read(reinterpret_cast<uint8_t*>(out), 0);
}
const quality_profile* active_profile() {
    return profile_store.active;
}
int power_off_now() {
    return power_off(0);
}
void rtc_write() {
    rtc_from_system();
}
int supervisor_measure_pause() {
    return flag_get(measure_pause);
}
gui_object* gui_focus() {
    return gui_context.focus;
}
// Makes a folder of the root file system when it is missing.
void make_user_folder(const char* folder) {
    struct stat st {};
    if (plat_stat(folder, &st) == 0) return;
    mount_rootfs_rw();
    if (plat_mkdir(folder, 0700) != 0) printf("Error  al crear carpeta %s\n", folder);
    mount_rootfs_ro();
}

// Restores the plan of one band from the configuration, by name when the writer was new enough.
void restore_plan_by_name(int band, int32_t* plan, const char* name, const char* line, int previous) {
    if (plan_store_count(band) <= 0) return;
    if (version_compare(config.version, kPlanNamesSince) == 1) {
        printf(line, name, previous);
        int found = plan_index_by_name(name, band);
        if (found >= 0) *plan = found;
    }
    if (*plan >= plan_store_count(band)) *plan = plan_store_count(band) - 1;
}

}  // namespace

int fpga_version_source() {
    return fpga_is_open() ? fpga_version_get() : -1;
}

const char* power_fw_version() {
    if (!battery_state.firmware_version[0]) power_micro_version(nullptr, 0);
    return battery_state.firmware_version;
}

void plan_name_keep(char* field, size_t size, const char* name) {
    gui_utf8_copy(field, size, name, kPlanNameChars);
}

void startup_hooks_attach() {
    refresh_set_hooks({gui_object_mark_dirty, gui_focus});
    gui_texts_set_profile_names(profile_store_names);
    config_set_hooks({plan_store_count, plan_store_index_by_name, scr_find_by_id});
    lnb_set_hooks(front_end_lnb_hooks);
    scr_set_store_hooks({focus_to_root, scr_ub_relabel, apply_settings});
    conv_set_hooks({config_units, config_band, config_polarisation_filter, config_language, measure_verdict,
                    factory_serial, active_profile});
    datalog_workbook_set_hooks({measure_verdict});
    log_sync_set_hooks({http_upload_file});
    monitor_hooks hooks{};
    // The program's own flag: a request to end that comes before the monitor starts (a signal on
    // the bench) is not lost when it starts.
    hooks.stop_flag = &remote_quit_request;
    hooks.restart_request = &restart_request;
    hooks.update_request = &remote_update_flag;
    hooks.store_last_channel = store_last_channel;
    hooks.power_off_request = &remote_power_off_request;
    hooks.power_off_pending = &power_off_pending;
    hooks.remote_mode = &remote_mode;
    hooks.fpga_version = fpga_version_source;
    hooks.rtc_write = rtc_write;
    hooks.power_fw_version = power_fw_version;
    hooks.apply_settings = apply_settings;
    hooks.plans_reload = plans_reload;
    hooks.profiles_reload = profiles_reload;
    hooks.save_log = screen_log_save;
    monitor_set_hooks(hooks);
    fpga_set_hooks({demod_agc_level});
    versions_set_hooks({fpga_version_source, power_fw_version, power_off_now});
    sound_set_hooks({focus_plays_sound, supervisor_measure_pause});
    // The focus kind and the measurement views; the screens attach theirs when they are built.
    measure_link_attach();
}

void startup_config_load() {
    config_record scratch{};
    config_load(&scratch);
    config_defaults(&config);
    config.lang = scratch.lang;
}

void profiles_load() {
    if (profiles_load_dir(PROFILES_DIR) < 1) {
        puts("Error cargando perfiles de usuario");
        return;
    }
    make_user_folder(USER_PROFILES_DIR);
    printf("Añadidos %d perfiles de usuario\n", profiles_add_dir(USER_PROFILES_DIR));
    profile_list_refresh();
}

void plans_load() {
    if (plans_load_dir(PLANS_DIR, &current_channel) < 1) {
        puts("Error cargando planes de canales");
        return;
    }
    make_user_folder(USER_PLANS_DIR);
    printf("Añadidos %d planes de usuario\n", user_plans_load_dir(USER_PLANS_DIR));
    plan_list_refresh();
}

void load_last_channel() {
    config_load(&config);
    if (config.start_screen == 65535) config.start_screen = -1;
    // The stored profile is an id: it becomes a list index before anything takes it for one.
    int profile = profile_select_by_id(config.qprofile);
    if (profile >= 0) config.qprofile = profile;
    // Until the settings applier runs, the texts and the level unit follow the loaded record.
    display_units = config.units;
    gui_texts_set_language();
    int ter = plan_index_by_id(BAND_TERRESTRIAL, config.plan);
    if (ter >= 0) config.plan = ter;
    int sat = plan_index_by_id(BAND_SATELLITE, config.sat_plan);
    if (sat >= 0) config.sat_plan = sat;
    config.scr_multiswitch = scr_find_by_id(config.scr_multiswitch);
    restore_plan_by_name(0, &config.plan, config.ter_plan_name, "   Busco Ter plan %s -> %d\n", -1);
    restore_plan_by_name(1, &config.sat_plan, config.sat_plan_name, "   Busco Sat plan %s -> %d\n",
                         config.plan);

    const bool satellite = config.band == BAND_SATELLITE;
    const int32_t plan = satellite ? config.sat_plan : config.plan;
    const uint32_t frequency = satellite ? config.sat_frequency : config.ter_frequency;
    if (plan_store_count(satellite ? 1 : 0) <= 0) {
        config.mode = MODE_FREQUENCY;
        current_channel.frequency = frequency;
    } else {
        plan_set_current(plan);
        if (satellite) printf("LOAD CHANNEL %d %u\n", config.sat_channel, config.sat_frequency);
        channel_find_by_freq(frequency);
        if (satellite)
            printf("LOAD CHANNEL2 %s %d %u\n", current_channel.name, current_channel.id,
                   current_channel.frequency);
        if (config.mode == MODE_FREQUENCY) current_channel.frequency = frequency;
    }
    if (config.start_screen == 5) config.start_screen = -1;
    // The first-start window goes over the home screen whatever the stored start screen.
    const bool welcome = first_start && !factory_mode && first_start_window();
    start_screen_restore(welcome ? -1 : config.start_screen);
    first_start_focus();
    config.tpo_offset = config_level_offset(config.tpo_offset);
    current_channel.level_offset = config.tpo_offset;
}

void store_last_channel(config_record* record) {
    record->start_screen = start_screen_to_save();
    const bool satellite = record->band == BAND_SATELLITE;
    channel_record& other = satellite ? last_ter_channel : last_sat_channel;
    (satellite ? record->sat_channel : record->ter_channel) = current_channel.id;
    (satellite ? record->sat_frequency : record->ter_frequency) = current_channel.frequency;
    (satellite ? record->ter_channel : record->sat_channel) = other.id;
    (satellite ? record->ter_frequency : record->sat_frequency) = other.frequency;
    printf("SAVE CHANNEL %s %d %u\n", current_channel.name, current_channel.id, current_channel.frequency);
    if (const quality_profile* profile = profile_store.active) record->qprofile = profile->id;
    if (auto lists = plan_store_snapshot()) {
        auto keep_plan = [](const std::vector<plan_record*>& plans, int32_t* index, char* name, size_t size) {
            if (*index < 0 || *index >= static_cast<int32_t>(plans.size())) return;
            plan_name_keep(name, size, plans[static_cast<size_t>(*index)]->name);
            *index = plans[static_cast<size_t>(*index)]->id;
        };
        keep_plan(lists->ter_array, &record->plan, record->ter_plan_name, sizeof record->ter_plan_name);
        keep_plan(lists->sat_array, &record->sat_plan, record->sat_plan_name, sizeof record->sat_plan_name);
    }
    if (record->restore_powering == 0) record->lnb_ter = record->lnb_sat = SUPPLY_OFF;
    record->scr_multiswitch = scr_current ? static_cast<int32_t>(scr_current->id) : 0;
}

void save_last_channel() {
    store_last_channel(&config);
    config_save(&config);
}
