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
// Builds every screen and the start-up windows; sets the root and the first focus of the GUI
// context.
void create_screens();
void scr_ub_relabel();
// The settings applier; of its steps only the language is built.
void apply_settings();
// Selects launcher item 0..9 (items above 9 do nothing); lock 1: under the GUI mutex.
void screen_select(int item, int lock);
