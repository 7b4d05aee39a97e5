// startup_pending: the steps of start-up, the supervisor and shutdown whose components are not built
// yet. Each does nothing but say so in one console line (once), never a fake success; a component
// that lands replaces its functions here by its own and moves the declaration to its header.
#pragma once

#include <SDL/SDL.h>

#include <cstddef>

#include "core/backlight.h"
#include "core/battery.h"
#include "core/beeper.h"
#include "core/power.h"
#include "core/screenshot.h"
#include "core/startup_steps.h"

struct gui_object;
struct channel_record;

// ---- hardware start (GUI thread, during start-up) -----------------------------------------------

// ---- configuration and stores -------------------------------------------------------------------

// ---- screens and settings -----------------------------------------------------------------------
void param_controls_create();
// Builds every screen; sets the root and the first focus of the GUI context.
void create_screens();
void scr_ub_relabel();
void apply_settings();
// Selects launcher item 0..9 (items above 9 do nothing); lock 1: under the GUI mutex.
void screen_select(int item, int lock);

// ---- dialogs of the supervisor ------------------------------------------------------------------
// The "Shutting Down" window that shows shutdown_countdown.
gui_object* shutdown_window_get();
// An alert window of two lines (made once per call; the supervisor keeps them).
gui_object* alert_window_create(const char* line1, const char* line2);

// ---- worker threads -----------------------------------------------------------------------------
void spectrum_thread_start();
void constellation_thread_start();
void spectrum_thread_flag_stop();
void constellation_thread_flag_stop();
void qv7_spectrum_stop();
void qv7_constellation_stop();
