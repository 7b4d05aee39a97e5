// settings_applier: the settings applier, one step per setting, in their order.
#include "app/settings_applier.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "app/screen_assembly.h"
#include "app/startup_steps.h"
#include "app/tuning_steps.h"
#include "app/zone_language.h"
#include "core/beeper.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/config_settings.h"
#include "core/gui_lock.h"
#include "core/lnb_frequency.h"
#include "core/utils.h"
#include "core/volume.h"
#include "frontend/lnb.h"
#include "frontend/scr.h"
#include "frontend/scr_store.h"
#include "gui/gui.h"
#include "gui/gui_text.h"
#include "gui/gui_widgets.h"
#include "gui/screens/param_controls.h"
#include "measure/screen_link.h"
#include "records/measure_format.h"
#include "records/plan_store.h"
#include "records/profile_store.h"

namespace {

constexpr int kUnmapped = -1;
// The wait between a new supply voltage and the DiSEqC command that follows it.
constexpr unsigned kDiseqcAfterSupplyMs = 200;

// The values applied last; -1 (the filter -10, the supplies, SCR and focus 0) until the first
// application.
struct applied_values {
    bool started = false;  // the first call, which only notes, is done
    int language = -1, band = -1, ter_plan = -1, sat_plan = -1, pol_filter = -10, mode = -1;
    int user_lo = -1, lnb_type = -1, diseqc = -1, scr_standard = -1;
    int analog_standard = -1, audio_carrier = -1, aim_antenna = -1;
    int lnb_ter = 0, lnb_sat = 0, scr_on = 0, scr_multiswitch = 0;
    const gui_object* focus = nullptr;
    time_t profiles_seen = 0;  // the profile list's change stamp at the last refresh
    uint32_t plans_seen = 0;   // the plan lists' change count at the last refresh
};
applied_values g_applied;

// What one application carries from step to step.
struct pass_state {
    lnb_supply_mode supply_mode;  // the mode the supply choice maps to (the current mode unless it changed)
    bool band_changed;            // the band changed in this pass
};

bool satellite() {
    return config.band == BAND_SATELLITE;
}
bool focus_is_option_list() {
    return gui_context.focus && gui_context.focus->type == GUI_TYPE_OPTIONS;
}
channel_pol_code current_class() {
    return current_channel.polarisation;
}

// ---- supply choices --------------------------------------------------------------------------------

// The supply mode of a "Powering" choice of a band; kUnmapped keeps the current mode.
int map_supply(int choice, bool satellite_band) {
    static constexpr int kTerrestrial[] = {LNB_MODE_OFF, LNB_MODE_13V, LNB_MODE_18V, LNB_MODE_24V};
    static constexpr int kSatellite[] = {LNB_MODE_OFF,      LNB_MODE_13V,      LNB_MODE_18V,
                                         LNB_MODE_13V_TONE, LNB_MODE_18V_TONE, LNB_MODE_AUTO};
    if (choice < 0) return kUnmapped;
    if (satellite_band)
        return choice < static_cast<int>(std::size(kSatellite)) ? kSatellite[choice] : kUnmapped;
    return choice < static_cast<int>(std::size(kTerrestrial)) ? kTerrestrial[choice] : kUnmapped;
}

// The audio carrier option of each analog standard (Other keeps the carrier).
constexpr int kCarrierOfStandard[ANALOG_STANDARD_OTHER] = {1, 3, 2, 0, 1, 3, 3, 0};

struct lnb_lock {
    lnb_lock() { pthread_mutex_lock(&lnb_mutex); }
    ~lnb_lock() { pthread_mutex_unlock(&lnb_mutex); }
    lnb_lock(const lnb_lock&) = delete;
    lnb_lock& operator=(const lnb_lock&) = delete;
};

void diseqc_switch(int position) {
    lnb_lock hold;
    diseqc_switch_position(position, &current_channel);
}

// DiSEqC off: the command for index 1 goes out and the last position is forgotten.
void diseqc_off() {
    lnb_lock hold;
    diseqc_switch_position(1, &current_channel);
    diseqc_forget_position();
}

void scr_update_band_in_use() {
    const int band = scr_user_band_get();
    if (band >= 0) scr_slot_update(band, 1);
}

// ---- the steps ---------------------------------------------------------------------------------------

void apply_profile(pass_state&) {
    if (config.qprofile == profile_store.active_index) return;
    if (config.qprofile >= 0 && config.qprofile < profile_store.count)
        profile_set_active(config.qprofile);
    else
        config.qprofile = 0;
}

void refresh_lists(pass_state&) {
    if (profile_store.changed != g_applied.profiles_seen) {
        g_applied.profiles_seen = profile_store.changed;
        profile_list_refresh();
    }
    // By the change count: two changes within one second are two refreshes.
    if (plan_store.changes != g_applied.plans_seen) {
        g_applied.plans_seen = plan_store.changes;
        plan_list_refresh();
    }
}

// The band entered takes the channel of its slot: the plan's channel nearest the slot's frequency,
// or, with no plan of the band, the slot's channel itself tuned by frequency.
void enter_band(int32_t plan, const channel_record& slot, uint32_t frequency) {
    if (plan_store_count(config.band) <= 0) {
        current_channel_copy(&current_channel, &slot);
        current_channel.satellite = satellite() ? CHANNEL_SATELLITE : CHANNEL_TERRESTRIAL;
        config.mode = MODE_FREQUENCY;
        return;
    }
    plan_set_current(plan);
    channel_find_by_freq(frequency);
}

void apply_band(pass_state& pass) {
    if (code_value(config.band) == g_applied.band) return;
    if (config.band == BAND_TERRESTRIAL) {
        const uint32_t frequency = tuning_frequency(last_ter_channel);
        current_channel_copy(&last_sat_channel, &current_channel);
        last_sat_channel.satellite = CHANNEL_SATELLITE;
        enter_band(config.plan, last_ter_channel, frequency);
        g_applied.ter_plan = config.plan;
        g_applied.lnb_ter = -1;
    } else {
        const uint32_t frequency = last_sat_channel.frequency;
        current_channel_copy(&last_ter_channel, &current_channel);
        // The slot left is the terrestrial one: its frequency stays one in Hz.
        last_ter_channel.satellite = CHANNEL_TERRESTRIAL;
        enter_band(config.sat_plan, last_sat_channel, frequency);
        g_applied.lnb_sat = -1;
        g_applied.pol_filter = -1;
        g_applied.sat_plan = config.sat_plan;
    }
    g_applied.band = config.band;
    pass.band_changed = true;
    clamp_frequency(CLAMP_TO_NEAREST);
    scr_ub_relabel();
}

void apply_mode(pass_state&) {
    if (code_value(config.mode) == g_applied.mode) return;
    g_applied.mode = config.mode;
    clamp_frequency(CLAMP_TO_NEAREST);
}

// The LNB type that a satellite plan's band calls for: a Ku plan leaves the C and S band LNBs, a C or
// S band plan takes its own; other types (a user's LO, a twin-LO LNB) stay.
void lnb_type_for_plan(const plan_record& plan) {
    if (plan.band == PLAN_BAND_KU &&
        (config.lnb_type == LNB_TYPE_C_BAND || config.lnb_type == LNB_TYPE_S_BAND))
        config.lnb_type = LNB_TYPE_UNIVERSAL;
    if (plan.band == PLAN_BAND_C) config.lnb_type = LNB_TYPE_C_BAND;
    if (plan.band == PLAN_BAND_S) config.lnb_type = LNB_TYPE_S_BAND;
}

// The LNB type and polarisation filter that a newly chosen satellite plan's band calls for: a plan
// of one band has no high-band classes, its "ALL" is every polarisation.
void follow_plan_band(const plan_record& plan) {
    if (plan.band != PLAN_BAND_KU && config.pol_filter == POL_VERTICAL_HIGH)
        config.pol_filter = POL_FILTER_ALL;
    lnb_type_for_plan(plan);
    printf("settings.sat_lnb_opt %d\n\n\n", config.lnb_type);
}

void apply_plan(pass_state&) {
    if (!satellite()) {
        if (config.plan == g_applied.ter_plan) return;
        const uint32_t frequency = current_channel.frequency;
        plan_set_current(config.plan);
        channel_find_by_freq(frequency);
        g_applied.ter_plan = config.plan;
        return;
    }
    // Not while a list is open: "Sat. Band" may still change the filter for the new plan.
    if (config.sat_plan == g_applied.sat_plan || focus_is_option_list()) return;
    const uint32_t frequency = current_channel.frequency;
    plan_set_current(config.sat_plan);
    if (plan_store.current) follow_plan_band(*plan_store.current);
    channel_find_by_freq(frequency);
    g_applied.pol_filter = -1;
    g_applied.sat_plan = config.sat_plan;
    clamp_frequency(CLAMP_TO_NEAREST);
    scr_ub_relabel();
}

void apply_lnb_type(pass_state&) {
    if (config.user_lo == g_applied.user_lo && code_value(config.lnb_type) == g_applied.lnb_type) return;
    clamp_frequency(CLAMP_TO_NEAREST);
    g_applied.user_lo = config.user_lo;
    g_applied.lnb_type = config.lnb_type;
    if (lnb_record.mode == LNB_MODE_AUTO) lnb_select_supply(current_class());
}

// A filter that the current channel does not pass moves the tuning to the next channel that does
// (or the previous one).
void apply_pol_filter(pass_state& pass) {
    if (static_cast<int>(config.pol_filter) == g_applied.pol_filter || focus_is_option_list()) return;
    g_applied.pol_filter = config.pol_filter;
    if (config.pol_filter == POL_FILTER_ALL || !satellite()) return;
    if (current_class() != config.pol_filter) {
        const uint16_t id = current_channel.id;
        frequency_step_up(1);
        if (current_channel.id == id) frequency_step_down(1);
    }
    if (!pass.band_changed && config.lnb_sat == SUPPLY_AUTO) {
        lnb_select_supply(current_class());
        g_applied.lnb_sat = -1;
    }
}

void apply_language(pass_state&) {
    if (settings_pending_language != -1) {
        config.lang = code_from<language_code>(settings_pending_language);
        settings_pending_language = -1;
    }
    if (code_value(config.lang) == g_applied.language) return;
    g_applied.language = config.lang;
    gui_other_label_set_language(config.lang);
}

void apply_units(pass_state&) {
    display_units = config.units;
}

// The spectrum thread hands the offset to the channel and the level units (sync_tuning).
void apply_level_offset(pass_state&) {
    config.tpo_offset = config_level_offset(config.tpo_offset);
}

void store_channels(pass_state&) {
    const channel_record& other = satellite() ? last_ter_channel : last_sat_channel;
    int32_t& channel = satellite() ? config.sat_channel : config.ter_channel;
    uint32_t& frequency = satellite() ? config.sat_frequency : config.ter_frequency;
    int32_t& other_channel = satellite() ? config.ter_channel : config.sat_channel;
    uint32_t& other_frequency = satellite() ? config.ter_frequency : config.sat_frequency;
    channel = current_channel.id;
    frequency = current_channel.frequency;
    other_channel = other.id;
    other_frequency = other.frequency;
}

// A new satellite choice: without SCR its supply mode (Off also leaves DiSEqC), and in frequency
// tuning the frequency kept inside the band of the new supply; with SCR the user band's 13 V, or
// SCR off for Off.
void map_satellite_choice(pass_state& pass) {
    const config_supply_code choice = config.lnb_sat;
    if (config.scr_on) {
        if (choice != SUPPLY_OFF) {
            pass.supply_mode = LNB_MODE_13V;
            scr_update_band_in_use();
        } else {
            config.scr_on = 0;
            config.diseqc = 0;
        }
        return;
    }
    const int mapped = map_supply(choice, true);
    if (choice == SUPPLY_OFF) config.diseqc = 0;
    if (mapped != kUnmapped)
        pass.supply_mode = code_from<lnb_supply_mode>(mapped);
    else if (lnb_record.mode == LNB_MODE_OFF)
        config.diseqc = 0;
    if (config.mode == MODE_FREQUENCY)
        clamp_frequency(code_value(choice) < g_applied.lnb_sat ? CLAMP_TO_UPPER : CLAMP_TO_LOWER);
}

void apply_supply_choice(pass_state& pass) {
    if (!satellite()) {
        if (code_value(config.lnb_ter) == g_applied.lnb_ter) return;
        const int mapped = map_supply(config.lnb_ter, false);
        if (mapped != kUnmapped) pass.supply_mode = code_from<lnb_supply_mode>(mapped);
        g_applied.lnb_ter = config.lnb_ter;
        return;
    }
    if (code_value(config.lnb_sat) == g_applied.lnb_sat) return;
    map_satellite_choice(pass);
    g_applied.lnb_sat = config.lnb_sat;
}

// The mapped mode reaches the supply: with SCR through the user band, without it through the
// channel's class, followed by the DiSEqC position.
void apply_supply_mode(pass_state& pass) {
    const lnb_supply_mode mode = pass.supply_mode;
    if (mode == lnb_record.mode) return;
    {
        lnb_lock hold;
        lnb_record.mode = mode;
    }
    if (config.scr_on) {
        if (mode != LNB_MODE_OFF)
            scr_update_band_in_use();
        else
            config.scr_on = 0;
    } else {
        lnb_select_supply(current_class());
        if (config.diseqc != 0) {
            sleep_ms(kDiseqcAfterSupplyMs);
            diseqc_switch(config.diseqc - 1);
        }
    }
    if (mode == LNB_MODE_OFF || !satellite()) return;
    if (config.diseqc != 0)
        diseqc_switch(config.diseqc - 1);
    else if (g_applied.diseqc != 0)
        diseqc_off();
}

void apply_diseqc(pass_state&) {
    if (config.diseqc == g_applied.diseqc) return;
    g_applied.diseqc = config.diseqc;
    if (config.diseqc == 0)
        diseqc_off();
    else if (!config.scr_on)
        diseqc_switch(config.diseqc - 1);
    else
        scr_enable(g_applied.scr_on);
}

void apply_scr(pass_state&) {
    if (config.scr_on != g_applied.scr_on) {
        g_applied.scr_on = config.scr_on;
        scr_enable(config.scr_on);
        scr_ub_relabel();
    }
    if (config.scr_standard != g_applied.scr_standard) {
        g_applied.scr_standard = config.scr_standard;
        scr_defaults_if_empty(config.scr_standard);
        scr_ub_relabel();
    }
    if (config.scr_multiswitch != g_applied.scr_multiswitch) {
        g_applied.scr_multiswitch = config.scr_multiswitch;
        scr_select_multiswitch(config.scr_multiswitch);
        scr_ub_relabel();
    }
}

void apply_volume(pass_state&) {
    if (config_setting_legal(CONFIG_SETTING(volume), config.volume)) volume_set(config.volume);
}

// A new focus silences any tone of the one before.
void apply_focus(pass_state&) {
    if (gui_context.focus == g_applied.focus) return;
    g_applied.focus = gui_context.focus;
    sound_set(0, 0, 0, 0, 0);
}

void apply_analog_standard(pass_state&) {
    const int standard = code_value(config.analog_standard);
    const bool known = standard >= 0 && standard < code_value(ANALOG_STANDARD_OTHER);
    if (standard != g_applied.analog_standard) {
        if (g_applied.analog_standard != -1 && known) config.audio_carrier = kCarrierOfStandard[standard];
        g_applied.analog_standard = standard;
        g_applied.audio_carrier = config.audio_carrier;
        return;
    }
    if (config.audio_carrier == g_applied.audio_carrier) return;
    g_applied.audio_carrier = config.audio_carrier;
    if (known && kCarrierOfStandard[standard] != config.audio_carrier) {
        config.analog_standard = ANALOG_STANDARD_OTHER;
        g_applied.analog_standard = ANALOG_STANDARD_OTHER;
    }
}

// Antenna aiming per band: how wide a plan's band must be for the full span (7) and for 500 MHz
// (6, else 200 MHz, 5), the span of the other aiming modes and the reference level.
struct aim_band {
    uint32_t full_above, wide_from;  // Hz terrestrial, kHz satellite
    int32_t other_span;
    int32_t ref_level;
};
constexpr aim_band kAimTerrestrial = {499999999, 200000000, 2, 2};
constexpr aim_band kAimSatellite = {499999, 200000, 3, 1};
constexpr uint32_t kAimTerrestrialCentreHz = 465000000;
constexpr uint32_t kAimSatelliteIfHz = 1575000000;
constexpr int32_t kSpanFull = 7, kSpan500 = 6, kSpan200 = 5;

// The whole band without a plan's limits: in frequency tuning, and on satellite also with every
// polarisation shown.
bool aim_whole_band() {
    return config.mode == MODE_FREQUENCY || (satellite() && config.pol_filter == POL_FILTER_ALL);
}
uint32_t whole_band_centre() {
    if (!satellite()) return kAimTerrestrialCentreHz;
    channel_record at_if = current_channel;
    at_if.frequency = kAimSatelliteIfHz;
    return lnb_if_to_freq(&at_if, current_channel.frequency);
}

void apply_aim_antenna(pass_state&) {
    const int value = config.aim_antenna;
    if (value == g_applied.aim_antenna) return;
    const bool act = value != 0 && g_applied.aim_antenna != -1;
    g_applied.aim_antenna = value;
    if (!act) return;
    const aim_band& band = satellite() ? kAimSatellite : kAimTerrestrial;
    uint32_t centre = 0;
    if (value != 1) {
        config.span = band.other_span;
    } else if (aim_whole_band()) {
        config.span = kSpanFull;
        centre = whole_band_centre();
    } else if (const plan_record* plan = plan_store.current; plan && plan_channel_count(plan) > 0) {
        const uint32_t low = plan_min_freq(plan), high = plan_max_freq(plan);
        const uint32_t width = high - low;
        config.span = width > band.full_above ? kSpanFull : width >= band.wide_from ? kSpan500 : kSpan200;
        centre = low / 2 + high / 2;
    }
    config.spect_reflev = band.ref_level;
    if (centre) channel_find_by_freq(centre);
}

void first_application() {
    g_applied.started = true;
    g_applied.profiles_seen = profile_store.changed;
    g_applied.plans_seen = plan_store.changes;
    g_applied.language = config.lang;
    gui_texts_set_language();
    g_applied.band = config.band;
    g_applied.ter_plan = config.plan;
    g_applied.sat_plan = config.sat_plan;
}

// One step of an application, with the settings it acts on (their offsets in config_record): the
// settings whose row says they take effect here (core/config_settings.h) are each named by a step.
constexpr size_t kNoSetting = SIZE_MAX;
struct settings_step {
    void (*apply)(pass_state&);
    std::array<size_t, 3> settings;
};
template <typename... Offsets>
constexpr settings_step step(void (*apply)(pass_state&), Offsets... offsets) {
    settings_step made{apply, {kNoSetting, kNoSetting, kNoSetting}};
    size_t at = 0;
    ((made.settings[at++] = offsets), ...);
    return made;
}
#define SETTING(name) offsetof(config_record, name)

constexpr settings_step kSteps[] = {
    step(apply_profile, SETTING(qprofile)),
    step(refresh_lists),
    step(apply_band, SETTING(band)),
    step(apply_mode, SETTING(mode)),
    step(apply_plan, SETTING(plan), SETTING(sat_plan)),
    step(apply_lnb_type, SETTING(lnb_type), SETTING(user_lo)),
    step(apply_pol_filter, SETTING(pol_filter)),
    step(apply_language, SETTING(lang)),
    step(apply_units, SETTING(units)),
    step(apply_level_offset, SETTING(tpo_offset)),
    step(store_channels),
    step(apply_supply_choice, SETTING(lnb_ter), SETTING(lnb_sat)),
    step(apply_supply_mode),
    step(apply_diseqc, SETTING(diseqc)),
    step(apply_scr, SETTING(scr_on), SETTING(scr_standard), SETTING(scr_multiswitch)),
    step(apply_volume, SETTING(volume)),
    step(apply_focus),
    step(apply_analog_standard, SETTING(analog_standard), SETTING(audio_carrier)),
    step(apply_aim_antenna, SETTING(aim_antenna)),
};
#undef SETTING

constexpr bool named_by_a_step(size_t offset) {
    for (const settings_step& s : kSteps)
        for (size_t named : s.settings)
            if (named == offset) return true;
    return false;
}
// Every setting that takes effect in the applier has its step, and every step acts on settings.
constexpr bool steps_match_the_settings() {
    for (const config_setting& row : kConfigSettings)
        if (row.effect == setting_effect::applier && !named_by_a_step(row.offset)) return false;
    for (const settings_step& s : kSteps)
        for (size_t named : s.settings)
            if (named != kNoSetting && config_setting_index(named) < 0) return false;
    return true;
}
static_assert(steps_match_the_settings(),
              "a setting the applier acts on has no step, or a step names no setting");

}  // namespace

void apply_settings() {
    if (!g_applied.started) {
        first_application();
        return;
    }
    pass_state pass{lnb_record.mode, false};
    for (const settings_step& each : kSteps) each.apply(pass);
}

void apply_settings_at_start() {
    apply_settings();
    apply_settings();
}

namespace {

// The band a measured window calls for, or none where it takes the band set: the Echoes screen
// measures terrestrial channels only, the Satellite Test satellite ones.
std::optional<config_band_code> band_of_window(int window) {
    if (window == WINDOW_ECHOES) return BAND_TERRESTRIAL;
    if (window == WINDOW_SATELLITE_TEST) return BAND_SATELLITE;
    return std::nullopt;
}

// The Satellite Test's slots index the satellite plan: a slot past its end names its last channel
// from now on (and is saved so). Under the GUI mutex, the satellite band applied.
void correct_sat_test_slots() {
    const plan_record* plan = plan_store.current;
    if (!plan || plan->channel_count == 0) return;
    const int32_t last = plan->channel_count - 1;
    const int32_t slots = std::clamp<int32_t>(config.scan_channels, 0, std::size(config.scan_channel_list));
    for (int32_t& slot : std::span(config.scan_channel_list).first(static_cast<size_t>(slots)))
        if (slot < 0 || slot > last) slot = last;
}

// apply_settings for a thread that holds the GUI mutex but may hold its own copy of the
// configuration.
void apply_settings_on_own_copy() {
    // The plan store reads the band and filter through the calling thread's own copy of the
    // configuration: a measurement thread's, taken at the start of its pass, still holds the band
    // that this call is to leave. Renewed before, so that the plans of the band entered are the
    // ones chosen; and after, so that the rest of the pass sees what was applied.
    const bool own_copy = config_own_copy() != nullptr;
    if (own_copy) config_take_copy();
    apply_settings();
    if (own_copy) config_take_copy();
}

}  // namespace

void apply_settings_for_window(int window) {
    const gui_guard hold;
    const std::optional<config_band_code> band = band_of_window(window);
    if (band && config.band != *band) {
        config.band = *band;
        apply_settings_on_own_copy();
    }
    if (window == WINDOW_SATELLITE_TEST) correct_sat_test_slots();
}

void apply_settings_from_thread() {
    const gui_guard hold;
    apply_settings_on_own_copy();
}

void settings_applier_reset() {
    g_applied = applied_values{};
}

// ---- the reloads -------------------------------------------------------------------------------------

namespace {

// The name of the plan of a band's list in use, whole and into its configuration field (which keeps
// 15 characters: the whole name finds a longer one again).
std::string keep_plan_name(plan_record* const* plans, int count, int32_t index, char* field, size_t size) {
    if (index < 0 || index >= count || !plans) return field;
    plan_name_keep(field, size, plans[index]->name);
    return plans[index]->name;
}

void find_plan_by_name(int band, const char* name, int32_t* index) {
    const int found = plan_index_by_name(name, band);
    if (found >= 0) *index = found;
}

// A satellite plan without a channel of the filter's class gets the first class it has (on a plan
// of one band the high-band classes are skipped); a plan without channels ends at every class.
void filter_for_plan(const plan_record& plan) {
    if (plan_count_by_class(&plan, config.pol_filter) > 0) return;
    config.pol_filter = POL_VERTICAL;
    while (config.pol_filter < POL_FILTER_ALL && plan_count_by_class(&plan, config.pol_filter) == 0) {
        config.pol_filter = code_from<channel_pol_code>(code_value(config.pol_filter) + 1);
        if (plan.band != PLAN_BAND_KU && config.pol_filter == POL_VERTICAL_HIGH)
            config.pol_filter = POL_FILTER_ALL;
    }
}

void reload_satellite_plan(uint32_t frequency) {
    plan_set_current(config.sat_plan);
    const plan_record* plan = plan_store.current;
    if (!plan) return;
    filter_for_plan(*plan);
    if (plan->band != PLAN_BAND_KU &&
        (config.pol_filter == POL_VERTICAL_HIGH || config.pol_filter == POL_HORIZONTAL_HIGH))
        config.pol_filter = pol_low_band_twin(config.pol_filter);
    lnb_type_for_plan(*plan);
    channel_find_by_freq(frequency);
    clamp_frequency(CLAMP_TO_NEAREST);
}

}  // namespace

void profiles_reload() {
    // The whole name: a cut one would match no profile and select the first.
    char name[PROFILE_NAME_SIZE] = "";
    if (const quality_profile* active = profile_get_active())
        snprintf(name, sizeof name, "%s", active->names[gui_language_index()]);
    focus_to_root();
    profile_store_clear();
    profiles_load();
    config.qprofile = profile_select_by_name(name);
    scr_ub_relabel();
    apply_settings();
}

void plans_reload() {
    const std::string ter = keep_plan_name(plan_store.ter_plans, plan_store.ter_count, plan_ter_index,
                                           config.ter_plan_name, sizeof config.ter_plan_name);
    const std::string sat = keep_plan_name(plan_store.sat_plans, plan_store.sat_count, plan_sat_index,
                                           config.sat_plan_name, sizeof config.sat_plan_name);
    const uint32_t frequency = current_channel.frequency;
    focus_to_root();
    plan_store_clear();
    plans_load();
    find_plan_by_name(0, ter.c_str(), &config.plan);
    find_plan_by_name(1, sat.c_str(), &config.sat_plan);
    if (satellite())
        reload_satellite_plan(frequency);
    else
        plan_set_current(config.plan);
    channel_find_by_freq(frequency);
    scr_ub_relabel();
    apply_settings();
}
