// screen_assembly: builds every screen and menu once (the home screen with its ten targets, the
// Channel Info screen, the main "Setup" menu, and a plain screen for each application whose own
// screen is not built yet), selects screens by launcher item, and holds the small callbacks the
// screens share: the screen kind, the title-bar texts and the "SAVING LOG" window of a screen.
//
// GUI thread under the GUI mutex, unless said otherwise.
#pragma once

struct gui_object;

// Builds every screen, the home screen's items and menu, and the start-up windows; the home screen
// becomes root and focus. Start-up, after the shared controls.
void create_screens();
// The home screen (none before create_screens).
gui_object* home_screen();
// The screen of a launcher item 0..9 (the main "Setup" menu for 9), or none.
gui_object* launcher_screen(int item);

// Selects launcher item 0..9 on the home screen and gives its target the focus (the home screen
// itself when the item has none); items above 9 do nothing. lock 1: takes the GUI mutex (callers
// on another thread).
void screen_select(int item, int lock);
// The focus and root after the configuration was restored: the start screen's target, or the home
// screen for -1 (and for an item without a target).
void start_screen_restore(int start_screen);
// The start screen to save: -1 on the home screen (or its power-off window), else the selected
// launcher item.
int start_screen_to_save();

// The kind of a full screen (0 Channel Info .. 7 Echoes, 10 home); -1 for none, for an object that
// is not a full screen and for the Video camera screen. Any thread.
int screen_kind(const gui_object* object);
// The title-bar text of a screen, or none: the plan (with the polarisation filter) for Channel
// Info and the scan screens.
const char* title_text(gui_object* object);
// The long-OK handler of the measurement screens: the "SAVING LOG" window for the datalog of the
// screen the object belongs to, or none when the screen saves none.
gui_object* screen_log_dialog(gui_object* object);
