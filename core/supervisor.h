// supervisor: the flags of the supervisor loop, the loop itself on the GUI thread, and the shutdown
// sequence (power-off, remote quit, software update hand-over, restart).
//
// The flags are plain ints: the setter raises one and signals the GUI condition (flag_raise of
// core/threads.h); the loop reads them under the GUI mutex.
#pragma once

#include "core/factory.h"  // factory_mode, debug_mode

// ---- start-up state ------------------------------------------------------------------------------
extern int first_start;

// ---- supervisor flags ----------------------------------------------------------------------------
extern int screen_off;      // 1 while the screen-off timer has darkened the screen
extern int key_wakes_only;  // 1: the next key only lights the screen
extern int measure_pause;   // 1 while remote mode shows the home screen
extern int remote_mode;     // 0 off; 1..10 launcher item + 1; 255 home screen
extern int shutdown_countdown;

// Exit requests.
extern int power_button_request;
extern int remote_update_flag;
extern int restart_request;
extern int factory_reset_request;
extern int remote_power_off_request;  // switch the unit off at the remote side's request

// Notices raised by the screens (1 = show until the next key).
extern int alert_lnb_supply_off;
extern int alert_sat_test_refused;
extern int alert_echoes_on_sat;
extern int alert_echoes_on_cable;

// The alarm flags are those of events_record (core/events.h), written by the events thread.

// ---- the loop ------------------------------------------------------------------------------------

// How the loop ended.
enum supervisor_exit : int {
    SUPERVISOR_CONTINUE = 0,
    SUPERVISOR_POWER_OFF,    // power button, automatic power-off, empty battery, factory reset
    SUPERVISOR_REMOTE_QUIT,  // the program ends, the unit stays on
    SUPERVISOR_UPDATE,       // stop, then the software update, then restart
    SUPERVISOR_RESTART,
};

// The GPIO of the audio amplifier.
constexpr int AUDIO_AMP_GPIO = 2;

// Resets the loop's state (every time to now); its windows are made on first use. GUI thread.
void supervisor_init();
// Longest idle wait on the GUI condition of one pass, in ms of real time (a safety net: timers go
// on even when no thread signals). GUI thread.
void supervisor_set_idle_wait(unsigned ms);
// One pass of the loop. SUPERVISOR_CONTINUE, or how to leave (the GUI mutex is then still held).
// GUI thread.
int supervisor_pass();
// Passes until an exit request; the exit. GUI thread.
int supervisor_loop();
// Steps of the shutdown up to the hand-over: unlocks the GUI mutex, saves, stops the threads, runs
// the update or the power-off steps. GUI thread, once.
void shutdown_prepare(int exit);
// The end: restart (re-executes the program) or exit(0). GUI thread.
[[noreturn]] void shutdown_finish(char** argv);
