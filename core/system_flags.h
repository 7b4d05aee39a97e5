// system_flags: the flags of the supervisor loop that many components read or raise: the screen
// state, remote mode, the measurement pause, the requests to leave the loop and the notices of the
// screens.
//
// The flags are plain ints: a setter on another thread raises one and signals the GUI condition
// (flag_raise of core/gui_lock.h); the loop reads them under the GUI mutex.
#pragma once

// ---- start-up state ------------------------------------------------------------------------------
extern int first_start;  // 1: the zone and language selection opens first

// ---- screen and mode -----------------------------------------------------------------------------
extern int screen_off;      // 1 while the screen-off timer has darkened the screen
extern int key_wakes_only;  // 1: the next key only lights the screen
extern int measure_pause;   // 1 while remote mode shows the home screen
extern int remote_mode;     // 0 off; 1..10 launcher item + 1; 255 home screen
extern int shutdown_countdown;

// ---- exit requests -------------------------------------------------------------------------------
extern int power_button_request;
extern int remote_quit_request;  // the monitor stop flag: the program ends, the unit stays on (CMD_QUIT)
extern int remote_update_flag;
extern int restart_request;
extern int factory_reset_request;
extern int remote_power_off_request;  // switch the unit off at the remote side's request
// 1 while the meter is on its way off: the shutdown window counts down, and for good once a
// power-off is chosen. Remote requests that would restart the program, change the zone or end it
// otherwise are refused meanwhile, and the loop holds back those already raised.
extern int power_off_pending;

// ---- notices raised by the screens (1 = show until the next key) ---------------------------------
extern int alert_lnb_supply_off;
extern int alert_sat_test_refused;
extern int alert_echoes_on_sat;
extern int alert_echoes_on_cable;

// The alarm flags are those of events_record (core/events.h), written by the events thread.
