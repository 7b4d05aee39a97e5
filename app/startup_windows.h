// startup_windows: the windows the screen assembly makes at start-up for the supervisor loop and
// the screens (the power-off countdown, the alert, mode and notice windows, the zone-configuration
// window), the first-start window, and the hooks of the dialogs. GUI thread.
#pragma once

struct gui_object;

// The windows of the start-up table, made once.
struct startup_window_set {
    gui_object* shutdown;  // "Shutting Down" over shutdown_countdown
    gui_object* remote_mode;
    gui_object* low_battery;  // closes itself after 4 s
    gui_object* empty_battery;
    gui_object* wrong_supply;
    gui_object* short_circuit;
    gui_object* over_current;
    gui_object* external_voltage;
    gui_object* supply_off;
    gui_object* band_to_satellite;    // the Satellite Test refused on a terrestrial band
    gui_object* band_to_terrestrial;  // Echoes refused on the satellite band
    gui_object* network_to_aerial;    // Echoes refused on a cable network
    gui_object* auto_mode;
    gui_object* zone_configuration;  // the turning wheel of the first start
};

// Makes the windows (on the first call, after the factory state is read: the remote-mode window
// has a third line in factory mode), attaches the dialogs' hooks, the title bar's battery and home
// screen, and makes the first-start window when the start is a first start. The windows.
const startup_window_set& startup_windows_create(gui_object* home);
// The windows, made at the first call when start-up has not made them (tests).
const startup_window_set& startup_windows();
// The "Shutting Down" window of the power button and the automatic power-off.
gui_object* shutdown_window_get();
// The first-start window WELCOME-OSD, or none when this is not a first start.
gui_object* first_start_window();
// On a first start (not in factory mode) the first-start window takes the focus with the root as
// its parent, and the start screen becomes -1. Restoring the start state, after the configuration
// was loaded.
void first_start_focus();
