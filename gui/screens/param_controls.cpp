// param_controls: the shared controls, their menus, the user-band list and the volume.
#include "gui/screens/param_controls.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string>

#include "core/beeper.h"
#include "core/config.h"
#include "core/config_settings.h"
#include "core/plan_record.h"
#include "core/scr_record.h"
#include "core/system_flags.h"
#include "core/threads.h"
#include "core/versions.h"
#include "core/volume.h"
#include "frontend/lnb.h"
#include "frontend/scr.h"
#include "frontend/scr_store.h"
#include "gui/gui_editors.h"
#include "gui/gui_menu.h"
#include "gui/gui_text.h"
#include "gui/gui_widgets.h"
#include "gui/screens/row_list.h"
#include "records/plan_store.h"
#include "records/profile_store.h"

param_control_set param_controls{};

namespace {

constexpr int kRowHeight = 28;
constexpr int kMenuWidth = 316;

param_control_hooks g_hooks{};

// ---- option texts ---------------------------------------------------------------------------------

// The reference levels, one block of entries per level unit (dBµV, dBmV, dBm): nine in the
// terrestrial band, eight in the satellite band. The tables whose entries hold a word as well as
// names and figures are not constant: their words follow the language (kOptionWords).
constexpr int kRefLevelsTer = 9, kRefLevelsSat = 8;
const char* ref_level_ter[3 * kRefLevelsTer] = {
    "Auto",      "50dBµV",    "60dBµV",    "70dBµV",   "80dBµV",  "90dBµV",    "100dBµV",
    "110dBµV",   "120dBµV",   "Auto",      "-10dBmV",  "0dBmV",   "10dBmV",    "20dBmV",
    "30dBmV",    "40dBmV",    "50dBmV",    "60dBmV",   "Auto",    "-58.75dBm", "-48.75dBm",
    "-38.75dBm", "-28.75dBm", "-18.75dBm", "-8.75dBm", "1.25dBm", "11.25dBm",
};
const char* ref_level_sat[3 * kRefLevelsSat] = {
    "Auto", "50dBµV",    "60dBµV",    "70dBµV",    "80dBµV",    "90dBµV",    "100dBµV",  "110dBµV",
    "Auto", "-10dBmV",   "0dBmV",     "10dBmV",    "20dBmV",    "30dBmV",    "40dBmV",   "50dBmV",
    "Auto", "-58.75dBm", "-48.75dBm", "-38.75dBm", "-28.75dBm", "-18.75dBm", "-8.75dBm", "1.25dBm",
};
const char* bandwidths[] = {"Auto", "6 MHz", "8 MHz"};
const char* cable_standards[] = {"J.83-A", "J.83-B", "Auto"};
const char* constellations[] = {"Auto", "16QAM", "32QAM", "64QAM", "128QAM", "256QAM", "QPSK", "8PSK"};
const char* spans[] = {"5MHz", "10MHz", "20MHz", "50MHz", "100MHz", "200MHz", "500MHz", "Full"};
const char* inversions[] = {"Auto", "On", "Off"};
const char* const kDbDiv[] = {"5dB/div", "10dB/div"};
const char* off_on[] = {"Off", "On"};
const char* zooms[] = {"Off", "1", "2", "3", "4"};
const char* const kUnits[] = {"dBµV", "dBmV", "dBm"};
const char* const kChannelFilters[] = {"Level", "None"};
const char* const kIpModes[] = {"Manual", "Auto"};  // always English: nothing shows the list
const char* const kAudioCarriers[] = {"4.5 MHz", "5.5 MHz", "6.0 MHz", "6.5 MHz"};
const char* scan_spans[] = {"Full span", "31", "62", "93", "124"};
const char* const kBands[] = {"Ter", "Sat"};
const char* const kEchoUnits[] = {"µs", "km"};
const char* supply_ter[] = {"Off", "13V", "18V", "24V"};
const char* supply_sat[] = {"Off", "13V", "18V", "13V22KHz", "18V22KHz", "Auto"};
const char* diseqc_positions[] = {"Off", "Sat A", "Sat B", "Sat C", "Sat D"};
const char* const kScrStandardsAll[] = {"EN50494", "EN50607", "SKY UK"};
const char* const kScrStandardsEn50494[] = {"EN50494"};
const char* const kScrStandardsEn50607[] = {"EN50607", "SKY UK"};
const char* const kSatBandsBoth[] = {"VL", "HL", "VH", "HH", "ALL"};
const char* const kSatBandsLinear[] = {"V", "H", "ALL"};
const char* const kSatBandsCircular[] = {"R", "L", "ALL"};

// The words among the option texts, in the language set last; names, units and figures stay as
// they are.
const gui_text_slot kOptionWords[] = {
    {&ref_level_ter[0], &txt_auto},
    {&ref_level_ter[kRefLevelsTer], &txt_auto},
    {&ref_level_ter[2 * kRefLevelsTer], &txt_auto},
    {&ref_level_sat[0], &txt_auto},
    {&ref_level_sat[kRefLevelsSat], &txt_auto},
    {&ref_level_sat[2 * kRefLevelsSat], &txt_auto},
    {&bandwidths[0], &txt_auto},
    {&cable_standards[2], &txt_auto},
    {&constellations[0], &txt_auto},
    {&spans[7], &txt_full},
    {&inversions[0], &txt_auto},
    {&inversions[1], &txt_on},
    {&inversions[2], &txt_off},
    {&off_on[0], &txt_off},
    {&off_on[1], &txt_on},
    {&zooms[0], &txt_off},
    {&scan_spans[0], &txt_full_span},
    {&supply_ter[0], &txt_off},
    {&supply_sat[0], &txt_off},
    {&supply_sat[5], &txt_auto},
    {&diseqc_positions[0], &txt_off},
};

template <size_t N>
constexpr int count_of(const char* const (&)[N]) {
    return static_cast<int>(N);
}
template <size_t N>
constexpr int count_of(const char* (&)[N]) {
    return static_cast<int>(N);
}

// The fixed option lists bound to a setting, with their entry counts. The reference levels are the
// satellite band's; the terrestrial band adds 120 dBµV (a level the file's item does not keep).
struct offered_list {
    size_t setting;  // offset in config_record
    int entries;
};
constexpr offered_list kOfferedLists[] = {
    {offsetof(config_record, bw), count_of(bandwidths)},
    {offsetof(config_record, sr), kSymbolRateOptions},
    {offsetof(config_record, standard), count_of(cable_standards)},
    {offsetof(config_record, modulation), count_of(constellations)},
    {offsetof(config_record, span), count_of(spans)},
    {offsetof(config_record, inversion), count_of(inversions)},
    {offsetof(config_record, dbdiv), count_of(kDbDiv)},
    {offsetof(config_record, spectrum_cn), count_of(off_on)},
    {offsetof(config_record, dfe), count_of(off_on)},
    {offsetof(config_record, zoom_constellation), count_of(zooms)},
    {offsetof(config_record, lang), kLanguageCount},
    {offsetof(config_record, units), count_of(kUnits)},
    {offsetof(config_record, channel_filter), count_of(kChannelFilters)},
    {offsetof(config_record, ip_mode), count_of(kIpModes)},
    {offsetof(config_record, update_request), count_of(off_on)},
    {offsetof(config_record, analog_standard), kAnalogStandardOptions},
    {offsetof(config_record, audio_carrier), count_of(kAudioCarriers)},
    {offsetof(config_record, scan_span), count_of(scan_spans)},
    {offsetof(config_record, scan_digital), count_of(off_on)},
    {offsetof(config_record, band), count_of(kBands)},
    {offsetof(config_record, echo_units), count_of(kEchoUnits)},
    {offsetof(config_record, lnb_ter), count_of(supply_ter)},
    {offsetof(config_record, lnb_sat), count_of(supply_sat)},
    {offsetof(config_record, diseqc), count_of(diseqc_positions)},
    {offsetof(config_record, scr_on), count_of(off_on)},
    {offsetof(config_record, scr_standard), count_of(kScrStandardsAll)},
    {offsetof(config_record, spect_reflev), kRefLevelsSat},
    {offsetof(config_record, scan_reflev), kRefLevelsSat},
};
static_assert(kRefLevelsTer == kRefLevelsSat + 1);

// Each list offers its setting's legal values (core/config_settings.h), one entry a value.
constexpr bool lists_offer_their_settings() {
    for (const offered_list& list : kOfferedLists) {
        const int row = config_setting_index(list.setting);
        if (row < 0 || list.entries != config_setting_choices(kConfigSettings[row])) return false;
    }
    return true;
}
static_assert(lists_offer_their_settings(), "an option list and its setting's legal values differ");

// ---- building ---------------------------------------------------------------------------------

gui_object* titled(const gui_text& title, const char* const* texts, int count, gui_int_cell field,
                   gui_int_view selector = nullptr) {
    gui_object* list = gui_option_list_create(&title, texts, count, field);
    if (selector) gui_option_list_set_selector(list, selector);
    return list;
}

gui_object* named(const char* name, const char* const* texts, int count, gui_int_cell field) {
    return gui_option_list_create_named(name, texts, count, field);
}

// The plan names of both bands and the orbital texts of the satellite plans, copied from the lists
// (a plan that another thread deletes is freed while the lists still show it until the next
// refresh) with the pointers the option lists take.
struct plan_texts {
    std::vector<std::string> texts;
    std::vector<const char*> pointers;
    void assign(std::vector<std::string> from) {
        texts = std::move(from);
        pointers.clear();
        for (const std::string& text : texts) pointers.push_back(text.c_str());
    }
    const char* const* data() const { return pointers.data(); }
    bool empty() const { return pointers.empty(); }
    int size() const { return static_cast<int>(pointers.size()); }
};
plan_texts g_ter_plan_names, g_sat_plan_names, g_sat_plan_orbitals;

void collect_plan_texts() {
    std::vector<std::string> ter, sat, orbitals;
    for (int i = 0; i < plan_store.ter_count; ++i) ter.emplace_back(plan_store.ter_plans[i]->name);
    for (int i = 0; i < plan_store.sat_count; ++i) {
        sat.emplace_back(plan_store.sat_plans[i]->name);
        orbitals.emplace_back(plan_store.sat_plans[i]->orbital);
    }
    g_ter_plan_names.assign(std::move(ter));
    g_sat_plan_names.assign(std::move(sat));
    g_sat_plan_orbitals.assign(std::move(orbitals));
}

int count_of(const plan_texts& texts) {
    return texts.size();
}

void profile_texts_sink(const char* const* options, int count) {
    if (param_controls.quality_profiles)
        gui_option_list_set_options(param_controls.quality_profiles, options, count);
}

// ---- the user-band list (GUI_TYPE_MAC) --------------------------------------------------------------

struct ub_list_record {
    std::array<gui_object*, SCR_MAX_BANDS> rows{};
    int32_t capacity = SCR_MAX_BANDS;
    row_list_state state;
    scr_multiswitch* multiswitch = nullptr;  // whose band count is the row count
    ~ub_list_record() {
        for (gui_object* row : rows) gui_object_destroy(row);
    }
};

ub_list_record* ub_of(const gui_object* object) {
    return gui_record_of<ub_list_record>(object, GUI_TYPE_MAC);
}

int ub_count(const ub_list_record& list) {
    return list.multiswitch ? std::clamp(list.multiswitch->band_count, 0, SCR_MAX_BANDS) : 0;
}

void ub_name_row(gui_object* row, int band, uint32_t frequency_mhz) {
    snprintf(row->name, sizeof row->name, "UB-%-2d (%u MHz)", band + 1, frequency_mhz);
}

// A row was toggled: command its band on (it was off) or off.
void ub_row_changed(gui_object* row) {
    const ub_list_record* list = ub_of(row->parent);
    const gui_option_list_record* options = gui_option_list_of(row);
    if (!list || !options) return;
    scr_ub_changed_row(list->state.selected, options->working);
}

int ub_list_key(gui_object* object, int key) {
    ub_list_record* list = ub_of(object);
    if (!list) return -1;
    return row_list_key(object, list->state, list->rows.data(), ub_count(*list), key);
}

void ub_list_draw(gui_object* object, SDL_Rect* position) {
    ub_list_record* list = ub_of(object);
    if (!list) return;
    row_list_draw(object, position, list->state, list->rows.data(), ub_count(*list));
}

// ---- controls that open further editors -----------------------------------------------------------

bool is_confirm(int key) {
    return key == GUI_KEY_OK || key == GUI_KEY_RIGHT;
}
bool is_leave(int key) {
    return key == GUI_KEY_BACK || key == GUI_KEY_END || key == GUI_KEY_LEFT;
}

// OK on a closed DiSEqC or SCR row while the LNB supply is off raises the "VDC OFF" notice instead
// of opening it; RIGHT opens it without the test.
bool refuse_without_supply(gui_object* object, int key) {
    if (object->active || key != GUI_KEY_OK || lnb_record.mode != LNB_MODE_OFF) return false;
    object->dirty = 1;
    flag_set(alert_lnb_supply_off, 1);
    return true;
}

int diseqc_key(gui_object* object, int key) {
    if (refuse_without_supply(object, key)) return 0;
    return gui_option_list_key(object, key);
}

int scr_menu_key(gui_object* object, int key) {
    if (refuse_without_supply(object, key)) return 0;
    return gui_menu_key(object, key);
}

// "Sat. LNB": confirming "Other" opens the entry of the user LO over the dimmed screen.
int sat_lnb_key(gui_object* object, int key) {
    gui_option_list_record* list = gui_option_list_of(object);
    if (!list) return -1;
    if (object->active && is_leave(key)) {
        object->dirty = 1;
        object->active = 0;
        gui_focus_parent(object, true);
        return 0;
    }
    const bool confirming = object->active && is_confirm(key);
    const int result = gui_option_list_key(object, key);
    gui_object* other = param_controls.other_lo;
    if (confirming && config.lnb_type == LNB_TYPE_OTHER && other) {
        if (gui_object* parent = object->parent) {
            parent->dirty = 1;
            gui_draw(parent, nullptr);
        }
        gui_save_background();
        other->parent = object;
        other->active = 1;
        other->dirty = 1;
        gui_set_focus(other);
    }
    return result;
}

// ---- "Sat. Plan" and "Sat. Band" -------------------------------------------------------------------

constexpr int kSatBandAllSingle = 2;

int32_t g_sat_band_choice = 0;  // the option under "Sat. Band"'s check mark while it is open
bool g_sat_band_single = false;

const plan_record* selected_sat_plan() {
    if (config.sat_plan < 0 || config.sat_plan >= plan_store.sat_count) return nullptr;
    return plan_store.sat_plans[config.sat_plan];
}

// A plan with channels in both the low (classes 0, 1) and the high band (classes 2, 3).
bool has_both_bands(const plan_record& plan) {
    return plan.class_counts[0] + plan.class_counts[1] > 0 && plan.class_counts[2] + plan.class_counts[3] > 0;
}

void open_sat_band(gui_object* plan_list, bool background_saved) {
    gui_object* band = param_controls.sat_band;
    const plan_record* plan = selected_sat_plan();
    if (!band || !plan) return;
    printf("Sel Plan %s Band %d N# %d Cir %d\n", plan->name, plan->band, plan->class_count, plan->circular);
    g_sat_band_single = !has_both_bands(*plan);
    g_sat_band_choice = config.pol_filter;
    if (g_sat_band_single) {
        if (config.pol_filter == POL_FILTER_ALL) g_sat_band_choice = kSatBandAllSingle;
        printf("SEL POLARITY %d (%d)\n", g_sat_band_choice, config.pol_filter);
        // Setting the options keeps the choice inside them.
        gui_option_list_set_options(band, plan->circular ? kSatBandsCircular : kSatBandsLinear,
                                    count_of(kSatBandsLinear));
    } else {
        gui_option_list_set_options(band, kSatBandsBoth, count_of(kSatBandsBoth));
    }
    gui_option_list_of(band)->working = g_sat_band_choice;
    gui_object_set_position(band, plan_list->x, plan_list->y);
    gui_object_set_size(band, static_cast<uint16_t>(std::max(plan_list->w - 80, 0)), plan_list->h);
    if (!background_saved) gui_save_background();
    band->parent = plan_list;
    band->active = 1;
    band->dirty = 1;
    gui_set_focus(band);
}

int sat_plan_key(gui_object* object, int key) {
    gui_option_list_record* list = gui_option_list_of(object);
    if (!list) return -1;
    const bool was_open = object->active != 0;
    // A list of one or two plans toggles without a pop-up: that is its confirmation.
    const bool confirmed = is_confirm(key) && (was_open || list->count <= 2);
    const int result = gui_option_list_key(object, key);
    if (confirmed) open_sat_band(object, was_open);
    return result;
}

// Closes "Sat. Band" and the plan list under it and gives the focus to the plan list's parent.
void close_sat_band(gui_object* band) {
    band->active = 0;
    gui_object* plan_list = band->parent;
    if (!plan_list) return;
    plan_list->active = 0;
    if (plan_list->parent) {
        plan_list->parent->dirty = 1;
        gui_set_focus(plan_list->parent);
    }
}

int sat_band_key(gui_object* object, int key) {
    gui_option_list_record* list = gui_option_list_of(object);
    if (!list || !object->active) return gui_option_list_key(object, key);
    object->dirty = 1;
    if (is_confirm(key)) {
        const channel_pol_code stored = g_sat_band_single && list->working == kSatBandAllSingle
                                            ? POL_FILTER_ALL
                                            : code_from<channel_pol_code>(list->working);
        g_sat_band_choice = list->working;
        if (stored != config.pol_filter) {
            config.pol_filter = stored;
            if (object->on_change) object->on_change(object);
        }
        close_sat_band(object);
        return 0;
    }
    if (key == GUI_KEY_BACK || key == GUI_KEY_HOME || is_leave(key)) {
        close_sat_band(object);
        return 0;
    }
    return gui_option_list_key(object, key);
}

// ---- the rest --------------------------------------------------------------------------------------

gui_object* open_save_log() {
    return g_hooks.save_log_open ? g_hooks.save_log_open() : nullptr;
}

// Called after each step of the entry, with the value being edited: the loudness follows it.
void volume_changed(gui_object* object) {
    if (const auto* entry = gui_record_of<gui_num_entry_record>(object, GUI_TYPE_NUMBER))
        volume_set(entry->working);
}

void set_enabled(gui_object* object, bool enabled) {
    if (object) object->enabled = enabled ? 1 : 0;
}

// The menus whose second row is the plan of the band, and every menu made over the controls.
std::vector<gui_object*> g_plan_menus;
std::vector<gui_object*> g_menus;
constexpr size_t kPlanRow = 1;

gui_object* band_plan() {
    return config.band == BAND_SATELLITE ? param_controls.sat_plan : param_controls.ter_plan;
}

void relabel_powering() {
    gui_object* powering = param_controls.powering;
    if (config.band == BAND_SATELLITE) {
        gui_option_list_set_value(powering, &config.lnb_sat);
        gui_option_list_set_options(powering, supply_sat, count_of(supply_sat));
    } else {
        gui_option_list_set_value(powering, &config.lnb_ter);
        gui_option_list_set_options(powering, supply_ter, count_of(supply_ter));
    }
}

void relabel_plan_rows() {
    for (gui_object* menu : g_plan_menus) {
        gui_menu_record* record = gui_menu_of(menu);
        if (!record || record->rows.size() <= kPlanRow) continue;
        gui_object* plan = band_plan();
        record->rows[kPlanRow] = plan;
        if (plan) gui_object_set_size(plan, kMenuWidth, kRowHeight);
        menu->dirty = 1;
    }
}

// The SCR standards a multiswitch offers; the built-in entry offers all three.
void relabel_scr_standard() {
    gui_object* standard = param_controls.scr_standard;
    const scr_multiswitch* current = scr_current;
    if (!current || (scr_count > 0 && current == scr_list[0])) {
        gui_option_list_set_options(standard, kScrStandardsAll, count_of(kScrStandardsAll));
        return;
    }
    if (current->standard == SCR_STANDARD_EN50494) {
        gui_option_list_set_options(standard, kScrStandardsEn50494, count_of(kScrStandardsEn50494));
        config.scr_standard = 0;
    } else {
        gui_option_list_set_options(standard, kScrStandardsEn50607, count_of(kScrStandardsEn50607));
        config.scr_standard = current->standard == SCR_STANDARD_EN50607 ? 0 : 1;
    }
}

void relabel_scr() {
    if (param_controls.scr_multiswitch)
        gui_option_list_set_options(param_controls.scr_multiswitch, scr_names, scr_count);
    const bool on = config.scr_on != 0;
    set_enabled(param_controls.scr_standard, on);
    set_enabled(param_controls.slots, on);
    set_enabled(param_controls.scr_multiswitch, on);
    if (on) relabel_scr_standard();
    if (on && scr_current)
        printf("Cambio Freqs multiswich %s %d\n", scr_current->name, scr_current->band_count);
    // The rows always follow the selected multiswitch, so that none points into a replaced list.
    if (param_controls.slots) ub_list_bind(param_controls.slots, scr_current);
}

void relabel_ref_levels() {
    const bool terrestrial = config.band != BAND_SATELLITE;
    for (gui_object* list : {param_controls.scan_ref_level, param_controls.spectrum_ref_level})
        gui_option_list_set_options(list, terrestrial ? ref_level_ter : ref_level_sat,
                                    terrestrial ? kRefLevelsTer : kRefLevelsSat);
}

// ---- menus of the screens ------------------------------------------------------------------------

using control_handle = gui_object* param_control_set::*;
// The plan row: the band's plan list, chosen at every relabel.
constexpr control_handle kPlanSlot = nullptr;

struct menu_layout {
    std::vector<control_handle> rows;
};

const menu_layout& layout_of(param_menu_kind kind) {
    using P = param_control_set;
    static const menu_layout kLayouts[PARAM_MENU_KINDS] = {
        // Channel Info
        {{&P::band, kPlanSlot, &P::powering, &P::diseqc, &P::scr, &P::tuning, &P::analog_digital,
          &P::save_datalog}},
        // Spectrum
        {{&P::band, kPlanSlot, &P::powering, &P::diseqc, &P::scr, &P::aim_antenna, &P::span,
          &P::spectrum_ref_level, &P::tuning, &P::analog_digital, &P::db_div, &P::spectrum_cn,
          &P::save_datalog}},
        // Echoes
        {{&P::powering, &P::tuning, &P::echo_units}},
        // Constellation
        {{&P::band, kPlanSlot, &P::powering, &P::diseqc, &P::scr, &P::zoom, &P::tuning, &P::save_datalog}},
        // System Scan
        {{&P::band, kPlanSlot, &P::powering, &P::diseqc, &P::scr, &P::digital_tuning, &P::scan_span,
          &P::scan_ref_level, &P::save_datalog}},
        // Satellite Test (its "# Channels" row comes with that screen)
        {{&P::powering, &P::diseqc, &P::scr, &P::scan_ref_level}},
        // Mpeg
        {{&P::band, kPlanSlot, &P::powering, &P::diseqc, &P::scr, &P::volume}},
        // Video camera
        {{&P::volume}},
    };
    return kLayouts[kind];
}

}  // namespace

// ---- public --------------------------------------------------------------------------------------

void param_controls_set_hooks(const param_control_hooks& hooks) {
    g_hooks = hooks;
}

void param_controls_create() {
    param_control_set& c = param_controls;
    gui_text_tables& t = gui_tables;
    const gui_int_view language = &config.lang;
    const gui_int_view unit = &config.units;
    const bool terrestrial = config.band != BAND_SATELLITE;
    for (const gui_text_slot& word : kOptionWords) gui_text_follow(word.slot, *word.text);
    const char* const* ref_levels = terrestrial ? ref_level_ter : ref_level_sat;
    const int ref_count = terrestrial ? kRefLevelsTer : kRefLevelsSat;

    c.scan_ref_level = titled(txt_ref_level, ref_levels, ref_count, &config.scan_reflev, unit);
    c.bandwidth = titled(txt_bandwidth, bandwidths, count_of(bandwidths), &config.bw);
    c.symbol_rate = titled(txt_symbol_rate, sr_option_texts, kSymbolRateOptions, &config.sr);
    c.standard = titled(txt_standard, cable_standards, count_of(cable_standards), &config.standard);
    c.constellation = titled(txt_constellation, constellations, count_of(constellations), &config.modulation);
    c.span = titled(txt_span, spans, count_of(spans), &config.span);
    c.inversion = titled(txt_inversion, inversions, count_of(inversions), &config.inversion);
    c.tuning = titled(txt_tuning, t.tuning_mode.entries.data(), t.tuning_mode.lines, &config.mode, language);
    c.analog_digital = named("A/D", t.analog_digital.entries.data(), t.analog_digital.lines, &config.admode);
    gui_option_list_set_selector(c.analog_digital, language);
    c.db_div = named("dB/div", kDbDiv, count_of(kDbDiv), &config.dbdiv);
    c.spectrum_cn = titled(txt_cn, off_on, count_of(off_on), &config.spectrum_cn);
    c.dfe = named("DFE", off_on, count_of(off_on), &config.dfe);
    c.zoom = titled(txt_zoom, zooms, count_of(zooms), &config.zoom_constellation);
    c.language = titled(txt_language, gui_language_names, kLanguageCount, &config.lang);
    c.units = titled(txt_units, kUnits, count_of(kUnits), &config.units);
    c.filter_channels =
        titled(txt_filter_channels, kChannelFilters, count_of(kChannelFilters), &config.channel_filter);
    c.ip_mode = named("IP", kIpModes, count_of(kIpModes), &config.ip_mode);
    c.update_firmware = titled(txt_update_firmware, off_on, count_of(off_on), &config.update_request);
    c.spectrum_ref_level = titled(txt_ref_level, ref_levels, ref_count, &config.spect_reflev, unit);
    c.analog_standard = titled(txt_analog_standard, analog_standard_option_texts, kAnalogStandardOptions,
                               &config.analog_standard);
    c.audio_carrier =
        titled(txt_audio_carrier, kAudioCarriers, count_of(kAudioCarriers), &config.audio_carrier);
    c.scan_span = titled(txt_span, scan_spans, count_of(scan_spans), &config.scan_span);
    c.digital_tuning = titled(txt_digital_tuning, off_on, count_of(off_on), &config.scan_digital);
    c.sync = titled(txt_sync, off_on, count_of(off_on), &config.remote_logs);
    c.volume = gui_num_entry_create(&txt_volume, &config.volume, CONFIG_SETTING(volume).first,
                                    CONFIG_SETTING(volume).last, 1);
    gui_object_set_callback(c.volume, volume_changed);

    // The profile names in the configured language; the list follows every later change of them.
    gui_other_label_set_language(gui_language_index());
    if (profile_option_count() > 0)
        c.quality_profiles =
            titled(txt_quality_profiles, profile_option_texts(), profile_option_count(), &config.qprofile);
    gui_texts_set_profile_list(profile_texts_sink);

    c.band = titled(txt_band, kBands, count_of(kBands), &config.band);
    c.echo_units = titled(txt_units, kEchoUnits, count_of(kEchoUnits), &config.echo_units);
    c.ter_network = titled(txt_ter_network, t.ter_network.entries.data(), t.ter_network.lines,
                           &config.ter_network, language);
    c.cable_standard = titled(txt_cable_standard, t.cable_standard.entries.data(), t.cable_standard.lines,
                              &config.cable_standard, language);
    c.aim_antenna = titled(txt_aim_antenna, t.antenna_aiming.entries.data(), t.antenna_aiming.lines,
                           &config.aim_antenna, language);
    plan_list_refresh();
    c.sat_freq = titled(txt_sat_freq, t.sat_frequency.entries.data(), t.sat_frequency.lines,
                        &config.sat_freq_display, language);
    c.sat_lnb = titled(txt_sat_lnb, t.lnb_type.entries.data(), t.lnb_type.lines, &config.lnb_type, language);
    gui_object_set_key(c.sat_lnb, sat_lnb_key);
    c.save_datalog = gui_submenu_create(&txt_save_datalog, open_save_log);
    c.powering = terrestrial ? titled(txt_powering, supply_ter, count_of(supply_ter), &config.lnb_ter)
                             : titled(txt_powering, supply_sat, count_of(supply_sat), &config.lnb_sat);
    c.diseqc = named("DiSEqC", diseqc_positions, count_of(diseqc_positions), &config.diseqc);
    gui_object_set_key(c.diseqc, diseqc_key);
    gui_object_set_enabled(c.diseqc, 0);

    c.scr_switch = named("SCR ", off_on, count_of(off_on), &config.scr_on);
    if (scr_count > 0)
        c.scr_multiswitch = titled(txt_multiswitch, scr_names, scr_count, &config.scr_multiswitch);
    c.scr_standard = titled(txt_standard, kScrStandardsAll, count_of(kScrStandardsAll), &config.scr_standard);
    c.slots = ub_list_create(&txt_slots, scr_current);
    gui_object* scr_rows[] = {c.scr_switch, c.scr_multiswitch, c.scr_standard, c.slots};
    c.scr = gui_menu_create(nullptr, scr_rows, 4);
    snprintf(c.scr->name, sizeof c.scr->name, "SCR");
    gui_object_set_key(c.scr, scr_menu_key);
    gui_object_set_enabled(c.scr, 0);

    // Opened only from "Sat. Plan" and "Sat. LNB".
    c.sat_band = titled(txt_sat_band, kSatBandsBoth, count_of(kSatBandsBoth), &g_sat_band_choice);
    gui_object_set_key(c.sat_band, sat_band_key);
    c.other_lo =
        gui_popup_input_num_create(&txt_other, 120, 100, 160, 40, &config.user_lo, 3000, 14000, 0, 5);
}

void plan_list_refresh() {
    param_control_set& c = param_controls;
    collect_plan_texts();
    if (!c.ter_plan && !g_ter_plan_names.empty())
        c.ter_plan = titled(txt_ter_plan, g_ter_plan_names.data(), count_of(g_ter_plan_names), &config.plan);
    if (!c.sat_plan && !g_sat_plan_names.empty()) {
        c.sat_plan =
            titled(txt_sat_plan, g_sat_plan_names.data(), count_of(g_sat_plan_names), &config.sat_plan);
        gui_object_set_key(c.sat_plan, sat_plan_key);
    }
    if (c.ter_plan)
        gui_option_list_set_options(c.ter_plan, g_ter_plan_names.data(), count_of(g_ter_plan_names));
    if (c.sat_plan) {
        gui_option_list_set_options(c.sat_plan, g_sat_plan_names.data(), count_of(g_sat_plan_names));
        gui_option_list_set_details(c.sat_plan, g_sat_plan_orbitals.data());
    }
}

void profile_list_refresh() {
    gui_other_label_set_language(gui_language_index());
}

const gui_profile_names profile_store_names = {
    [] { return profile_store.count; },
    [](int index, int language) -> const char* { return profile_store.profiles[index]->names[language]; },
};

void scr_ub_relabel() {
    param_control_set& c = param_controls;
    if (!c.powering) return;
    relabel_powering();
    relabel_plan_rows();
    const bool satellite = config.band == BAND_SATELLITE;
    set_enabled(c.diseqc, satellite);
    set_enabled(c.scr, satellite);
    relabel_scr();
    relabel_ref_levels();
    gui_object_mark_dirty(gui_context.focus);
}

gui_object* param_menu_create(param_menu_kind kind) {
    if (kind < 0 || kind >= PARAM_MENU_KINDS) return nullptr;
    const menu_layout& layout = layout_of(kind);
    std::vector<gui_object*> rows;
    bool has_plan_row = false;
    for (control_handle handle : layout.rows) {
        if (handle == kPlanSlot) {
            has_plan_row = true;
            rows.push_back(band_plan());
        } else {
            rows.push_back(param_controls.*handle);
        }
    }
    gui_object* menu = gui_menu_create(&txt_setup, rows.data(), static_cast<int>(rows.size()));
    if (has_plan_row) g_plan_menus.push_back(menu);
    g_menus.push_back(menu);
    return menu;
}

// ---- user-band list ------------------------------------------------------------------------------

gui_object* ub_list_create(const gui_text* title, scr_multiswitch* multiswitch) {
    auto* record = new ub_list_record{};
    gui_object* list = gui_kind_create("Slots", title, GUI_TYPE_MAC, record, ub_list_draw, ub_list_key);
    gui_object_set_position(list, 42, 40);
    gui_object_set_size(list, kMenuWidth, 900);
    for (size_t i = 0; i < record->rows.size(); ++i) {
        gui_object* row = named("", off_on, count_of(off_on), nullptr);
        gui_object_set_size(row, kMenuWidth, kRowHeight);
        gui_object_set_callback(row, ub_row_changed);
        row->parent = list;
        record->rows[i] = row;
    }
    ub_list_bind(list, multiswitch);
    return list;
}

void ub_list_bind(gui_object* list, scr_multiswitch* multiswitch) {
    ub_list_record* record = ub_of(list);
    if (!record) return;
    record->multiswitch = multiswitch;
    for (size_t i = 0; i < record->rows.size(); ++i) {
        gui_object* row = record->rows[i];
        gui_option_list_set_value(row, multiswitch ? &multiswitch->enabled[i] : nullptr);
        ub_name_row(row, static_cast<int>(i), multiswitch ? multiswitch->frequencies[i] : 0);
    }
    row_list_fit(record->state, ub_count(*record));
    list->dirty = 1;
}

int ub_list_count(const gui_object* list) {
    const ub_list_record* record = ub_of(list);
    return record ? ub_count(*record) : -1;
}

gui_object* ub_list_row(const gui_object* list, int i) {
    const ub_list_record* record = ub_of(list);
    if (!record || i < 0 || i >= SCR_MAX_BANDS) return nullptr;
    return record->rows[static_cast<size_t>(i)];
}

// ---- the whole set -------------------------------------------------------------------------------

namespace {

constexpr gui_object* param_control_set::*kAllControls[] = {
    &param_control_set::scan_ref_level,
    &param_control_set::bandwidth,
    &param_control_set::symbol_rate,
    &param_control_set::standard,
    &param_control_set::constellation,
    &param_control_set::span,
    &param_control_set::inversion,
    &param_control_set::tuning,
    &param_control_set::analog_digital,
    &param_control_set::db_div,
    &param_control_set::spectrum_cn,
    &param_control_set::dfe,
    &param_control_set::zoom,
    &param_control_set::language,
    &param_control_set::units,
    &param_control_set::filter_channels,
    &param_control_set::ip_mode,
    &param_control_set::update_firmware,
    &param_control_set::spectrum_ref_level,
    &param_control_set::analog_standard,
    &param_control_set::audio_carrier,
    &param_control_set::scan_span,
    &param_control_set::digital_tuning,
    &param_control_set::sync,
    &param_control_set::volume,
    &param_control_set::quality_profiles,
    &param_control_set::band,
    &param_control_set::echo_units,
    &param_control_set::ter_network,
    &param_control_set::cable_standard,
    &param_control_set::aim_antenna,
    &param_control_set::ter_plan,
    &param_control_set::sat_plan,
    &param_control_set::sat_freq,
    &param_control_set::sat_lnb,
    &param_control_set::save_datalog,
    &param_control_set::powering,
    &param_control_set::diseqc,
    &param_control_set::scr,
    &param_control_set::scr_switch,
    &param_control_set::scr_multiswitch,
    &param_control_set::scr_standard,
    &param_control_set::slots,
    &param_control_set::sat_band,
    &param_control_set::other_lo,
};
static_assert(sizeof(param_control_set) == std::size(kAllControls) * sizeof(gui_object*),
              "every control is listed");

}  // namespace

std::span<gui_object * param_control_set::*const> param_control_members() {
    return kAllControls;
}

void param_controls_destroy() {
    for (gui_object* menu : g_menus) gui_object_destroy(menu);
    g_menus.clear();
    g_plan_menus.clear();
    gui_texts_set_profile_list(nullptr);
    param_control_set& c = param_controls;
    for (auto handle : kAllControls) gui_object_destroy(c.*handle);
    c = param_control_set{};
    volume_reset();
    g_sat_band_choice = 0;
    g_sat_band_single = false;
}
