// param_controls: the meter's settings as one set of controls, each bound to a field of the
// configuration record and shared by the "Setup" menus of every screen and by the main "Setup"
// menu; the settings applier (run after every pass of the supervisor loop) applies what they
// change. Also the SCR user-band list, the key functions of the controls that open further editors
// (DiSEqC, SCR, Sat. LNB, Sat. Plan, Sat. Band) and the volume entry (applied with core/volume.h).
//
// Every function here runs on the GUI thread while it holds the GUI mutex, unless said otherwise.
#pragma once

#include <span>

#include <cstdint>
#include <vector>

#include "gui/gui.h"

struct gui_profile_names;

struct scr_multiswitch;

// The controls, made once by param_controls_create. A list without entries (no profile, no plan of
// a band) is not made and stays none; menus and refreshes skip it.
struct param_control_set {
    gui_object* scan_ref_level;  // "Ref. Level" of the scan (`scan_reflev`), unit selector
    gui_object* bandwidth;
    gui_object* symbol_rate;
    gui_object* standard;
    gui_object* constellation;
    gui_object* span;
    gui_object* inversion;
    gui_object* tuning;          // "Tuning": channel or frequency (`mode`)
    gui_object* analog_digital;  // "A/D"
    gui_object* db_div;
    gui_object* spectrum_cn;
    gui_object* dfe;
    gui_object* zoom;
    gui_object* language;
    gui_object* units;
    gui_object* filter_channels;
    gui_object* ip_mode;
    gui_object* update_firmware;
    gui_object* spectrum_ref_level;  // "Ref. Level" of the spectrum (`spect_reflev`)
    gui_object* analog_standard;
    gui_object* audio_carrier;
    gui_object* scan_span;
    gui_object* digital_tuning;
    gui_object* sync;
    gui_object* volume;            // numeric entry 0..10
    gui_object* quality_profiles;  // none without profiles
    gui_object* band;
    gui_object* echo_units;
    gui_object* ter_network;
    gui_object* cable_standard;
    gui_object* aim_antenna;
    gui_object* ter_plan;  // none without terrestrial plans
    gui_object* sat_plan;  // none without satellite plans
    gui_object* sat_freq;
    gui_object* sat_lnb;
    gui_object* save_datalog;  // link to the SAVING LOG window
    gui_object* powering;      // bound to the supply field of the band
    gui_object* diseqc;        // enabled only in the satellite band
    gui_object* scr;           // menu, enabled only in the satellite band
    gui_object* scr_switch;    // "SCR " Off / On
    gui_object* scr_multiswitch;
    gui_object* scr_standard;
    gui_object* slots;     // the user-band list
    gui_object* sat_band;  // polarisation filter, opened after a satellite plan is confirmed
    gui_object* other_lo;  // user LO, opened after "Other" is confirmed in "Sat. LNB"
};
extern param_control_set param_controls;

// What the controls call above the screens. A null member does nothing.
struct param_control_hooks {
    // The SAVING LOG window of the screen the focus belongs to, or none ("Save datalog").
    gui_object* (*save_log_open)();
};
// Attaches the hooks (copied). Start-up, before the first key.
void param_controls_set_hooks(const param_control_hooks& hooks);

// Builds every control once, after the display and before the screens.
void param_controls_create();
// Refreshes what depends on the band and the SCR multiswitch: the supply options, the plan row of
// the screens' menus, DiSEqC and SCR, the user-band rows and the reference-level tables; marks the
// focus dirty. Start-up, the settings applier and the SCR store's reload.
void scr_ub_relabel();
// Rebuilds the option texts of "Ter. Plan" and "Sat. Plan" from the plan lists (making a list that
// now has plans) and keeps both plan fields inside them.
void plan_list_refresh();
// Hands the profile names of the configured language to "Quality profiles".
void profile_list_refresh();
// The names of the profile store's quality profiles, for gui_texts_set_profile_names.
extern const gui_profile_names profile_store_names;

// The user-band list "Slots" (GUI_TYPE_MAC) of a multiswitch: 32 rows, as many shown as it has
// bands.
gui_object* ub_list_create(const gui_text* title, scr_multiswitch* multiswitch);
// Binds the rows to a multiswitch's bands and names them "UB-n (f MHz)".
void ub_list_bind(gui_object* list, scr_multiswitch* multiswitch);
// The rows shown (the multiswitch's band count, at most 32); -1 for another object.
int ub_list_count(const gui_object* list);
// Row i of the list, or none.
gui_object* ub_list_row(const gui_object* list, int i);

// The "Setup" menus of the screens (rows in the order of each screen).
enum param_menu_kind : int {
    PARAM_MENU_CHANNEL_INFO,
    PARAM_MENU_SPECTRUM,
    PARAM_MENU_ECHOES,
    PARAM_MENU_CONSTELLATION,
    PARAM_MENU_SYSTEM_SCAN,
    PARAM_MENU_SATELLITE_TEST,
    PARAM_MENU_MPEG,
    PARAM_MENU_VIDEO_CAMERA,
    PARAM_MENU_KINDS,
};
// A new "Setup" menu of a screen over the shared controls; its plan row follows the band.
gui_object* param_menu_create(param_menu_kind kind);

// Every control of the set, as members of param_control_set (destroy; tests). Any thread.
std::span<gui_object * param_control_set::*const> param_control_members();
// Frees every control and every menu made by param_menu_create and forgets the applied values
// (tests; the meter keeps its controls for the whole run).
void param_controls_destroy();
