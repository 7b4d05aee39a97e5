// startup_pending: the steps of start-up, the supervisor and shutdown whose components are not built
// yet. Each does nothing but say so in one console line (once), never a fake success; a component
// that lands replaces its functions here by its own and moves the declaration to its header.
#pragma once

struct gui_object;
struct channel_record;

// ---- hardware start (GUI thread, during start-up) -----------------------------------------------

// ---- configuration and stores -------------------------------------------------------------------

// ---- screens and settings -----------------------------------------------------------------------
void param_controls_create();

// ---- worker threads -----------------------------------------------------------------------------
void spectrum_thread_start();
void constellation_thread_start();
void spectrum_thread_flag_stop();
void constellation_thread_flag_stop();
void qv7_spectrum_stop();
void qv7_constellation_stop();
