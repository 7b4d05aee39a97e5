// supervisor: the supervisor loop on the GUI thread, and the shutdown sequence (power-off, remote
// quit, software update hand-over, restart). Its flags are those of core/system_flags.h.
#pragma once

#include "core/factory.h"       // factory_mode, debug_mode
#include "core/system_flags.h"  // the loop's flags

// ---- the loop ------------------------------------------------------------------------------------

// How the loop ended.
enum supervisor_exit : int {
    SUPERVISOR_CONTINUE = 0,
    SUPERVISOR_POWER_OFF,    // power button, automatic power-off, empty battery, factory reset
    SUPERVISOR_REMOTE_QUIT,  // the program ends, the unit stays on
    SUPERVISOR_UPDATE,       // stop, then the software update, then restart
    SUPERVISOR_RESTART,
};

// Resets the loop's state (every time to now) and makes its windows. GUI thread, before the loop.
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
