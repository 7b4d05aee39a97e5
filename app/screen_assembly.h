// screen_assembly: builds every screen once (the table of launcher items in screen_assembly.cpp is
// the one place where a screen joins the meter), the home screen with its items and the main
// "Setup" menu, selects screens by launcher item, restores and saves the start screen, and holds
// the small callbacks the screens share: the screen kind, the title-bar texts, the datalog of a
// screen with its "SAVING LOG" window and the remote datalog save.
//
// GUI thread under the GUI mutex, unless said otherwise.
#pragma once

#include "gui/screens/home_screen.h"

struct gui_object;

// The screen kinds of the measurement screens are their launcher items (gui/screens/home_screen.h);
// the home screen's kind is SCREEN_KIND_HOME.
constexpr int SCREEN_KIND_HOME = 10;

// Builds every screen in their order, the date, time and energy entries, the main "Setup" menu,
// the home screen with its ten targets and menu, and the start-up windows; the home screen becomes
// root and focus. Start-up, after the shared controls.
void create_screens();
// Frees what create_screens made (tests; the meter keeps its screens for the whole run).
void screen_assembly_destroy();
// The home screen (none before create_screens).
gui_object* home_screen();
// The target of a launcher item 0..9 (the main "Setup" menu for 9), or none.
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
// Before a list the controls show is replaced: the focus goes back to the root, away from any menu
// or list, unless the home screen has it.
void focus_to_root();

// The kind of a full screen (0 Channel Info .. 7 Echoes, 10 home); -1 for none, for an object that
// is not a full screen and for the Video camera screen. Any thread.
int screen_kind(const gui_object* object);
// A tuning step while a screen has the focus: the screen forgets what it showed of the channel
// before (the constellation's points, the echo trace, the playing service).
void screen_tuning_changed(gui_object* focus);

// The title-bar text of a screen, or none: the plan (with the polarisation filter) for Channel Info
// and the scan screens, the span for Spectrum, the channel and its network for Mpeg, the lock and
// modulation for Constellation, the FFT mode and guard interval for Echoes. One shared buffer that
// each call overwrites, of at most kTitleTextChars characters.
const char* title_text(gui_object* object);
inline constexpr size_t kTitleTextChars = 29;

// The long-OK handler of the measurement screens: the "SAVING LOG" window for the datalog of the
// screen the object belongs to (the caller gives it the focus), or none when the screen saves none.
gui_object* screen_log_dialog(gui_object* object);
// The remote datalog save: the datalog of the focused screen as "/media/data/logs/NAME_<time>.log"
// (and, with append, also added to "NAME_ALL.log"). 1 when saved, 0 when the screen saves none, 255
// when the file could not be written. Remote-control thread: takes the GUI mutex for the payload.
int screen_log_save(const char* name, int append);
