// graph_screens: the Spectrum, Echoes, Constellation, System Scan, Satellite Test and Learning Plan
// screens as the meter builds them (over the spectrum trace, the echo trace, the IQ ring and the
// shared measurement record, with the tuning steps and the datalog window of a long OK), what a
// tuning step clears on them, and the setters through which the measurement threads reach them.
#pragma once

struct gui_object;
struct screen_link_hooks;
struct web_lplan_view;

// The screens built so far (none before their builder ran).
struct graph_screen_set {
    gui_object* spectrum = nullptr;
    gui_object* echoes = nullptr;
    gui_object* constellation = nullptr;
    gui_object* system_scan = nullptr;
    gui_object* satellite_test = nullptr;
    gui_object* learning_plan = nullptr;
};

// Builds the screen of the home screen's entry (a launcher item) with its set-up, or returns null
// for an entry whose screen is built elsewhere. The shared controls must exist. GUI thread, start-up.
gui_object* graph_screen_build(int launcher_item);
// The screens built. Any thread (the pointers are set once at start-up).
const graph_screen_set& graph_screens();
// Forgets the screens (tests, after destroying them).
void graph_screens_forget();

// A tuning step while a screen has the focus: the Constellation screen forgets its points (count
// 0, grid -1), the Echoes screen its trace; other screens keep what they show. GUI thread.
void graph_screen_tuning_changed(gui_object* screen);

// Puts the setters of these screens into the measurement threads' hooks (the spectrum's warning
// and reference, the echo trace, the point count, the lists and their jobs, the save-plan window).
// Start-up, before the threads start.
void graph_screens_link(screen_link_hooks& hooks);

// The Learning Plan screen's learned channels and progress for the web export, copied under the
// screen's lock: 1, or 0 before the screen is built. Events thread.
int learning_plan_web_view(web_lplan_view* out);
